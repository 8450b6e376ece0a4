#pragma once
// Difference Jacobians of the published NLEQ1: full and banded, with a fixed relative increment (N1JAC,
// N1JACB) and with feedback control of the increments (N1JCF, N1JCFB). fx = F(x); x is perturbed and
// restored column by column, also when a residual fails (ifail != 0, the failing result). nfcn counts
// the residual evaluations, fu (and for the band forms u, w) are n-vectors of scratch.
//
// Full storage: element (i, k) at a[i*lda + k]. Band storage (lda = 2*ML + MU + 1): the compact layout
// of the problem's band Jacobian, element (i, k) (1-based) at band row i - k + MU + 1 of column k.

namespace lowthrust {
class NonLinearEquationSolver;
}

namespace lowthrust::nleq1 {

void N1JAC(NonLinearEquationSolver& problem, int n, int lda, double* x, const double* fx, double* a,
           const double* yscal, double ajdel, double ajmin, long& nfcn, double* fu, long& ifail);
void N1JACB(NonLinearEquationSolver& problem, int n, int lda, int ml, double* x, const double* fx, double* a,
            const double* yscal, double ajdel, double ajmin, long& nfcn, double* fu, double* u, double* w, long& ifail);
// eta: the relative increments of the columns, adapted towards etadif within [etamin, etamax].
void N1JCF(NonLinearEquationSolver& problem, int n, int lda, double* x, const double* fx, double* a,
           const double* yscal, double* eta, double etamin, double etamax, double etadif, double conv, long& nfcn,
           double* fu, long& ifail);
void N1JCFB(NonLinearEquationSolver& problem, int n, int lda, int ml, double* x, const double* fx, double* a,
            const double* yscal, double* eta, double etamin, double etamax, double etadif, double conv, long& nfcn,
            double* fu, double* u, double* w, long& ifail);

}  // namespace lowthrust::nleq1
