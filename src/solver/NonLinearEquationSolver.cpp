#include "solver/NonLinearEquationSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "solver/Linpack.h"

namespace lowthrust {

namespace {

const char* const kStars66 = "******************************************************************";
const char* const kStars64 = "****************************************************************";
const char* const kStars25 = "*************************";

// Identification stored in IWK(12) by every call.
constexpr long kIdentification = 21112300;

// Positions of the convergence-order monitor state in the workspaces. The published code keeps these
// in static storage; here they live in otherwise unused positions so that a stepwise run resumes with
// them and the solver object itself stays free of iteration state.
enum MonitorSlot {
    RW_CLIN0 = 41,
    RW_CLIN1,
    RW_CALPHA,
    RW_ALPHAE,
    RW_ALPHAK,
    RW_ALPHAA,
    RW_SUMXA0,
    RW_SUMXA1,
    RW_SUMXA2,
    RW_FCMON
};
constexpr int IW_QMSTOP = 25;

// 1-based access to a column-major band array.
inline double& band(double* a, int lda, int r, int c) { return a[(r - 1) + (c - 1) * lda]; }

inline double signedIncrement(double xk, double magnitude) { return xk >= 0.0 ? magnitude : -magnitude; }

// Sum of (v_i/w_i)^2.
inline double scaledSquares(int n, const double* v, const double* w) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double q = v[i] / w[i];
        s += q * q;
    }
    return s;
}

}  // namespace

NonLinearEquationSolver::NonLinearEquationSolver()
    : EPMACH(std::numeric_limits<double>::epsilon()),
      SMALL(std::numeric_limits<double>::min()),
      GREAT(std::numeric_limits<double>::max()),
      options() {}

NonLinearEquationSolver::~NonLinearEquationSolver() = default;

void NonLinearEquationSolver::sizeLinearScratch(int n) {
    if (luMatrix_.rows() != n || luMatrix_.cols() != n) {
        luMatrix_.setZero(n, n);
        luRhs_.setZero(n);
        luSolution_.setZero(n);
        lu_ = Eigen::PartialPivLU<Eigen::MatrixXd>(n);
    }
}

// ---------------------------------------------------------------------------------------------------
// Solve and the NLEQ1 entry
// ---------------------------------------------------------------------------------------------------

int NonLinearEquationSolver::Solve(int n, double* x, double* xscal, double rtol, NonLinearEquationSolverOptions opt) {
    // Full storage needs about n^2 doubles; a dimension whose workspace length does not even fit the
    // length argument is refused like any other short workspace.
    const long long realNeed = static_cast<long long>(n) * (static_cast<long long>(n) + 13) + 61;
    if (realNeed > std::numeric_limits<int>::max()) {
        if (opt.mprerr >= 1) {
            std::puts("******************** Workspace Error ********************");
            std::printf("Real Workspace dimensioned as %9d must be enlarged at least up to %9lld\n",
                        std::numeric_limits<int>::max(), realNeed);
        }
        return 10;
    }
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
        const bool onlyIdentify = iwk[12] < 0;
        iwk[12] = kIdentification;
        if (onlyIdentify) return 0;
    }

    // Unit numbers only decide whether monitor and solution output are mixed; all output goes to stdout.
    if (iopt[12] == 0) iopt[12] = 6;
    if (iopt[14] <= 0 || iopt[14] > 99) iopt[14] = 6;
    if (iopt[16] == 0) iopt[16] = 6;
    if (iopt[20] == 0) iopt[20] = 6;

    const bool qsucc = iopt[1] == 1;
    const int mprmon = static_cast<int>(iopt[13]);
    if (mprmon >= 1 && !qsucc) {
        std::puts("   N L E Q 1  *****  V e r s i o n  2 . 3 ***");
        std::puts(" Newton-Method for the solution of nonlinear systems");
    }

    ierr = N1PCheck(n, x, xscal, rtol, iopt);
    if (ierr != 0) return ierr;

    const int mprerr = static_cast<int>(iopt[11]);
    const int mprsol = static_cast<int>(iopt[15]);
    const int mstor = static_cast<int>(iopt[4]);
    const int nonlin = static_cast<int>(iopt[31]);

    int m1 = n, m2 = n, ml = 0, mu = 0;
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
    const int l8 = l71 + (jacgen == 3 ? n : 0);  // XW
    const int l11 = l8 + n;                      // DXQA
    const int l12 = l11 + n;                     // T1
    const int l121 = l12 + n;                    // T2
    const int l13 = l121 + n;                    // T3
    const int l14 = l13 + n;
    const int nrw = l14 - 1;
    const int niw = 50;

    if (nrw > lrwk || niw > liwk) {
        ierr = 10;
        if (mprerr >= 1) {
            std::puts("******************** Workspace Error ********************");
            if (nrw > lrwk)
                std::printf("Real Workspace dimensioned as %9d must be enlarged at least up to %9d\n", lrwk, nrw);
            if (niw > liwk)
                std::printf("Integer Workspace dimensioned as %9d must be enlarged at least up to %9d\n", liwk, niw);
        }
        return ierr;
    }

    const bool report = mprmon >= 1 && !qsucc;
    if (report) {
        std::printf(" Real    Workspace declared as %9d is used up to %9d (%5.1f percent)\n", lrwk, nrw,
                    100.0 * nrw / lrwk);
        std::printf(" Integer Workspace declared as %9d is used up to %9d (%5.1f percent)\n", liwk, niw,
                    100.0 * niw / liwk);
        std::printf(" N = %4d\n", n);
        std::printf(" Prescribed relative %10.2g\n", rtol);
        if (jacgen == 1)
            std::puts(" The Jacobian is supplied by a user subroutine");
        else if (jacgen == 2)
            std::puts(" The Jacobian is supplied by numerical differentiation (without feedback strategy)");
        else
            std::puts(" The Jacobian is supplied by numerical differentiation (feedback strategy included)");
        if (mstor == 0) {
            std::puts(" The Jacobian will be stored in full");
        } else {
            std::puts(" The Jacobian will be stored in banded");
            std::printf(" Lower bandwidth : %3d   Upper bandwidth : %3d\n", ml, mu);
        }
        if (iopt[35] == 1)
            std::puts(" Automatic row scaling of the Jacobian is inhibited");
        else
            std::puts(" Automatic row scaling of the Jacobian is allowed");
    }

    const long ibdamp = iopt[38];
    const bool qbdamp = ibdamp == 1 || (ibdamp == 0 && nonlin == 4);
    if (qbdamp && !(rwk[20] >= 1.0)) rwk[20] = 10.0;

    if (report) {
        std::puts(qrank1 ? " Rank-1 updates are allowed" : " Rank-1 updates are inhibited");
        if (nonlin == 1)
            std::puts(" Problem is specified as being linear");
        else if (nonlin == 2)
            std::puts(" Problem is specified as being mildly nonlinear");
        else if (nonlin == 3)
            std::puts(" Problem is specified as being highly nonlinear");
        else
            std::puts(" Problem is specified as being extremely nonlinear");
        if (qbdamp)
            std::printf(" Bounded damping strategy is active. Bounding factor is %10.3g\n", rwk[20]);
        else
            std::puts(" Bounded damping strategy is off");
        if (iopt[33] == 1) std::puts(" Special mode Ordinary Newton iteration will be done");
        if (qsimpl) std::puts(" Simplified Newton iteration will be done");
    }

    long nitmax = iwk[31];
    if (nitmax < 0) nitmax = 50;
    iwk[31] = nitmax;
    if (report) std::printf(" Maximum permitted number of iteration steps : %6d\n", static_cast<int>(nitmax));

    // Damping parameters.
    if (!(rwk[22] > 0.0)) rwk[22] = nonlin == 4 ? 1e-8 : 1e-4;
    double fcmin = rwk[22];
    const bool qfcstr = rwk[21] > 0.0;
    if (!qfcstr) rwk[21] = nonlin == 4 ? 1e-4 : 1e-2;
    if (!(rwk[23] >= 1.0)) rwk[23] = 3.0;
    if (!qrank1) rwk[23] = 10.0 / fcmin;
    if (!(rwk[24] >= 1.0)) rwk[24] = 10.0 / fcmin;
    double fc = (qfcstr || nonlin >= 3) ? rwk[21] : 1.0;
    if (qsimpl) iopt[33] = 1;
    if (iopt[33] == 1) fc = 1.0;
    rwk[21] = fc;
    if (mprmon >= 2 && !qsucc) {
        std::printf(" Starting value for damping factor FCSTART = %9.2g\n", rwk[21]);
        std::printf(" Minimum allowed damping factor    FCMIN   = %9.2g\n", fcmin);
        std::printf(" Rank-1 updates decision parameter SIGMA   = %9.2g\n", rwk[23]);
    }

    iwk[18] = niw;
    iwk[19] = nrw;
    if (mstor == 0) sizeLinearScratch(n);

    int niwkfr = niw + 1;
    int nrwkfr = nrw + 1;
    ierr = -1;
    N1INT(n, x, xscal, rtol, nitmax, nonlin, iopt, ierr, lrwk, rwk, nrwkfr, liwk, iwk, niwkfr, m1, m2, nbroy, rwk + l4,
          rwk + l41, rwk + l5, rwk + l51, rwk + l6, rwk + l63, rwk + l61, rwk + l7, rwk + l71, rwk + l8, rwk + l62,
          rwk + l11, rwk + l12, rwk + l121, rwk + l13, rwk[21], rwk[22], rwk[23], rwk[24], rwk[52], rwk[51], rwk[53],
          rwk[54], rwk[17], rwk[55], rwk[18], rwk[19], mstor, mprerr, mprmon, mprsol, static_cast<int>(iopt[12]),
          static_cast<int>(iopt[14]), static_cast<int>(iopt[16]), iwk[1], iwk[3], iwk[4], iwk[5], iwk[8], iwk[9],
          iwk[33], iwk[24], qbdamp);
    iwk[16] = niwkfr - 1;
    iwk[17] = nrwkfr - 1;

    if (mprmon >= 1 && ierr != -1 && ierr != 10) {
        std::printf("   ******  Statistics *  %8s *******\n", "NLEQ1");
        std::printf("   ***  Newton iterations :  %7ld  ***\n", iwk[1]);
        std::printf("   ***  Corrector steps   :  %7ld  ***\n", iwk[3]);
        std::printf("   ***  Rejected rk-1 st. :  %7ld  ***\n", iwk[9]);
        std::printf("   ***  Jacobian eval.    :  %7ld  ***\n", iwk[5]);
        std::printf("   ***  Function eval.    :  %7ld  ***\n", iwk[4]);
        std::printf("   ***  ...  for Jacobian :  %7ld  ***\n", iwk[8]);
        std::puts("   *************************************");
    }
    return ierr;
}

// ---------------------------------------------------------------------------------------------------
// Input check
// ---------------------------------------------------------------------------------------------------

int NonLinearEquationSolver::N1PCheck(int n, double* /*x*/, double* xscal, double& rtol, long* iopt) {
    int ierr = 0;
    const long mprerr = iopt[11];

    if (iopt[12] < 1 || iopt[12] > 99) iopt[12] = 6;

    if (n < 1) {
        ierr = 20;
        if (mprerr >= 1)
            std::printf(
                " Error: Bad input to dimensional parameter N supplied choose N positive, your input is: "
                "N = %5d\n",
                n);
    }

    if (iopt[31] == 0) iopt[31] = 3;

    // NOTE: a NaN tolerance is rejected like a non-positive one; it would never pass a convergence test.
    if (!(rtol > 0.0)) {
        ierr = 21;
        if (mprerr >= 1) std::puts("Error: Nonpositive RTOL supplied");
    } else {
        const double tolmin = 10.0 * EPMACH * n;
        const double tolmax = 0.1;
        if (rtol < tolmin) {
            rtol = tolmin;
            if (mprerr >= 2)
                std::printf("Warning: User prescribed RTOL increased to reasonable smallest value RTOL = %11.2f\n",
                            rtol);
        }
        if (rtol > tolmax) {
            rtol = tolmax;
            if (mprerr >= 2)
                std::printf("Warning: User prescribed RTOL decreased to reasonable largest value RTOL = %11.2f\n",
                            rtol);
        }
    }
    if (n < 1) return ierr;

    const double defscl = iopt[31] <= 2 ? 1.0 : rtol;
    for (int i = 0; i < n; ++i) {
        // NaN is refused like a negative value: it would poison every scaled norm.
        if (!(xscal[i] >= 0.0)) {
            ierr = 22;
            if (mprerr >= 1) std::printf("Error: Negative value in XSCAL (%5d) supplied\n", i);
            continue;
        }
        if (std::fabs(xscal[i]) < EPMACH) xscal[i] = defscl;
        if (xscal[i] > 0.0 && xscal[i] < SMALL) {
            if (mprerr >= 2)
                std::printf("Warning: XSCAL(%5d) = %9.2f too small increased to %9.2f\n", i, xscal[i], SMALL);
            xscal[i] = SMALL;
        }
        if (xscal[i] > GREAT) {
            if (mprerr >= 2)
                std::printf("Warning: XSCAL(%5d) = %9.2f too big decreased to %9.2f\n", i, xscal[i], GREAT);
            xscal[i] = GREAT;
        }
    }

    long bandUpper = 0;
    const long mstor = iopt[4];
    if (mstor == 1) {
        bandUpper = n - 1;
    } else if (mstor != 0) {
        ierr = 23;
        // Printed at error level 1 and above like every other message, so that level 0 is silent.
        if (mprerr >= 1) std::printf(" Error: Bad parameter for MSTOR (MSTOR = %d)\n", static_cast<int>(mstor));
    }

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
        if (iopt[i] < lower || iopt[i] > upper) {
            ierr = 30;
            if (mprerr >= 1)
                std::printf(" Invalid option specified: IOPT(%2d)=%12ld range of permitted values is %8d to %8d\n", i,
                            iopt[i], static_cast<int>(lower), static_cast<int>(upper));
        }
    }
    return ierr;
}

// ---------------------------------------------------------------------------------------------------
// Linear solver interface
// ---------------------------------------------------------------------------------------------------

void NonLinearEquationSolver::N1FACT(int N, int LDA, int ML, int MU, double* A, long* IOPT, long& IFAIL, int LIWK,
                                     long* IWK, int& LAIWK, int /*LRWK*/, double* /*RWK*/, int& LARWK) {
    LAIWK = N;
    LARWK = 0;
    if (LIWK < N) {
        IFAIL = 10;
        if (IOPT[11] > 0)
            std::printf(
                " Insuffient workspace for linear solver. at least needed more needed :  Integer "
                "workspace : %4d\n",
                N - LIWK);
        return;
    }
    if (IOPT[4] == 1) DGBFA(A, LDA, N, ML, MU, IWK, &IFAIL);
    if (IFAIL != 0) IFAIL = 1;
}

void NonLinearEquationSolver::N1SOLV(int N, int LDA, int ML, int MU, double* A, double* B, long* IOPT, long& IFAIL,
                                     int /*LIWK*/, long* IWK, int /*LAIWK*/, int /*LRWK*/, double* /*RWK*/,
                                     int /*LARWK*/) {
    if (IOPT[4] == 0) {
        // Factorised afresh on every call; A stays as it is, so further right-hand sides can follow.
        sizeLinearScratch(N);
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < N; ++k) luMatrix_(i, k) = A[i * LDA + k];
            luRhs_(i) = B[i];
        }
        lu_.compute(luMatrix_);
        luSolution_.noalias() = lu_.solve(luRhs_);
        for (int i = 0; i < N; ++i) B[i] = luSolution_(i);
    } else if (IOPT[4] == 1) {
        DGBSL(A, LDA, N, ML, MU, IWK, B, 0);
    }
    IFAIL = 0;
}

// ---------------------------------------------------------------------------------------------------
// Scaling, levels and norms
// ---------------------------------------------------------------------------------------------------

void NonLinearEquationSolver::N1SCAL(int n, const double* x, const double* xa, const double* xscal, double* xw,
                                     int iscal, bool /*qinisc*/, const long* iopt, int /*lrwk*/, double* /*rwk*/) {
    for (int i = 0; i < n; ++i) {
        if (iscal == 1) {
            xw[i] = xscal[i];
        } else {
            xw[i] = std::max(SMALL, std::max((std::fabs(x[i]) + std::fabs(xa[i])) * 0.5, xscal[i]));
        }
    }
    if (iopt[13] >= 6) {
        std::puts(" ");
        std::puts(" ++++++++++++++++++++++++++++++++++++++++++");
        std::puts("      X-components   Scaling-components    ");
        for (int i = 0; i < n; ++i) std::printf("  %18.10f   %18.10f\n", x[i], xw[i]);
        std::puts(" ++++++++++++++++++++++++++++++++++++++++++");
        std::puts(" ");
    }
}

void NonLinearEquationSolver::N1SCRF(int m, int n, double* a, double* fw) {
    for (int i = 0; i < m; ++i) {
        double* row = a + static_cast<std::size_t>(i) * m;
        double s = 0.0;
        for (int j = 0; j < n; ++j) s = std::max(s, std::fabs(row[j]));
        if (s > 0.0) {
            const double f = 1.0 / s;
            fw[i] = f;
            for (int j = 0; j < n; ++j) row[j] *= f;
        } else {
            fw[i] = 1.0;
        }
    }
}

void NonLinearEquationSolver::N1SCRB(int n, int lda, int ml, int mu, double* a, double* fw) {
    // Elimination layout: matrix element (k, l) at band row m2 + k - l of column l.
    const int m2 = ml + mu + 1;
    for (int k = 1; k <= n; ++k) {
        const int l1 = std::max(1, k - ml);
        const int l2 = std::min(n, k + mu);
        double s = 0.0;
        for (int l = l1; l <= l2; ++l) s = std::max(s, std::fabs(band(a, lda, m2 + k - l, l)));
        if (s > 0.0) {
            const double f = 1.0 / s;
            fw[k - 1] = f;
            for (int l = l1; l <= l2; ++l) band(a, lda, m2 + k - l, l) *= f;
        } else {
            fw[k - 1] = 1.0;
        }
    }
}

void NonLinearEquationSolver::N1LVLS(int n, const double* dx1, const double* xw, const double* f, double* dxq,
                                     double& conv, double& sumx, double& dlevf, int mprmon, bool qdscal) {
    if (qdscal) {
        for (int i = 0; i < n; ++i) dxq[i] = dx1[i] * xw[i];
    }
    conv = 0.0;
    sumx = 0.0;
    for (int i = 0; i < n; ++i) {
        conv = std::max(conv, std::fabs(dx1[i]));
        sumx += dx1[i] * dx1[i];
    }
    if (mprmon >= 2) {
        double sumf = 0.0;
        for (int i = 0; i < n; ++i) sumf += f[i] * f[i];
        dlevf = std::sqrt(sumf / n);
    }
}

double NonLinearEquationSolver::WNORM(int n, const double* z, const double* xw) {
    return std::sqrt(scaledSquares(n, z, xw) / n);
}

// ---------------------------------------------------------------------------------------------------
// Difference Jacobians
// ---------------------------------------------------------------------------------------------------
// NOTE: on a failed residual the perturbed components of x are restored before returning, so that the
// caller gets back the iterate at which the Jacobian was wanted.

void NonLinearEquationSolver::N1JAC(int n, int lda, double* x, const double* fx, double* a, const double* yscal,
                                    double ajdel, double ajmin, long& nfcn, double* fu, long& ifail) {
    ifail = 0;
    for (int k = 0; k < n; ++k) {
        const double w = x[k];
        const double u = signedIncrement(w, std::fabs(std::max(std::max(std::fabs(w), yscal[k]), ajmin) * ajdel));
        x[k] = w + u;
        ifail = Function(n, x, fu);
        ++nfcn;
        x[k] = w;
        if (ifail != 0) return;
        for (int j = 0; j < n; ++j) a[j * lda + k] = (fu[j] - fx[j]) / u;
    }
}

void NonLinearEquationSolver::N1JACB(int n, int lda, int ml, double* x, const double* fx, double* a,
                                     const double* yscal, double ajdel, double ajmin, long& nfcn, double* fu, double* u,
                                     double* w, long& ifail) {
    ifail = 0;
    const int mu = lda - 2 * ml - 1;
    const int ldab = ml + mu + 1;
    for (int k = 1; k <= n; ++k)
        for (int r = 1; r <= ldab; ++r) band(a, lda, r, k) = 0.0;

    // Columns ldab apart touch disjoint rows, so one residual serves a whole group.
    for (int jj = 1; jj <= ldab; ++jj) {
        for (int k = jj; k <= n; k += ldab) {
            w[k - 1] = x[k - 1];
            u[k - 1] = signedIncrement(x[k - 1],
                                       std::fabs(std::max(std::max(std::fabs(x[k - 1]), yscal[k - 1]), ajmin) * ajdel));
            x[k - 1] = w[k - 1] + u[k - 1];
        }
        ifail = Function(n, x, fu);
        ++nfcn;
        for (int k = jj; k <= n; k += ldab) x[k - 1] = w[k - 1];
        if (ifail != 0) return;
        for (int k = jj; k <= n; k += ldab) {
            const int i1 = std::max(1, k - mu);
            const int i2 = std::min(n, k + ml);
            for (int i = i1; i <= i2; ++i) band(a, lda, i - k + mu + 1, k) = (fu[i - 1] - fx[i - 1]) / u[k - 1];
        }
    }
}

void NonLinearEquationSolver::N1JCF(int n, int lda, double* x, const double* fx, double* a, const double* yscal,
                                    double* eta, double etamin, double etamax, double etadif, double conv, long& nfcn,
                                    double* fu, long& ifail) {
    constexpr double small2 = 0.1;
    for (int k = 0; k < n; ++k) {
        int is = 0;
        bool qfine = false;
        do {
            const double w = x[k];
            const double u = signedIncrement(w, eta[k] * yscal[k]);
            x[k] = w + u;
            ifail = Function(n, x, fu);
            ++nfcn;
            x[k] = w;
            if (ifail != 0) return;
            double sumd = 0.0;
            for (int i = 0; i < n; ++i) {
                const double hg = std::max(std::fabs(fx[i]), std::fabs(fu[i]));
                const double fhi = fu[i] - fx[i];
                if (hg != 0.0) sumd += (fhi / hg) * (fhi / hg);
                a[i * lda + k] = fhi / u;
            }
            sumd = std::sqrt(sumd / n);
            qfine = true;
            if (sumd != 0.0 && is == 0) {
                eta[k] = std::min(etamax, std::max(etamin, std::sqrt(etadif / sumd) * eta[k]));
                is = 1;
                qfine = conv < small2 || sumd >= etamin;
            }
        } while (!qfine);
    }
}

void NonLinearEquationSolver::N1JCFB(int n, int lda, int ml, double* x, const double* fx, double* a,
                                     const double* yscal, double* eta, double etamin, double etamax, double etadif,
                                     double conv, long& nfcn, double* fu, double* u, double* w, long& ifail) {
    constexpr double small2 = 0.1;
    const int mu = lda - 2 * ml - 1;
    const int ldab = ml + mu + 1;
    for (int k = 1; k <= n; ++k)
        for (int r = 1; r <= ldab; ++r) band(a, lda, r, k) = 0.0;

    for (int jj = 1; jj <= ldab; ++jj) {
        int is = 0;
        bool qfine = false;
        do {
            for (int k = jj; k <= n; k += ldab) {
                w[k - 1] = x[k - 1];
                u[k - 1] = signedIncrement(x[k - 1], eta[k - 1] * yscal[k - 1]);
                x[k - 1] = w[k - 1] + u[k - 1];
            }
            ifail = Function(n, x, fu);
            ++nfcn;
            for (int k = jj; k <= n; k += ldab) x[k - 1] = w[k - 1];
            if (ifail != 0) return;
            // As published: one shared adaptation flag per group, and the last column decides the repeat.
            for (int k = jj; k <= n; k += ldab) {
                double sumd = 0.0;
                const int i1 = std::max(1, k - mu);
                const int i2 = std::min(n, k + ml);
                for (int i = i1; i <= i2; ++i) {
                    const double hg = std::max(std::fabs(fx[i - 1]), std::fabs(fu[i - 1]));
                    const double fhi = fu[i - 1] - fx[i - 1];
                    if (hg != 0.0) sumd += (fhi / hg) * (fhi / hg);
                    band(a, lda, i - k + mu + 1, k) = fhi / u[k - 1];
                }
                sumd = std::sqrt(sumd / n);
                qfine = true;
                if (sumd != 0.0 && is == 0) {
                    eta[k - 1] = std::min(etamax, std::max(etamin, std::sqrt(etadif / sumd) * eta[k - 1]));
                    is = 1;
                    qfine = conv < small2 || sumd >= etamin;
                }
            }
        } while (!qfine);
    }
}

// ---------------------------------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------------------------------

void NonLinearEquationSolver::PrintErrorMessage(int ierr, int mprerr, int nitmax, double fc, bool monotonicityFlag,
                                                int iconv) {
    if (mprerr <= 0) return;
    const char* monotonicity =
        " Warning: Monotonicity test failed after;  superlinear convergence was already checked; RTOL "
        "requirement may be too stringent";
    const char* quadratic = " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent";
    switch (ierr) {
        case 1: std::puts("Iteration terminates due to singular jacobian matrix"); break;
        case 2: std::printf(" Iteration terminates after NITMAX %3d  Iteration steps\n", nitmax); break;
        case 3: std::printf(" Damping factor has become too small: lambda = %10.3g\n", fc); break;
        case 4:
            if (monotonicityFlag) {
                std::puts(monotonicity);
                if (iconv == 3) std::puts(quadratic);
            } else if (iconv == 2) {
                std::puts(monotonicity);
            } else if (iconv == 3) {
                std::puts(quadratic);
            }
            break;
        default: break;
    }
}

void NonLinearEquationSolver::N1SOUT(int n, const double* x, int mode, const long* iopt, const double* rwk,
                                     int /*lrwk*/, const long* iwk, int /*liwk*/, int mprint, int /*luout*/) {
    const double normf = rwk[19];
    const double normx = std::sqrt(rwk[18] / n);
    if (iopt[46] == 0) {
        if (mode == 1) {
            std::printf("  Start data:\n  N = %5d\n", n);
            std::puts("  Format: iteration-number, (x[I],i=1,...N)  Normf , Normx ");
            std::puts("  Initial data:");
        } else if (mode == 3) {
            std::puts("  Solution data:");
        } else if (mode == 4) {
            std::puts("  Final data:");
        }
        std::printf(" %5ld\n", iwk[1]);
        std::printf("            ");
        for (int i = 0; i < n; ++i) std::printf("%18.10f ", x[i]);
        std::printf("\n            %18.10g %18.10g\n", normf, normx);
        if (mode == 1 && mprint >= 2) std::puts("  Intermediate data:");
        if (mode >= 3) std::puts("  End data:");
    } else if (iopt[46] == 1) {
        std::printf("&data %5ld\n", iwk[1]);
        std::printf("      ");
        for (int i = 0; i < n; ++i) std::printf("%18.10f \n", x[i]);
        std::printf("%18.10g %18.10g", normf, normx);
    }
}

void NonLinearEquationSolver::N1PRV1(double dlevf, double dlevx, double fc, long niter, long newCount, int mprmon,
                                     int /*lumon*/, bool qmixio) {
    if (qmixio) {
        std::puts(kStars64);
        if (mprmon >= 3) std::puts("        It       Normf          Normx                    New");
        if (mprmon == 2) std::puts("        It       Normf          Normx         Damp.Fct.   New");
    }
    if (mprmon >= 3 || niter == 0)
        std::printf("      %4d     %10.3g      %10.3g                 %2d\n", static_cast<int>(niter), dlevf, dlevx,
                    static_cast<int>(newCount));
    else if (mprmon == 2)
        std::printf("      %4d     %10.3g      %10.3g      %7.5f    %2d\n", static_cast<int>(niter), dlevf, dlevx, fc,
                    static_cast<int>(newCount));
    if (qmixio) std::puts(kStars64);
}

void NonLinearEquationSolver::N1PRV2(double dlevf, double dlevx, double fc, long niter, int /*mprmon*/, int /*lumon*/,
                                     bool qmixio, char cmark) {
    if (qmixio) {
        std::puts(kStars64);
        std::puts("        It       Normf          Normx        Damp.Fct.");
    }
    std::printf("      %4d     %10.3g    %c %10.3g      %7.5f\n", static_cast<int>(niter), dlevf, cmark, dlevx, fc);
    if (qmixio) std::puts(kStars64);
}

// ---------------------------------------------------------------------------------------------------
// The iteration (published N1INT, sections 1 to 4 and the exits of section 9)
// ---------------------------------------------------------------------------------------------------

void NonLinearEquationSolver::N1INT(int n, double* x, double* xscal, double& rtol, long nitmax, int nonlin, long* iopt,
                                    int& ierr, int lrwk, double* rwk, int& nrwkfr, int liwk, long* iwk, int& niwkfr,
                                    int m1, int m2, int nbroy, double* a, double* dxsave, double* dx, double* dxq,
                                    double* xa, double* xwa, double* f, double* fa, double* eta, double* xw, double* fw,
                                    double* dxqa, double* t1, double* t2, double* t3, double& fc, double& fcmin,
                                    double& sigma, double& sigma2, double& fca, double& fckeep, double& fcpri,
                                    double& dmycor, double& conv, double& sumxs, double& sumx, double& dlevf, int mstor,
                                    int mprerr, int mprmon, int mprsol, int /*luerr*/, int lumon, int lusol,
                                    long& niter, long& ncorr, long& nfcn, long& njac, long& nfcnj, long& nrejr1,
                                    long& newCount, long& iconv, bool qbdamp) {
    // 1.1 Flags.
    const bool qsucc = iopt[1] == 1;
    const bool qscale = iopt[35] != 1;
    const bool qordi = iopt[33] == 1;
    const bool qsimpl = iopt[34] == 1;
    const bool qrank1 = iopt[32] == 1;
    int iormon = static_cast<int>(iopt[39]);
    if (iormon == 0) iormon = 2;
    const int iscal = static_cast<int>(iopt[9]);
    const int mode = static_cast<int>(iopt[2]);
    const int jacgen = static_cast<int>(iopt[3]);
    const bool qmixio = lumon == lusol && mprmon != 0 && mprsol != 0;
    const bool qlu = !qsimpl;
    const double dn = static_cast<double>(n);

    // 1.2 Bandwidths.
    int ml = 0, mu = 0;
    if (mstor == 1) {
        ml = m1 - m2;
        mu = m2 - 1 - ml;
    }
    // 1.3, 1.4
    const double fcmin2 = fcmin * fcmin;
    const double rsmall = std::sqrt(10.0 * rtol);
    if (fc < fcmin) fc = fcmin;
    if (fc > 1.0) fc = 1.0;

    // 1.5 Difference parameters.
    bool qjcrfr = false;
    bool qlinit = false;
    long ifail = 0;
    const double fcbnd = qbdamp ? rwk[20] : 0.0;
    double ajdel = 0.0, ajmin = 0.0, etadif = 0.0, etaini = 0.0, etamin = 0.0, etamax = 0.0;
    if (jacgen == 2) {
        ajdel = rwk[26];
        if (ajdel <= SMALL) ajdel = std::sqrt(10.0 * EPMACH);
        ajmin = rwk[27];
    } else if (jacgen == 3) {
        etadif = rwk[28];
        if (etadif <= SMALL) etadif = 1e-6;
        etaini = rwk[29];
        if (etaini <= SMALL) etaini = 1e-6;
        const double epdiff = std::sqrt(10.0 * EPMACH);
        etamax = std::sqrt(epdiff);
        etamin = epdiff * etamax;
    }

    // State of the convergence-order monitor, kept in the workspaces between stepwise calls.
    double& clin0 = rwk[RW_CLIN0];
    double& clin1 = rwk[RW_CLIN1];
    double& calpha = rwk[RW_CALPHA];
    double& alphae = rwk[RW_ALPHAE];
    double& alphak = rwk[RW_ALPHAK];
    double& alphaa = rwk[RW_ALPHAA];
    double& sumxa0 = rwk[RW_SUMXA0];
    double& sumxa1 = rwk[RW_SUMXA1];
    double& sumxa2 = rwk[RW_SUMXA2];
    double& fcmon = rwk[RW_FCMON];
    long& qmstop = iwk[IW_QMSTOP];

    // Locals of one call; those read at an exit before their first assignment start from the stored values.
    bool qgenj = true;
    bool qinisc = false;
    bool qxwset = qsucc;  // XW holds a scaling (always true on a continuation call)
    double fck2 = fca;
    double sumxa = sumx;
    double conva = conv;
    double dlevfn = dlevf;
    double dxanrm = 0.0, dlevxa = 0.0, fcnump = 0.0, fcnumk = 0.0, fccor = 1.0, fcdnm = 0.0, dmypri = 0.0;
    double dxnrm = 0.0;
    int niwla = 0, nrwla = 0, liwl = 0, lrwl = 0;
    int laiwk = n, larwk = 0;
    const double* wlev = qsimpl ? xwa : xw;  // weights of the level functions

    if (!qsucc) {
        // 1.5.2 First call.
        niter = ncorr = nrejr1 = nfcn = njac = nfcnj = 0;
        newCount = 0;
        qgenj = true;
        qinisc = true;
        fckeep = fca = fcpri = fck2 = fc;
        conv = 0.0;
        if (jacgen == 3)
            for (int i = 0; i < n; ++i) eta[i] = etaini;
        for (int i = 0; i < n; ++i) xa[i] = x[i];
        iconv = 0;
        alphae = alphak = alphaa = 0.0;
        sumxa0 = sumxa1 = sumxa2 = 0.0;
        clin0 = clin1 = calpha = 0.0;
        qmstop = 0;
        // The published 2.3 code reads FCMON before setting it; start it at the first damping factor.
        fcmon = fc;
        // 1.6
        if (mprmon >= 2 && !qmixio) {
            std::puts(kStars66);
            std::puts("        It        Normf           Normx         Damp.Fct.   New");
        }
        // 1.7
        ifail = Function(n, x, f);
        ++nfcn;
        if (ifail != 0) {
            ierr = 82;
            goto exit;
        }
    }

    for (;;) {
        if (!qjcrfr) {
            // 2.1 Scaling.
            N1SCAL(n, x, xa, xscal, xw, iscal, qinisc, iopt, lrwk, rwk);
            qinisc = false;
            qxwset = true;

            // 2.2 A-posteriori check of the last damping factor and the Jacobian-update decision.
            if (niter != 0) {
                for (int i = 0; i < n; ++i) dxqa[i] = dxq[i];
                if (!qordi) {
                    fcnump = scaledSquares(n, dx, xw);
                    const double th = fc - 1.0;
                    fcdnm = 0.0;
                    for (int i = 0; i < n; ++i) {
                        const double q = (dxqa[i] + th * dx[i]) / xw[i];
                        fcdnm += q * q;
                    }
                    qgenj = true;
                    if (fc == fcpri) {
                        qgenj = fc < 1.0 || fca < 1.0 || dmycor <= fc * sigma || !qrank1 || newCount + 2 > nbroy;
                        fca = fc;
                    } else {
                        dmycor = fca * fca * 0.5 * std::sqrt(fcnump / fcdnm);
                        fccor = nonlin <= 3 ? std::min(1.0, dmycor) : std::min(1.0, 0.5 * dmycor);
                        fca = std::max(std::min(fc, fccor), fcmin);
                        if (mprmon >= 5) {
                            std::puts(" +++ aposteriori estimate +++");
                            std::printf(" FCCOR  = %18.10g  FC     = %18.10g\n", fccor, fc);
                            std::printf(" DMYCOR = %18.10g  FCNUMP = %18.10g\n", dmycor, fcnump);
                            std::printf(" FCDNM  = %18.10g\n", fcdnm);
                            std::puts(" ++++++++++++++++++++++++++++");
                        }
                    }
                    fck2 = fca;
                    fcnump *= scaledSquares(n, dxqa, xw);
                }
            }
        }
        qjcrfr = false;

        // 2.3 Jacobian: new, or implicitly rank-1 updated, or kept (simplified Newton).
        if (qgenj && (!qsimpl || niter == 0)) {
            newCount = 0;
            if (jacgen == 1) {
                std::fill(a, a + static_cast<std::size_t>(m1) * n, 0.0);
                ifail = Jacobian(n, m1, x, a);
            } else if (mstor == 0) {
                if (jacgen == 3)
                    N1JCF(n, n, x, f, a, xw, eta, etamin, etamax, etadif, conv, nfcnj, t1, ifail);
                else
                    N1JAC(n, n, x, f, a, xw, ajdel, ajmin, nfcnj, t1, ifail);
            } else {
                if (jacgen == 3)
                    N1JCFB(n, m1, ml, x, f, a, xw, eta, etamin, etamax, etadif, conv, nfcnj, t1, t2, t3, ifail);
                else
                    N1JACB(n, m1, ml, x, f, a, xw, ajdel, ajmin, nfcnj, t1, t2, t3, ifail);
            }
            ++njac;
            if (jacgen == 1 && ifail < 0) {
                ierr = 83;
                goto exit;
            }
            if (jacgen != 1 && ifail != 0) {
                ierr = 82;
                goto exit;
            }
        } else if (!qsimpl) {
            ++newCount;
        }

        if (newCount == 0 && (qlu || niter == 0)) {
            // 2.3.2 The scaling that belongs to this factorisation.
            for (int i = 0; i < n; ++i) xwa[i] = xw[i];
            if (mstor == 1) {
                // Compact band rows 1..m2 move down by ml rows into the elimination layout.
                for (int k = 1; k <= n; ++k)
                    for (int r = m2; r >= 1; --r) band(a, m1, r + ml, k) = band(a, m1, r, k);
            }
            // 2.4.1 Column scaling by -XW: the solution of the system is then the scaled correction -J^-1 F.
            if (mstor == 0) {
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < n; ++k) a[i * n + k] *= -xw[k];
            } else {
                for (int k = 1; k <= n; ++k) {
                    const int r1 = std::max(1 + m2 - k, ml + 1);
                    const int r2 = std::min(n + m2 - k, m1);
                    for (int r = r1; r <= r2; ++r) band(a, m1, r, k) *= -xw[k - 1];
                }
            }
            // 2.4.2 Row scaling.
            if (qscale) {
                if (mstor == 0)
                    N1SCRF(n, n, a, fw);
                else
                    N1SCRB(n, m1, ml, mu, a, fw);
            } else {
                for (int i = 0; i < n; ++i) fw[i] = 1.0;
            }
        }
        // 2.4.3
        for (int i = 0; i < n; ++i) {
            fa[i] = f[i];
            t1[i] = f[i] * fw[i];
        }

        // 3.1.1 Decomposition.
        if (!qlinit) {
            niwla = static_cast<int>(iwk[18]) + 1;
            nrwla = static_cast<int>(iwk[19]) + 1;
            liwl = liwk - niwla + 1;
            lrwl = lrwk - nrwla + 1;
        }
        if (newCount == 0 && (qlu || niter == 0)) {
            ifail = 0;
            N1FACT(n, m1, ml, mu, a, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
            if (!qlinit) {
                niwkfr += laiwk;
                nrwkfr += larwk;
                iwk[18] = niwkfr - 1;
                iwk[19] = nrwkfr - 1;
            }
            if (ifail == 1) {
                ierr = 1;
                goto exit;
            }
            if (ifail != 0) {
                ierr = 80;
                goto exit;
            }
        }
        qlinit = true;

        // 3.1.2 Newton correction.
        if (newCount == 0) {
            N1SOLV(n, m1, ml, mu, a, t1, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
            if (ifail != 0) {
                ierr = 81;
                goto exit;
            }
        } else {
            // Rank-1 (Broyden) step: the new correction from the last simplified one.
            double alfa1 = 0.0, alfa2 = 0.0;
            for (int i = 0; i < n; ++i) {
                const double w2 = xw[i] * xw[i];
                alfa1 += dx[i] * dxq[i] / w2;
                alfa2 += dx[i] * dx[i] / w2;
            }
            const double alfa = alfa1 / alfa2;
            const double beta = 1.0 - alfa;
            for (int i = 0; i < n; ++i) t1[i] = (dxq[i] + (fca - 1.0) * alfa * dx[i]) / beta;
            if (newCount == 1)
                for (int i = 0; i < n; ++i) dxsave[i] = dx[i];
            for (int i = 0; i < n; ++i) {
                dxsave[i + newCount * n] = t1[i];
                dx[i] = t1[i];
                t1[i] /= xw[i];
            }
        }
        // NOTE: a full-storage solve reports no singularity; a singular or non-finite Jacobian shows up
        // as a non-finite correction, which ends the iteration as a singular Jacobian.
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(t1[i])) {
                ierr = 1;
                goto exit;
            }
        }

        // 3.2 Levels of the new correction.
        N1LVLS(n, t1, wlev, f, dx, conv, sumx, dlevf, mprmon, newCount == 0);
        for (int i = 0; i < n; ++i) xa[i] = x[i];
        sumxa = sumx;
        dlevxa = std::sqrt(sumxa / dn);
        conva = conv;
        dxanrm = WNORM(n, dx, xw);

        // 3.3 A-priori estimate of the damping factor.
        if (niter != 0 && nonlin != 1 && newCount == 0 && !qordi) {
            fcdnm = 0.0;
            for (int i = 0; i < n; ++i) {
                const double q = (dx[i] - dxqa[i]) / xw[i];
                fcdnm += q * q;
            }
            fcdnm *= sumx;
            if (fcdnm > fcnump * fcmin2 || (nonlin == 4 && fca * fca * fcnump < 4.0 * fcdnm)) {
                dmypri = fca * std::sqrt(fcnump / fcdnm);
                fcpri = std::min(dmypri, 1.0);
                if (nonlin == 4) fcpri = std::min(0.5 * dmypri, 1.0);
            } else {
                fcpri = 1.0;
                dmypri = -1.0;
            }
            fc = std::max(fcpri, fcmin);
            if (qbdamp) {
                if (fc > fca * fcbnd) {
                    fc = fca * fcbnd;
                    if (mprmon >= 4) std::puts(" *** incr. rest. act. (a prio) ***");
                }
                if (fc < fca / fcbnd) {
                    fc = fca / fcbnd;
                    if (mprmon >= 4) std::puts(" *** decr. rest. act. (a prio) ***");
                }
            }
            if (mprmon >= 5) {
                std::puts(" +++ apriori estimate +++', ");
                std::printf(" FCPRI  = %18.10g  FC     = %18.10g\n", fcpri, fc);
                std::printf(" FCA    = %18.10g  DMYPRI = %18.10g\n", fca, dmypri);
                std::printf(" FCNUMP = %18.10g  FCDNM  = %18.10g\n", fcnump, fcdnm);
                std::puts(" ++++++++++++++++++++++++");
            }
        }

        // 3.3a Convergence-order monitor.
        if (iormon >= 2) {
            sumxa2 = sumxa1;
            sumxa1 = sumxa0;
            sumxa0 = dlevxa;
            if (sumxa0 == 0.0) sumxa0 = SMALL;
            fcmon = std::min(fc, fcmon);
            if (fcmon < 1.0) {
                iconv = 0;
                alphae = 0.0;
            }
            if (fcmon == 1.0 && iconv == 0) iconv = 1;
            if (niter >= 1) {
                clin1 = clin0;
                clin0 = sumxa0 / sumxa1;
            }
            if (iconv >= 1 && niter >= 2) {
                alphak = alphae;
                alphae = 0.0;
                if (clin1 <= 0.95) alphae = std::log(clin0) / std::log(clin1);
                if (alphak != 0.0) alphak = 0.5 * (alphae + alphak);
                alphaa = std::min(alphak, alphae);
                const double calphk = calpha;
                calpha = 0.0;
                if (alphae != 0.0) calpha = sumxa1 / std::pow(sumxa2, alphae);
                const double sumxte = std::sqrt(calpha * calphk) * std::pow(sumxa1, alphak) - sumxa0;
                if (alphaa >= 1.2 && iconv == 1) iconv = 2;
                if (alphaa > 1.8) iconv = 3;
                if (mprmon >= 4) {
                    std::printf(" ** ICONV: %d  ALPHA: %9.2f\n", static_cast<int>(iconv), alphae);
                    std::printf("    CONST-ALPHA: %9.2f  CONST-LIN: %9.2f **\n", calpha, clin0);
                    std::printf(" ** ALPHA-POST: %9.2f CHECK: %9.2f\n", alphak, sumxte);
                    std::puts(kStars25);
                }
                if (iconv >= 2 && alphaa < 0.9) {
                    if (iormon == 3) {
                        ierr = 4;
                        goto exit;
                    }
                    qmstop = 1;
                }
            }
        }
        fcmon = fc;

        // 3.4
        fcnumk = sumx;
        if (mprmon >= 2) N1PRV1(dlevf, dlevxa, fckeep, niter, newCount, mprmon, lumon, qmixio);
        {
            int nred = 0;
            bool qrep = false;

            // Damping loop.
            for (;;) {
                // 3.5 Trial iterate.
                for (int i = 0; i < n; ++i) x[i] = xa[i] + fc * dx[i];
                if (nonlin == 1) {
                    ierr = 0;
                    goto exit;
                }
                // 3.6.1 Residual at the trial iterate.
                ifail = Function(n, x, f);
                ++nfcn;
                if (ifail < 0) {
                    ierr = 82;
                    goto exit;
                }
                if (ifail == 1 || ifail == 2) {
                    if (qordi) {
                        ierr = 82;
                        goto exit;
                    }
                    double fcredu = 0.5;
                    if (ifail == 2) {
                        fcredu = f[0];
                        if (!(fcredu > 0.0 && fcredu < 1.0)) {
                            ierr = 82;
                            goto exit;
                        }
                    }
                    if (mprmon >= 2)
                        std::printf("FCN could not be evaluated  %ld %7.5f    %2ld\n", niter, fc, newCount);
                    const double fch = fc;
                    fc = fcredu * fc;
                    if (fch > fcmin) fc = std::max(fc, fcmin);
                    if (qbdamp && fc < fch / fcbnd) {
                        fc = fch / fcbnd;
                        if (mprmon >= 4) std::puts(" *** decr. rest. act. (FCN redu.) ***");
                    }
                    if (fc < fcmin) {
                        ierr = 3;
                        goto exit;
                    }
                    continue;
                }

                if (qordi) {
                    // 3.6.2 Ordinary Newton: every step is taken in full.
                    if (dxanrm <= rtol) {
                        ierr = 0;
                        goto exit;
                    }
                } else {
                    // 3.6.3 Simplified Newton correction with the factors of this step.
                    for (int i = 0; i < n; ++i) t1[i] = f[i] * fw[i];
                    N1SOLV(n, m1, ml, mu, a, t1, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
                    if (ifail != 0) {
                        ierr = 81;
                        goto exit;
                    }
                    if (newCount > 0) {
                        for (int i = 0; i < n; ++i) dxq[i] = t1[i] * xwa[i];
                        for (int iloop = 0; iloop < newCount; ++iloop) {
                            const double* s = dxsave + static_cast<std::size_t>(iloop) * n;
                            double sum1 = 0.0, sum2 = 0.0;
                            for (int i = 0; i < n; ++i) {
                                const double w2 = xw[i] * xw[i];
                                sum1 += dxq[i] * s[i] / w2;
                                sum2 += s[i] * s[i] / w2;
                            }
                            const double beta = sum1 / sum2;
                            for (int i = 0; i < n; ++i) dxq[i] += beta * s[i + n];
                        }
                        for (int i = 0; i < n; ++i) t1[i] = dxq[i] / xw[i];
                    }
                    // 3.6.4
                    N1LVLS(n, t1, wlev, f, dxq, conv, sumx, dlevfn, mprmon, newCount == 0);
                    dxnrm = WNORM(n, dxq, xw);
                    // 3.6.5 Convergence test.
                    if (dxnrm <= rtol && dxanrm <= rsmall && fc == 1.0) {
                        ierr = 0;
                        goto exit;
                    }
                    fca = fc;
                    // 3.6.6 A-posteriori (corrector) estimate.
                    const double th = fca - 1.0;
                    fcdnm = 0.0;
                    for (int i = 0; i < n; ++i) {
                        const double q = (dxq[i] + th * dx[i]) / xw[i];
                        fcdnm += q * q;
                    }
                    dmycor = fcdnm != 0.0 ? fca * fca * 0.5 * std::sqrt(fcnumk / fcdnm) : 1.0e35;
                    fccor = nonlin <= 3 ? std::min(1.0, dmycor) : std::min(1.0, 0.5 * dmycor);
                    if (mprmon >= 5) {
                        std::puts(" +++ corrector computation +++");
                        std::printf(" FCCOR  = %18.10g  FC     = %18.10g\n", fccor, fc);
                        std::printf(" DMYCOR = %18.10g  FCNUMK = %18.10g\n", dmycor, fcnumk);
                        std::printf(" FCDNM  = %18.10g  FCA    = %18.10g\n", fcdnm, fca);
                        std::puts(" +++++++++++++++++++++++++++++");
                    }
                }

                // 3.7 Natural monotonicity test (a non-finite level fails it).
                if (!qordi && !(sumx <= sumxa)) {
                    if (mprmon >= 2) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
                    if (qmstop != 0) {
                        ierr = 4;
                        goto exit;
                    }
                    const double fch = std::min(fccor, 0.5 * fc);
                    fc = fc > fcmin ? std::max(fch, fcmin) : fch;
                    if (qbdamp && fc < fca / fcbnd) {
                        fc = fca / fcbnd;
                        if (mprmon >= 4) std::puts("*** decr. rest. act. (a post) ***");
                    }
                    fcmon = fc;
                    if (mprmon >= 5) {
                        std::puts(" +++ corrector setting 1 +++");
                        std::printf(" FC     = %18.10g\n", fc);
                        std::puts(" +++++++++++++++++++++++++++");
                    }
                    qrep = true;
                    ++ncorr;
                    ++nred;
                    // 3.10 A rank-1 step failing twice is discarded; with a true Jacobian FC must stay >= FCMIN.
                    qjcrfr = fc < fcmin || (newCount > 0 && nred > 1);
                    if (qjcrfr && newCount == 0) {
                        ierr = 3;
                        goto exit;
                    }
                    if (qjcrfr) break;
                } else if (!qordi && !qrep && fccor > sigma2 * fc) {
                    if (mprmon >= 2) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '+');
                    fc = fccor;
                    qrep = true;
                    if (mprmon >= 5) {
                        std::puts(" +++ corrector setting 2 +++");
                        std::printf(" FC     = %18.10g\n", fc);
                        std::puts(" +++++++++++++++++++++++++++");
                    }
                } else {
                    break;  // step accepted
                }
            }
        }

        if (qjcrfr) {
            // 3.11 Rejected rank-1 step: back to the start of the step with a new Jacobian.
            ++nrejr1;
            for (int i = 0; i < n; ++i) {
                x[i] = xa[i];
                f[i] = fa[i];
            }
            if (mprmon >= 2) std::printf(" Not accepted damping factor %ld %7.5f    %2ld\n", niter, fc, newCount);
            fc = fckeep;
            fca = fck2;
            if (niter == 0) fc = fcmin;
            qgenj = true;
            continue;
        }

        // 4.1 Preparations for the next step.
        if (mprmon >= 3 && !qordi) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
        sumxs = sumx;
        sumx = sumxa;
        if (mprsol >= 2 && niter != 0)
            N1SOUT(n, xa, 2, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        else if (mprsol >= 1 && niter == 0)
            N1SOUT(n, xa, 1, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        ++niter;
        dlevf = dlevfn;
        if (niter >= nitmax) {
            ierr = 2;
            goto exit;
        }
        fckeep = fc;

        // 4.2 Stepwise mode: return after every accepted step.
        if (mode == 1) {
            iwk[18] = niwla - 1;
            iwk[19] = nrwla - 1;
            iopt[1] = 1;
            ierr = -1;
            return;
        }
    }

exit:
    // 9.1 Solution exits.
    {
        double aprec = -1.0;
        if (ierr == 0 || ierr == 4) {
            if (nonlin != 1) {
                if (!qordi) {
                    if (ierr == 0) {
                        aprec = std::sqrt(sumx / dn);
                        for (int i = 0; i < n; ++i) x[i] += dxq[i];
                    } else {
                        aprec = std::sqrt(sumxa / dn);
                        if (alphaa > 0.0 && iormon == 3)
                            for (int i = 0; i < n; ++i) x[i] += dx[i];
                    }
                    if (mprmon >= 2) {
                        if (ierr == 0)
                            N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
                        else if (iormon == 3)
                            N1PRV1(dlevfn, std::sqrt(sumxa / dn), fc, niter, newCount, mprmon, lumon, qmixio);
                    }
                    if (iormon >= 2 && iconv <= 1 && alphae != 0.0 && alphak != 0.0) ierr = 5;
                } else {
                    aprec = std::sqrt(sumxa / dn);
                }
                if (mprmon >= 1) {
                    std::printf(" Solution of nonlinear system of equations obtained within %3ld iteration steps\n",
                                (qordi || ierr == 4) ? niter : niter + 1);
                    std::printf(" Achieved relative accuracy %10.3g\n", aprec);
                }
            } else if (mprmon >= 1) {
                std::puts(
                    " Solution of linear system of equations obtained by NLEQ1\n"
                    "No estimate available for the achieved relative accuracy");
            }
        }

        // 9.2 Error messages.
        if (ierr >= 1 && ierr <= 4)
            PrintErrorMessage(ierr, mprerr, static_cast<int>(nitmax), fc, qmstop != 0, static_cast<int>(iconv));
        if (ierr == 5) {
            // A residual that vanishes exactly needs no convergence-order evidence. Judged on F itself, as
            // the stored level is only maintained at monitor level 2 and above.
            double sumf = 0.0;
            for (int i = 0; i < n; ++i) sumf += f[i] * f[i];
            if (std::sqrt(sumf / dn) < EPMACH) {
                ierr = 0;
            } else if (mprerr >= 1) {
                std::puts("Warning: No quadratic or superlinear convergence established yet");
                std::puts(
                    "        your solution may perhaps may be less accurate as indicated by the standard "
                    "error estimate");
            }
        }
        if (ierr >= 80 && ierr <= 83) {
            iwk[23] = ifail;
            if (mprerr >= 1) {
                if (ierr == 80) std::printf(" Error %ld signalled by linear solver N1FACT\n", ifail);
                if (ierr == 81) std::printf(" Error %ld signalled by linear solver N1SOLV\n", ifail);
                if (ierr == 82) std::printf(" Error %ld signalled by user function FCN\n", ifail);
                if (ierr == 83) std::printf(" Error %ld signalled by user function JAC\n", ifail);
                if ((ierr == 82 || ierr == 83) && niter <= 1)
                    std::puts(" Try to find a better initial guess for the solution");
            }
        }

        // 9.3 Common exit.
        if (mprerr >= 3 && ierr != 0 && ierr != 4 && nonlin != 1) {
            std::printf("    Achieved relative accuracy %10.3g \n", conva);
            aprec = conva;
        }
        rtol = aprec;
        sumx = sumxa;
        if (mprsol >= 2 && niter != 0)
            N1SOUT(n, xa, qordi ? 3 : 2, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        else if (mprsol >= 1 && niter == 0)
            N1SOUT(n, xa, 1, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        if (!qordi) {
            if (ierr != 4) ++niter;
            dlevf = dlevfn;
            if (mprsol >= 1) N1SOUT(n, x, ierr == 0 ? 3 : 4, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        }
        // The last internal scaling goes back to the caller (none exists when the first residual failed).
        if (qxwset)
            for (int i = 0; i < n; ++i) xscal[i] = xw[i];
    }
}

}  // namespace lowthrust
