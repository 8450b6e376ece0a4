/*
 * Builds finite-difference Jacobians of the residual from NonLinearEquationSolver::Function, in
 * dense or banded storage. N1JAC and N1JACB use a fixed relative increment ajdel. N1JCF and N1JCFB
 * adapt a per-component increment eta from how far the residual moved. The banded variants perturb
 * columns in groups so that one residual call fills several columns. Each routine adds one to nfcn
 * for every residual call, restores x after each perturbation and returns at once on a nonzero
 * ifail.
 */
#include "solver/Nleq1Jacobian.h"

#include <algorithm>
#include <cmath>

#include "solver/Nleq1Internal.h"
#include "solver/NonLinearEquationSolver.h"

namespace lowthrust::nleq1 {

namespace {

// The step points away from zero, with x = 0 counting as positive, so x + u never crosses the
// origin.
inline double signedIncrement(double xk, double magnitude) { return xk >= 0.0 ? magnitude : -magnitude; }

}  // namespace

// NOTE: on a failed residual the perturbed components of x are restored before returning, so that the
// caller gets back the iterate at which the Jacobian was wanted.

void N1JAC(NonLinearEquationSolver& problem, int n, int lda, double* x, const double* fx, double* a,
           const double* yscal, double ajdel, double ajmin, long& nfcn, double* fu, long& ifail) {
    ifail = 0;
    for (int k = 0; k < n; ++k) {
        const double w = x[k];
        // The step scales with the largest of |x_k|, yscal_k and ajmin, so a zero component still
        // gets a nonzero step whenever ajmin * ajdel is nonzero.
        const double u = signedIncrement(w, std::fabs(std::max(std::max(std::fabs(w), yscal[k]), ajmin) * ajdel));
        x[k] = w + u;
        ifail = problem.Function(n, x, fu);
        ++nfcn;
        // Restoring x before testing ifail keeps the caller's iterate intact even when the
        // residual fails.
        x[k] = w;
        if (ifail != 0) return;
        // Entry (row j, column k) lives at j*lda + k, so each column is written with stride lda.
        for (int j = 0; j < n; ++j) a[j * lda + k] = (fu[j] - fx[j]) / u;
    }
}

void N1JACB(NonLinearEquationSolver& problem, int n, int lda, int ml, double* x, const double* fx, double* a,
            const double* yscal, double ajdel, double ajmin, long& nfcn, double* fu, double* u, double* w,
            long& ifail) {
    ifail = 0;
    // mu is recovered from the storage height lda = 2*ml + mu + 1; for example, ml = 1 and lda = 5
    // give mu = 2 and a band of width 4.
    const int mu = lda - 2 * ml - 1;
    const int ldab = ml + mu + 1;
    for (int k = 1; k <= n; ++k)
        for (int r = 1; r <= ldab; ++r) band(a, lda, r, k) = 0.0;

    // Columns ldab apart touch disjoint rows, so one residual serves a whole group.
    for (int jj = 1; jj <= ldab; ++jj) {
        // With ldab = 4, the group for jj = 1 holds columns 1, 5 and 9.
        for (int k = jj; k <= n; k += ldab) {
            w[k - 1] = x[k - 1];
            u[k - 1] = signedIncrement(x[k - 1],
                                       std::fabs(std::max(std::max(std::fabs(x[k - 1]), yscal[k - 1]), ajmin) * ajdel));
            x[k - 1] = w[k - 1] + u[k - 1];
        }
        ifail = problem.Function(n, x, fu);
        ++nfcn;
        // All shifted components of the group are reset before the failure check, so x is
        // unchanged on return.
        for (int k = jj; k <= n; k += ldab) x[k - 1] = w[k - 1];
        if (ifail != 0) return;
        for (int k = jj; k <= n; k += ldab) {
            const int i1 = std::max(1, k - mu);
            const int i2 = std::min(n, k + ml);
            // Only rows k-mu through k+ml, clipped to 1..n, lie inside the band of column k.
            for (int i = i1; i <= i2; ++i) band(a, lda, i - k + mu + 1, k) = (fu[i - 1] - fx[i - 1]) / u[k - 1];
        }
    }
}

void N1JCF(NonLinearEquationSolver& problem, int n, int lda, double* x, const double* fx, double* a,
           const double* yscal, double* eta, double etamin, double etamax, double etadif, double conv, long& nfcn,
           double* fu, long& ifail) {
    constexpr double small2 = 0.1;
    for (int k = 0; k < n; ++k) {
        int is = 0;
        bool qfine = false;
        do {
            const double w = x[k];
            const double u = signedIncrement(w, eta[k] * yscal[k]);
            x[k] = w + u;
            ifail = problem.Function(n, x, fu);
            ++nfcn;
            x[k] = w;
            if (ifail != 0) return;
            double sumd = 0.0;
            for (int i = 0; i < n; ++i) {
                // Each difference is scaled by the larger of the two residual magnitudes, and rows
                // where both are zero are skipped, so sumd is a root-mean-square relative change.
                const double hg = std::max(std::fabs(fx[i]), std::fabs(fu[i]));
                const double fhi = fu[i] - fx[i];
                if (hg != 0.0) sumd += (fhi / hg) * (fhi / hg);
                a[i * lda + k] = fhi / u;
            }
            sumd = std::sqrt(sumd / n);
            qfine = true;
            if (sumd != 0.0 && is == 0) {
                // The scale factor is sqrt(etadif/sumd), clamped to [etamin, etamax]; if sumd is
                // 100 times etadif, eta shrinks tenfold.
                eta[k] = std::min(etamax, std::max(etamin, std::sqrt(etadif / sumd) * eta[k]));
                is = 1;
                // A column is recomputed only once, with its new eta, when conv is at least 0.1
                // and the change fell below etamin. The second pass has is = 1 and always ends the
                // loop.
                qfine = conv < small2 || sumd >= etamin;
            }
        } while (!qfine);
    }
}

void N1JCFB(NonLinearEquationSolver& problem, int n, int lda, int ml, double* x, const double* fx, double* a,
            const double* yscal, double* eta, double etamin, double etamax, double etadif, double conv, long& nfcn,
            double* fu, double* u, double* w, long& ifail) {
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
            ifail = problem.Function(n, x, fu);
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
                // The mean divides by n even though only band rows were summed.
                sumd = std::sqrt(sumd / n);
                qfine = true;
                // is is shared by the group, so only the first column that has a nonzero change
                // adapts its eta on the first pass.
                if (sumd != 0.0 && is == 0) {
                    eta[k - 1] = std::min(etamax, std::max(etamin, std::sqrt(etadif / sumd) * eta[k - 1]));
                    is = 1;
                    qfine = conv < small2 || sumd >= etamin;
                }
            }
        } while (!qfine);
    }
}

}  // namespace lowthrust::nleq1
