#pragma once
// The damped Newton iteration of the published NLEQ1 (N1INT): a-priori and a-posteriori damping
// factors, natural monotonicity test, rank-1 updates, bounded damping and the convergence-order
// monitor.

namespace lowthrust {
class NonLinearEquationSolver;
}

namespace lowthrust::nleq1 {

class DenseLu;

// The iteration for the residual (and, with jacgen = 1, the Jacobian) of problem; lu is the scratch of
// the full-storage solves. The scalars are bound to their workspace positions by NLEQ1, so that
// everything a stepwise run needs between calls lives in iwk and rwk. Ends with ierr set (-1: stepwise
// return after an accepted step).
void N1INT(NonLinearEquationSolver& problem, DenseLu& lu, int n, double* x, double* xscal, double& rtol, long nitmax,
           int nonlin, long* iopt, int& ierr, int lrwk, double* rwk, int& nrwkfr, int liwk, long* iwk, int& niwkfr,
           int m1, int m2, int nbroy, double* a, double* dxsave, double* dx, double* dxq, double* xa, double* xwa,
           double* f, double* fa, double* eta, double* xw, double* fw, double* dxqa, double* t1, double* t2, double* t3,
           double& fc, double& fcmin, double& sigma, double& sigma2, double& fca, double& fckeep, double& fcpri,
           double& dmycor, double& conv, double& sumxs, double& sumx, double& dlevf, int mstor, int mprerr, int mprmon,
           int mprsol, int luerr, int lumon, int lusol, long& niter, long& ncorr, long& nfcn, long& njac, long& nfcnj,
           long& nrejr1, long& newCount, long& iconv, bool qbdamp);

}  // namespace lowthrust::nleq1
