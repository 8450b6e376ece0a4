/*
 * Checks and normalises the inputs of an NLEQ1 call and prints the texts that describe a run
 * before the iteration starts. N1PCheck must run before the workspace is laid out: it clamps rtol
 * and xscal in place, fills default options and validates each option position from 0 to 50
 * against its permitted range. The banner and report routines only print. printOptionReport
 * expects the effective settings, after the entry routine has applied its defaults.
 */
#include "solver/Nleq1Options.h"

#include <cmath>

#include "core/Log.h"
#include "solver/Nleq1Internal.h"

namespace lowthrust::nleq1 {

int N1PCheck(int n, double* /*x*/, double* xscal, double& rtol, long* iopt) {
    // ierr keeps the last failing check, so a later code replaces an earlier one. All checks still
    // run and print, except that n < 1 stops right after the rtol check.
    int ierr = 0;
    const long mprerr = iopt[11];

    // An error unit outside 1..99 falls back to 6, so the range check below never fails on it.
    if (iopt[12] < 1 || iopt[12] > 99) iopt[12] = 6;

    if (n < 1) {
        ierr = 20;
        if (mprerr >= 1)
            log::error(
                " Error: Bad input to dimensional parameter N supplied choose N positive, your input is: "
                "N = %5d\n",
                n);
    }

    // Problem type 0 means highly nonlinear (3).
    if (iopt[31] == 0) iopt[31] = 3;

    // NOTE: a NaN tolerance is rejected like a non-positive one; it would never pass a convergence test.
    if (!(rtol > 0.0)) {
        ierr = 21;
        if (mprerr >= 1) log::write(log::Level::Error, log::Stream::Out, "Error: Nonpositive RTOL supplied\n");
    } else {
        // The smallest accepted tolerance grows with n: n = 100 gives 1000 * kEpmach.
        const double tolmin = 10.0 * kEpmach * n;
        const double tolmax = 0.1;
        if (rtol < tolmin) {
            rtol = tolmin;
            if (mprerr >= 2)
                log::warning("Warning: User prescribed RTOL increased to reasonable smallest value RTOL = %11.2f\n",
                             rtol);
        }
        if (rtol > tolmax) {
            rtol = tolmax;
            if (mprerr >= 2)
                log::warning("Warning: User prescribed RTOL decreased to reasonable largest value RTOL = %11.2f\n",
                             rtol);
        }
    }
    if (n < 1) return ierr;

    // A zero scale becomes 1 for linear and mildly nonlinear problems, and rtol for the highly and
    // extremely nonlinear types.
    const double defscl = iopt[31] <= 2 ? 1.0 : rtol;
    for (int i = 0; i < n; ++i) {
        // NaN is refused like a negative value: it would poison every scaled norm.
        if (!(xscal[i] >= 0.0)) {
            ierr = 22;
            if (mprerr >= 1) log::error("Error: Negative value in XSCAL (%5d) supplied\n", i);
            continue;
        }
        // Entries below kEpmach, zero included, take the default scale; every entry is then
        // clamped into [kSmall, kGreat].
        if (std::fabs(xscal[i]) < kEpmach) xscal[i] = defscl;
        if (xscal[i] > 0.0 && xscal[i] < kSmall) {
            if (mprerr >= 2)
                log::warning("Warning: XSCAL(%5d) = %9.2f too small increased to %9.2f\n", i, xscal[i], kSmall);
            xscal[i] = kSmall;
        }
        if (xscal[i] > kGreat) {
            if (mprerr >= 2)
                log::warning("Warning: XSCAL(%5d) = %9.2f too big decreased to %9.2f\n", i, xscal[i], kGreat);
            xscal[i] = kGreat;
        }
    }

    long bandUpper = 0;
    const long mstor = iopt[4];
    // Only band storage lets the bandwidths IOPT 6 and 7 range up to n - 1; full storage requires
    // both to be 0.
    if (mstor == 1) {
        bandUpper = n - 1;
    } else if (mstor != 0) {
        ierr = 23;
        // Printed at error level 1 and above like every other message, so that level 0 is silent.
        if (mprerr >= 1) log::error(" Error: Bad parameter for MSTOR (MSTOR = %d)\n", static_cast<int>(mstor));
    }

    // Position 0 and every position the switch does not name must be 0. The unit positions 12, 14,
    // 16 and 20 need 1..99, and positions 46 to 50 accept any value within plus or minus 9999999.
    for (int i = 0; i <= 50; ++i) {
        long lower = 0;
        long upper = 0;
        if (i == 12 || i == 14 || i == 16 || i == 20) lower = 1;
        if (i >= 46) lower = -9999999;
        switch (i) {
            case 1:
            case 2:
            case 4:
            case 9:
            case 19:
            case 32:
            case 33:
            case 34:
            case 35: upper = 1; break;
            case 3:
            case 11:
            case 15:
            case 39: upper = 3; break;
            case 13: upper = 6; break;
            case 12:
            case 14:
            case 16:
            case 20: upper = 99; break;
            case 31: upper = 4; break;
            case 38: upper = 2; break;
            case 6:
            case 7: upper = bandUpper; break;
            default: upper = i >= 46 ? 9999999 : 0; break;
        }
        // Any number of bad positions yields the single code 30, but each bad position gets its
        // own message.
        if (iopt[i] < lower || iopt[i] > upper) {
            ierr = 30;
            if (mprerr >= 1)
                log::error(" Invalid option specified: IOPT(%2d)=%12ld range of permitted values is %8d to %8d\n", i,
                           iopt[i], static_cast<int>(lower), static_cast<int>(upper));
        }
    }
    return ierr;
}

void printBanner() {
    log::write(log::Level::Monitor, log::Stream::Out,
               "   N L E Q 1  *****  V e r s i o n  2 . 3 ***\n"
               " Newton-Method for the solution of nonlinear systems\n");
}

// The header is always printed; a line follows only for each workspace that is too short.
void printWorkspaceError(long long lrwk, long long nrw, long long liwk, long long niw) {
    log::Buffer out(log::Level::Error);
    out.append("******************** Workspace Error ********************\n");
    if (nrw > lrwk)
        out.printf("Real Workspace dimensioned as %9lld must be enlarged at least up to %9lld\n", lrwk, nrw);
    if (niw > liwk)
        out.printf("Integer Workspace dimensioned as %9lld must be enlarged at least up to %9lld\n", liwk, niw);
}

// The percentages divide by the declared lengths, so lrwk and liwk must be nonzero.
void printOptionReport(const OptionReport& r, int mprmon) {
    if (mprmon < 1) return;
    log::Buffer out(log::Level::Monitor);
    if (!out.active()) return;
    out.printf(" Real    Workspace declared as %9d is used up to %9d (%5.1f percent)\n", r.lrwk, r.nrw,
               100.0 * r.nrw / r.lrwk);
    out.printf(" Integer Workspace declared as %9d is used up to %9d (%5.1f percent)\n", r.liwk, r.niw,
               100.0 * r.niw / r.liwk);
    out.printf(" N = %4d\n", r.n);
    out.printf(" Prescribed relative %10.2g\n", r.rtol);
    // Any jacgen other than 1 and 2 is reported as the feedback strategy; likewise, any nonlin
    // outside 1 to 3 is reported as extremely nonlinear.
    if (r.jacgen == 1)
        out.append(" The Jacobian is supplied by a user subroutine\n");
    else if (r.jacgen == 2)
        out.append(" The Jacobian is supplied by numerical differentiation (without feedback strategy)\n");
    else
        out.append(" The Jacobian is supplied by numerical differentiation (feedback strategy included)\n");
    // Any mstor other than 0 is reported as banded.
    if (r.mstor == 0) {
        out.append(" The Jacobian will be stored in full\n");
    } else {
        out.append(" The Jacobian will be stored in banded\n");
        out.printf(" Lower bandwidth : %3d   Upper bandwidth : %3d\n", r.ml, r.mu);
    }
    if (r.qnscal)
        out.append(" Automatic row scaling of the Jacobian is inhibited\n");
    else
        out.append(" Automatic row scaling of the Jacobian is allowed\n");
    out.append(r.qrank1 ? " Rank-1 updates are allowed\n" : " Rank-1 updates are inhibited\n");
    if (r.nonlin == 1)
        out.append(" Problem is specified as being linear\n");
    else if (r.nonlin == 2)
        out.append(" Problem is specified as being mildly nonlinear\n");
    else if (r.nonlin == 3)
        out.append(" Problem is specified as being highly nonlinear\n");
    else
        out.append(" Problem is specified as being extremely nonlinear\n");
    if (r.qbdamp)
        out.printf(" Bounded damping strategy is active. Bounding factor is %10.3g\n", r.fcbnd);
    else
        out.append(" Bounded damping strategy is off\n");
    if (r.qordi) out.append(" Special mode Ordinary Newton iteration will be done\n");
    if (r.qsimpl) out.append(" Simplified Newton iteration will be done\n");
    out.printf(" Maximum permitted number of iteration steps : %6d\n", static_cast<int>(r.nitmax));
    if (mprmon >= 2) {
        out.printf(" Starting value for damping factor FCSTART = %9.2g\n", r.fcstart);
        out.printf(" Minimum allowed damping factor    FCMIN   = %9.2g\n", r.fcmin);
        out.printf(" Rank-1 updates decision parameter SIGMA   = %9.2g\n", r.sigma);
    }
}

}  // namespace lowthrust::nleq1
