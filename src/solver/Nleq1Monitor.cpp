/*
 * Writes the readable output of a run through the log channel: the messages at termination, the
 * monitor line of each iteration, the iterate listing and the closing statistics. Every routine
 * except PrintErrorMessage builds a Monitor-level log::Buffer and returns at once when that buffer
 * is inactive, so nothing is formatted while monitoring is off. The printed values come from the
 * published workspace positions, so the iteration must already have stored its counters and norms
 * there.
 */
#include "solver/Nleq1Monitor.h"

#include <cmath>
#include <string_view>

#include "core/Log.h"

namespace lowthrust::nleq1 {

namespace {

// Frame line printed above and below each monitor line when qmixio is set.
constexpr std::string_view kStars64 = "****************************************************************\n";

}  // namespace

void PrintErrorMessage(int ierr, int mprerr, int nitmax, double fc, bool monotonicityFlag, int iconv) {
    // mprerr 0 silences every message, the terminal errors included.
    if (mprerr <= 0) return;
    constexpr std::string_view monotonicity =
        " Warning: Monotonicity test failed after;  superlinear convergence was already checked; RTOL "
        "requirement may be too stringent\n";
    constexpr std::string_view quadratic =
        " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent\n";
    switch (ierr) {
        case 1:
            log::write(log::Level::Error, log::Stream::Out, "Iteration terminates due to singular jacobian matrix\n");
            break;
        case 2: log::error(" Iteration terminates after NITMAX %3d  Iteration steps\n", nitmax); break;
        case 3: log::error(" Damping factor has become too small: lambda = %10.3g\n", fc); break;
        // Error 4 only warns. With monotonicityFlag the monotonicity text always appears, followed
        // by the quadratic text for iconv 3. Without the flag, iconv 2 and 3 each select one text,
        // and other values print nothing.
        case 4: {
            log::Buffer out(log::Level::Warning);
            if (monotonicityFlag) {
                out.append(monotonicity);
                if (iconv == 3) out.append(quadratic);
            } else if (iconv == 2) {
                out.append(monotonicity);
            } else if (iconv == 3) {
                out.append(quadratic);
            }
            break;
        }
        default: break;
    }
}

void N1SOUT(int n, const double* x, int mode, const long* iopt, const double* rwk, int /*lrwk*/, const long* iwk,
            int /*liwk*/, int mprint, int /*luout*/) {
    log::Buffer out(log::Level::Monitor);
    if (!out.active()) return;
    // Normx is the root mean square taken from the sum of squares in rwk[18]; normf is printed as
    // stored.
    const double normf = rwk[19];
    const double normx = std::sqrt(rwk[18] / n);
    if (iopt[46] == 0) {
        if (mode == 1) {
            out.printf("  Start data:\n  N = %5d\n", n);
            out.append("  Format: iteration-number, (x[I],i=1,...N)  Normf , Normx \n");
            out.append("  Initial data:\n");
        } else if (mode == 3) {
            out.append("  Solution data:\n");
        } else if (mode == 4) {
            out.append("  Final data:\n");
        }
        // Mode 2 prints no heading, only the iteration number, x and the two norms.
        out.printf(" %5ld\n", iwk[1]);
        out.append("            ");
        for (int i = 0; i < n; ++i) out.printf("%18.10f ", x[i]);
        out.printf("\n            %18.10g %18.10g\n", normf, normx);
        if (mode == 1 && mprint >= 2) out.append("  Intermediate data:\n");
        if (mode >= 3) out.append("  End data:\n");
    } else if (iopt[46] == 1) {
        out.printf("&data %5ld\n", iwk[1]);
        out.append("      ");
        for (int i = 0; i < n; ++i) out.printf("%18.10f \n", x[i]);
        out.printf("%18.10g %18.10g", normf, normx);
    }
}

void N1PRV1(double dlevf, double dlevx, double fc, long niter, long newCount, int mprmon, int /*lumon*/, bool qmixio) {
    log::Buffer out(log::Level::Monitor);
    if (!out.active()) return;
    if (qmixio) {
        out.append(kStars64);
        if (mprmon >= 3) out.append("        It       Normf          Normx                    New\n");
        if (mprmon == 2) out.append("        It       Normf          Normx         Damp.Fct.   New\n");
    }
    // At level 3 and above, and for iteration 0, the damping-factor column stays blank. Below
    // level 2, only iteration 0 gets a line.
    if (mprmon >= 3 || niter == 0)
        out.printf("      %4d     %10.3g      %10.3g                 %2d\n", static_cast<int>(niter), dlevf, dlevx,
                   static_cast<int>(newCount));
    else if (mprmon == 2)
        out.printf("      %4d     %10.3g      %10.3g      %7.5f    %2d\n", static_cast<int>(niter), dlevf, dlevx, fc,
                   static_cast<int>(newCount));
    if (qmixio) out.append(kStars64);
}

void N1PRV2(double dlevf, double dlevx, double fc, long niter, int /*mprmon*/, int /*lumon*/, bool qmixio, char cmark) {
    log::Buffer out(log::Level::Monitor);
    if (!out.active()) return;
    if (qmixio) {
        out.append(kStars64);
        out.append("        It       Normf          Normx        Damp.Fct.\n");
    }
    // cmark is printed just before Normx, so it marks the trial iterate in the column layout of
    // the header.
    out.printf("      %4d     %10.3g    %c %10.3g      %7.5f\n", static_cast<int>(niter), dlevf, cmark, dlevx, fc);
    if (qmixio) out.append(kStars64);
}

void printStatistics(const long* iwk) {
    log::Buffer out(log::Level::Monitor);
    if (!out.active()) return;
    out.printf("   ******  Statistics *  %8s *******\n", "NLEQ1");
    out.printf("   ***  Newton iterations :  %7ld  ***\n", iwk[1]);
    out.printf("   ***  Corrector steps   :  %7ld  ***\n", iwk[3]);
    out.printf("   ***  Rejected rk-1 st. :  %7ld  ***\n", iwk[9]);
    out.printf("   ***  Jacobian eval.    :  %7ld  ***\n", iwk[5]);
    out.printf("   ***  Function eval.    :  %7ld  ***\n", iwk[4]);
    out.printf("   ***  ...  for Jacobian :  %7ld  ***\n", iwk[8]);
    out.append("   *************************************\n");
}

}  // namespace lowthrust::nleq1
