#include "solver/Nleq1Monitor.h"

#include <cmath>
#include <cstdio>

namespace lowthrust::nleq1 {

namespace {

const char* const kStars64 = "****************************************************************";

}  // namespace

void PrintErrorMessage(int ierr, int mprerr, int nitmax, double fc, bool monotonicityFlag, int iconv) {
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

void N1SOUT(int n, const double* x, int mode, const long* iopt, const double* rwk, int /*lrwk*/, const long* iwk,
            int /*liwk*/, int mprint, int /*luout*/) {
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

void N1PRV1(double dlevf, double dlevx, double fc, long niter, long newCount, int mprmon, int /*lumon*/, bool qmixio) {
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

void N1PRV2(double dlevf, double dlevx, double fc, long niter, int /*mprmon*/, int /*lumon*/, bool qmixio, char cmark) {
    if (qmixio) {
        std::puts(kStars64);
        std::puts("        It       Normf          Normx        Damp.Fct.");
    }
    std::printf("      %4d     %10.3g    %c %10.3g      %7.5f\n", static_cast<int>(niter), dlevf, cmark, dlevx, fc);
    if (qmixio) std::puts(kStars64);
}

void printStatistics(const long* iwk) {
    std::printf("   ******  Statistics *  %8s *******\n", "NLEQ1");
    std::printf("   ***  Newton iterations :  %7ld  ***\n", iwk[1]);
    std::printf("   ***  Corrector steps   :  %7ld  ***\n", iwk[3]);
    std::printf("   ***  Rejected rk-1 st. :  %7ld  ***\n", iwk[9]);
    std::printf("   ***  Jacobian eval.    :  %7ld  ***\n", iwk[5]);
    std::printf("   ***  Function eval.    :  %7ld  ***\n", iwk[4]);
    std::printf("   ***  ...  for Jacobian :  %7ld  ***\n", iwk[8]);
    std::puts("   *************************************");
}

}  // namespace lowthrust::nleq1
