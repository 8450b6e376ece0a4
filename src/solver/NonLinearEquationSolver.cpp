/*
 * Drives an NLEQ1 solve for a problem object. Solve sizes fresh workspaces, writes the options
 * into the published position arrays with setOptionArrays and calls NLEQ1 until it no longer asks
 * for another step. NLEQ1 resolves defaults, checks the input, partitions the real workspace into
 * the arrays of the iteration and hands references to fixed workspace positions to N1INT. N1INT
 * runs the Newton steps and calls back into Function and Jacobian. The dense LU scratch is a
 * member shared by every solve of the object.
 */
#include "solver/NonLinearEquationSolver.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "solver/Nleq1Internal.h"
#include "solver/Nleq1Iteration.h"
#include "solver/Nleq1Monitor.h"
#include "solver/Nleq1Options.h"

namespace lowthrust {

namespace {

// Identification stored in IWK(12) by every call.
constexpr long kIdentification = 21112300;

}  // namespace

NonLinearEquationSolver::NonLinearEquationSolver()
    : EPMACH(nleq1::kEpmach), SMALL(nleq1::kSmall), GREAT(nleq1::kGreat), options() {}

NonLinearEquationSolver::~NonLinearEquationSolver() = default;

int NonLinearEquationSolver::Solve(int n, double* x, double* xscal, double rtol, NonLinearEquationSolverOptions opt) {
    // Full storage needs about n^2 doubles; a dimension whose workspace length does not even fit the
    // length argument is refused like any other short workspace.
    const long long realNeed = static_cast<long long>(n) * (static_cast<long long>(n) + 13) + 61;
    // Example: n = 10 needs 10 * 23 + 61 = 291 reals. This bound covers full storage without
    // rank-1 columns; larger needs from rank-1 storage or a wide band reach the workspace check in
    // NLEQ1 and end in error 10.
    if (realNeed > std::numeric_limits<int>::max()) {
        if (opt.mprerr >= 1) nleq1::printWorkspaceError(std::numeric_limits<int>::max(), realNeed, 0, 0);
        return 10;
    }
    // At least 57 integer positions, more than the 50 that NLEQ1 needs, so iwk[36] and iwk[50]
    // always exist.
    const int liwk = std::max(n + 50, 57);
    const int lrwk = std::max(static_cast<int>(realNeed), 250);
    // Positions run from 1 to the declared length (element 0 carries nothing), hence one more entry.
    std::vector<long> iwk(static_cast<std::size_t>(liwk) + 1, 0);
    std::vector<double> rwk(static_cast<std::size_t>(lrwk) + 1, 0.0);
    std::vector<long> iopt(52, 0);

    setOptionArrays(opt, iopt.data(), iwk.data(), rwk.data());
    // A fresh workspace holds no earlier run, so this is always a first call; a stepwise run is
    // continued here until it stops answering -1.
    iopt[1] = 0;

    int ierr = 0;
    do {
        // The same iopt, iwk and rwk vectors are passed on every pass, so each step starts from
        // the state the previous one left there.
        NLEQ1(n, x, xscal, rtol, iopt.data(), ierr, liwk, iwk.data(), lrwk, rwk.data());
    } while (ierr == -1);
    return ierr;
}

void NonLinearEquationSolver::setOptionArrays(const NonLinearEquationSolverOptions& opt, long* iopt, long* iwk,
                                              double* rwk) {
    iopt[1] = opt.qsucc ? 1 : 0;
    iopt[2] = opt.mode;
    iopt[3] = opt.jacgen;
    iopt[4] = opt.mstor;
    iopt[6] = opt.lowerBandwidth;
    iopt[7] = opt.upperBandwidth;
    iopt[9] = opt.iscal;
    iopt[11] = opt.mprerr;
    // Positions 12 and 14 get the fixed unit value 1 rather than a value from the options.
    iopt[12] = 1;
    iopt[13] = opt.mprmon;
    iopt[14] = 1;
    iopt[15] = opt.mprsol;
    iopt[31] = opt.nonlin;
    iopt[32] = opt.qrank1 ? 1 : 0;
    iopt[33] = opt.qordi ? 1 : 0;
    iopt[34] = opt.qsimpl ? 1 : 0;
    iopt[35] = opt.qnscal ? 1 : 0;
    iopt[38] = opt.ibdamp;
    iopt[39] = opt.iormon;
    iwk[31] = opt.nitmax;
    iwk[36] = opt.nbroy;
    rwk[20] = opt.fcbnd;
    rwk[21] = opt.fcstart;
    rwk[22] = opt.fcmin;
    rwk[23] = opt.sigma;
    rwk[24] = opt.sigma2;
    rwk[26] = opt.ajdel;
    rwk[27] = opt.ajmin;
    rwk[28] = opt.etadif;
    rwk[29] = opt.etaini;
}

int NonLinearEquationSolver::NLEQ1(int n, double* x, double* xscal, double rtol, long* iopt, int& ierr, int liwk,
                                   long* iwk, int lrwk, double* rwk) {
    ierr = 0;
    if (liwk >= 12) {
        // A negative iwk[12] asks only for the identification: it is stored, and the call returns
        // 0 without solving. Workspaces shorter than 12 skip this step.
        const bool onlyIdentify = iwk[12] < 0;
        iwk[12] = kIdentification;
        if (onlyIdentify) return 0;
    }

    // Unit numbers only decide whether monitor and solution output are mixed; all output goes to stdout.
    if (iopt[12] == 0) iopt[12] = 6;
    // The monitor unit is forced into 1..99, the range N1PCheck demands; units 16 and 20 replace
    // only 0.
    if (iopt[14] <= 0 || iopt[14] > 99) iopt[14] = 6;
    if (iopt[16] == 0) iopt[16] = 6;
    if (iopt[20] == 0) iopt[20] = 6;

    const bool qsucc = iopt[1] == 1;
    const int mprmon = static_cast<int>(iopt[13]);
    // The banner appears only on the first call of a run.
    if (mprmon >= 1 && !qsucc) nleq1::printBanner();

    // rtol is the by-value copy, so a clamped tolerance affects only this call.
    ierr = nleq1::N1PCheck(n, x, xscal, rtol, iopt);
    if (ierr != 0) return ierr;

    const int mprerr = static_cast<int>(iopt[11]);
    const int mprsol = static_cast<int>(iopt[15]);
    const int mstor = static_cast<int>(iopt[4]);
    const int nonlin = static_cast<int>(iopt[31]);

    int m1 = n, m2 = n, ml = 0, mu = 0;
    // In band storage A has m1 = 2*ML + MU + 1 rows per column and m2 = ML + MU + 1; ML = 2 and MU
    // = 1 give m1 = 6 and m2 = 4.
    if (mstor == 1) {
        ml = static_cast<int>(iopt[6]);
        mu = static_cast<int>(iopt[7]);
        m1 = 2 * ml + mu + 1;
        m2 = ml + mu + 1;
    }
    if (iopt[3] == 0) iopt[3] = 2;
    const int jacgen = static_cast<int>(iopt[3]);
    const bool qrank1 = iopt[32] == 1;
    const bool qsimpl = iopt[34] == 1;
    int nbroy = 0;
    // Rank-1 storage takes nbroy columns of n reals. A nonpositive request becomes max(m2, 10), so
    // full storage with n = 20 keeps 20 columns. The value is written back when iwk is long
    // enough.
    if (qrank1) {
        nbroy = liwk >= 50 ? static_cast<int>(iwk[36]) : 0;
        if (nbroy <= 0) nbroy = std::max(m2, 10);
        if (liwk >= 50) iwk[36] = nbroy;
    }

    // Partition of the real workspace (published positions; arrays start at 61).
    const int l4 = 61;                           // A
    const int l41 = l4 + m1 * n;                 // DXSAVE
    const int l5 = l41 + nbroy * n;              // DX
    const int l51 = l5 + n;                      // DXQ
    const int l6 = l51 + n;                      // XA
    const int l61 = l6 + n;                      // F
    const int l62 = l61 + n;                     // FW
    const int l63 = l62 + n;                     // XWA
    const int l7 = l63 + n;                      // FA
    const int l71 = l7 + n;                      // ETA
    // ETA takes n reals only for the feedback Jacobian (jacgen 3).
    const int l8 = l71 + (jacgen == 3 ? n : 0);  // XW
    const int l11 = l8 + n;                      // DXQA
    const int l12 = l11 + n;                     // T1
    const int l121 = l12 + n;                    // T2
    const int l13 = l121 + n;                    // T3
    // For n = 3, full storage, jacgen 2 and no rank-1: A starts at 61, DX at 70 and XW at 91, and
    // l14 = 106, so nrw = 105.
    const int l14 = l13 + n;
    const int nrw = l14 - 1;
    const int niw = 50;

    if (nrw > lrwk || niw > liwk) {
        ierr = 10;
        if (mprerr >= 1) nleq1::printWorkspaceError(lrwk, nrw, liwk, niw);
        return ierr;
    }

    const long ibdamp = iopt[38];
    // Bounded damping is on when asked for (1), or when automatic (0) and the problem is extremely
    // nonlinear. Any bound below 1, NaN included, becomes 10.
    const bool qbdamp = ibdamp == 1 || (ibdamp == 0 && nonlin == 4);
    if (qbdamp && !(rwk[20] >= 1.0)) rwk[20] = 10.0;
    // Read before simplified Newton forces iopt[33] to 1.
    const bool qordiAsked = iopt[33] == 1;

    long nitmax = iwk[31];
    // Zero stays zero; only negative values take the default of 50.
    if (nitmax < 0) nitmax = 50;
    iwk[31] = nitmax;

    // Damping parameters.
    if (!(rwk[22] > 0.0)) rwk[22] = nonlin == 4 ? 1e-8 : 1e-4;
    double fcmin = rwk[22];
    const bool qfcstr = rwk[21] > 0.0;
    if (!qfcstr) rwk[21] = nonlin == 4 ? 1e-4 : 1e-2;
    if (!(rwk[23] >= 1.0)) rwk[23] = 3.0;
    // Without rank-1 updates sigma becomes 10 / fcmin, for example 1e5 for the default fcmin of
    // 1e-4.
    if (!qrank1) rwk[23] = 10.0 / fcmin;
    if (!(rwk[24] >= 1.0)) rwk[24] = 10.0 / fcmin;
    // The start damping is the caller's fcstart, or the default for highly and extremely nonlinear
    // problems, and otherwise a full step of 1. Simplified or ordinary Newton always starts at 1,
    // and the chosen value is stored back in rwk[21] for the report and N1INT.
    double fc = (qfcstr || nonlin >= 3) ? rwk[21] : 1.0;
    if (qsimpl) iopt[33] = 1;
    if (iopt[33] == 1) fc = 1.0;
    rwk[21] = fc;

    if (!qsucc) {
        const nleq1::OptionReport report{n,       rtol,       lrwk,   nrw,           liwk,    niw,    jacgen,
                                         mstor,   ml,         mu,     iopt[35] == 1, qrank1,  nonlin, qbdamp,
                                         rwk[20], qordiAsked, qsimpl, nitmax,        rwk[21], fcmin,  rwk[23]};
        nleq1::printOptionReport(report, mprmon);
    }

    iwk[18] = niw;
    iwk[19] = nrw;
    // Only full storage uses the dense LU scratch; resizing on each call keeps it matched to n.
    if (mstor == 0) denseLu_.resize(n);

    // These are the next free positions behind the fixed layout. N1INT may advance them, and the
    // last used positions are written back to iwk[16] and iwk[17].
    int niwkfr = niw + 1;
    int nrwkfr = nrw + 1;
    ierr = -1;
    nleq1::N1INT(*this, denseLu_, n, x, xscal, rtol, nitmax, nonlin, iopt, ierr, lrwk, rwk, nrwkfr, liwk, iwk, niwkfr,
                 m1, m2, nbroy, rwk + l4, rwk + l41, rwk + l5, rwk + l51, rwk + l6, rwk + l63, rwk + l61, rwk + l7,
                 rwk + l71, rwk + l8, rwk + l62, rwk + l11, rwk + l12, rwk + l121, rwk + l13, rwk[21], rwk[22], rwk[23],
                 rwk[24], rwk[52], rwk[51], rwk[53], rwk[54], rwk[17], rwk[55], rwk[18], rwk[19], mstor, mprerr, mprmon,
                 mprsol, static_cast<int>(iopt[12]), static_cast<int>(iopt[14]), static_cast<int>(iopt[16]), iwk[1],
                 iwk[3], iwk[4], iwk[5], iwk[8], iwk[9], iwk[33], iwk[24], qbdamp);
    iwk[16] = niwkfr - 1;
    iwk[17] = nrwkfr - 1;

    // Statistics are printed only for a finished run: not after a step that asks for another call,
    // and not after a workspace error.
    if (mprmon >= 1 && ierr != -1 && ierr != 10) nleq1::printStatistics(iwk);
    return ierr;
}

}  // namespace lowthrust
