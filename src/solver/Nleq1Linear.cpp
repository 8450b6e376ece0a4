/*
 * Factorises and solves the Newton correction system in full or band storage, scales the variables
 * and the Jacobian rows, and measures a correction. In band storage N1FACT must run before N1SOLV,
 * since the band solve reads the LU factors N1FACT left in A and its pivots in IWK. Full storage
 * does all of its factorising and solving in N1SOLV, through the DenseLu scratch. The row scalings
 * return the factors they applied in fw.
 */
#include "solver/Nleq1Linear.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Log.h"
#include "solver/DenseLu.h"
#include "solver/Linpack.h"
#include "solver/Nleq1Internal.h"

namespace lowthrust::nleq1 {

void N1FACT(int N, int LDA, int ML, int MU, double* A, const long* IOPT, long& IFAIL, int LIWK, long* IWK, int& LAIWK,
            int /*LRWK*/, double* /*RWK*/, int& LARWK) {
    // The integer workspace claimed is one pivot per equation; no real workspace is used.
    LAIWK = N;
    LARWK = 0;
    if (LIWK < N) {
        IFAIL = 10;
        if (IOPT[11] > 0)
            log::error(
                " Insuffient workspace for linear solver. at least needed more needed :  Integer "
                "workspace : %4d\n",
                N - LIWK);
        return;
    }
    // Full storage (IOPT[4] = 0) is not factorised here and IFAIL keeps its entry value; any
    // nonzero IFAIL afterwards, from DGBFA or from entry, becomes 1.
    if (IOPT[4] == 1) DGBFA(A, LDA, N, ML, MU, IWK, &IFAIL);
    if (IFAIL != 0) IFAIL = 1;
}

void N1SOLV(DenseLu& lu, int N, int LDA, int ML, int MU, double* A, double* B, const long* IOPT, long& IFAIL,
            int /*LIWK*/, long* IWK, int /*LAIWK*/, int /*LRWK*/, double* /*RWK*/, int /*LARWK*/) {
    // Job 0 of DGBSL solves A x = B with the pivots stored by N1FACT; any other storage mode
    // leaves B untouched, and IFAIL is reset to 0 in every case.
    if (IOPT[4] == 0) {
        lu.solve(N, LDA, A, B);
    } else if (IOPT[4] == 1) {
        DGBSL(A, LDA, N, ML, MU, IWK, B, 0);
    }
    IFAIL = 0;
}

void N1SCAL(int n, const double* x, const double* xa, const double* xscal, double* xw, int iscal, bool /*qinisc*/,
            const long* iopt, int /*lrwk*/, double* /*rwk*/) {
    for (int i = 0; i < n; ++i) {
        if (iscal == 1) {
            xw[i] = xscal[i];
        } else {
            // Mean magnitude of the current and previous iterate, bounded below by xscal and by
            // kSmall: x = 2, xa = -4, xscal = 1 gives 3.
            xw[i] = std::max(kSmall, std::max((std::fabs(x[i]) + std::fabs(xa[i])) * 0.5, xscal[i]));
        }
    }
    if (iopt[13] >= 6) {
        log::Buffer out(log::Level::Monitor);
        out.append(" \n ++++++++++++++++++++++++++++++++++++++++++\n      X-components   Scaling-components    \n");
        for (int i = 0; i < n; ++i) out.printf("  %18.10f   %18.10f\n", x[i], xw[i]);
        out.append(" ++++++++++++++++++++++++++++++++++++++++++\n \n");
    }
}

void N1SCRF(int m, int n, double* a, double* fw) {
    for (int i = 0; i < m; ++i) {
        double* row = a + static_cast<std::size_t>(i) * m;
        double s = 0.0;
        for (int j = 0; j < n; ++j) s = std::max(s, std::fabs(row[j]));
        // An all-zero row gets factor 1 and stays zero, so there is no division by zero.
        if (s > 0.0) {
            const double f = 1.0 / s;
            fw[i] = f;
            for (int j = 0; j < n; ++j) row[j] *= f;
        } else {
            fw[i] = 1.0;
        }
    }
}

void N1SCRB(int n, int lda, int ml, int mu, double* a, double* fw) {
    // Elimination layout: matrix element (k, l) at band row m2 + k - l of column l.
    const int m2 = ml + mu + 1;
    // Row k holds columns max(1, k - ml) to min(n, k + mu); with ml = 1 and mu = 2, row 1 covers
    // columns 1 to 3 and row 3 covers columns 2 to 5.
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

void N1LVLS(int n, const double* dx1, const double* xw, const double* f, double* dxq, double& conv, double& sumx,
            double& dlevf, int mprmon, bool qdscal) {
    if (qdscal) {
        for (int i = 0; i < n; ++i) dxq[i] = dx1[i] * xw[i];
    }
    conv = 0.0;
    sumx = 0.0;
    for (int i = 0; i < n; ++i) {
        conv = std::max(conv, std::fabs(dx1[i]));
        sumx += dx1[i] * dx1[i];
    }
    // dlevf is written only at monitor level 2 and above; below that it keeps the value it came in
    // with.
    if (mprmon >= 2) {
        double sumf = 0.0;
        for (int i = 0; i < n; ++i) sumf += f[i] * f[i];
        dlevf = std::sqrt(sumf / n);
    }
}

double WNORM(int n, const double* z, const double* xw) { return std::sqrt(scaledSquares(n, z, xw) / n); }

}  // namespace lowthrust::nleq1
