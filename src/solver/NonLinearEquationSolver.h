#pragma once
// Damped affine-invariant Newton method for nonlinear systems F(x) = 0: the NLEQ1 algorithm
// (version 2.3, U. Nowak and L. Weimann, ZIB; P. Deuflhard, Newton Methods for Nonlinear Problems, 2004).
//
// A problem derives from NonLinearEquationSolver, implements Function (and Jacobian when it supplies
// one) and calls Solve. The published option and workspace arrays keep their 1-based positions:
// element i of iopt/iwk/rwk is the published IOPT(i)/IWK(i)/RWK(i), element 0 carries nothing.
// The steps of the method (input check, difference Jacobians, linear algebra, iteration, monitor) are
// the published routines, in namespace lowthrust::nleq1 (solver/Nleq1Internal.h lists them). All
// output goes through the diagnostics channel (core/Log.h), at the levels given there.
#include "solver/DenseLu.h"

namespace lowthrust {

// Options of one solve; the comment after each field names the published option it fills.
struct NonLinearEquationSolverOptions {
    bool qsucc = false;      // IOPT 1: successive call of a stepwise run
    int mode = 0;            // IOPT 2: 0 run to the end, 1 one step per call
    int jacgen = 2;          // IOPT 3: 1 Jacobian of the problem, 2 forward differences, 3 with feedback
    int mstor = 0;           // IOPT 4: 0 full Jacobian storage, 1 banded
    int lowerBandwidth = 0;  // IOPT 6: ML
    int upperBandwidth = 0;  // IOPT 7: MU
    int iscal = 0;           // IOPT 9: 0 XSCAL is a lower bound of the scaling, 1 XSCAL is the scaling
    int mprerr = 2;          // IOPT 11: error and warning print level 0..3
    int mprmon = 1;          // IOPT 13: iteration monitor level 0..6
    int mprsol = 1;          // IOPT 15: solution print level 0..3
    int nonlin = 2;          // IOPT 31: 1 linear, 2 mildly, 3 highly, 4 extremely nonlinear
    bool qrank1 = false;     // IOPT 32: allow Broyden rank-1 updates
    bool qordi = false;      // IOPT 33: ordinary Newton iteration
    bool qsimpl = false;     // IOPT 34: simplified Newton iteration
    bool qnscal = false;     // IOPT 35: inhibit row scaling of the Jacobian
    int ibdamp = 0;          // IOPT 38: bounded damping, 0 automatic (on for nonlin 4), 1 on, 2 off
    int iormon = 0;          // IOPT 39: convergence-order monitor, 0 = 2, 1 off, 2 warn, 3 stop
    int nitmax = 50;         // IWK 31: maximum number of iterations (negative means 50)
    int nbroy = 0;           // IWK 36: maximum consecutive rank-1 steps
    double fcbnd = 0.0;      // RWK 20: bounded-damping factor (below 1 means 10)
    double fcstart = 0.0;    // RWK 21: first damping factor (0 = default)
    double fcmin = 0.0;      // RWK 22: minimum damping factor (0 = default)
    double sigma = 0.0;      // RWK 23: rank-1 decision parameter
    double sigma2 = 0.0;     // RWK 24: corrector decision parameter
    double ajdel = 0.0;      // RWK 26: relative difference increment (0 = sqrt(10*EPMACH))
    double ajmin = 0.0;      // RWK 27: increment threshold
    double etadif = 1e-6;    // RWK 28: feedback target increment
    double etaini = 1e-6;    // RWK 29: feedback initial increment
};

class NonLinearEquationSolver {
public:
    NonLinearEquationSolver();

    // Residual F(x) into f[0..n-1]. 0 = success; negative = fatal (error 82); inside the damping loop
    // 1 retries the step with half the damping factor and 2 with the factor f[0] (0 < f[0] < 1).
    virtual long Function(int n, const double* x, double* f) = 0;
    // Jacobian dF_i/dx_k at a[i*ldjac + k] (full storage; only called with jacgen = 1).
    // Banded storage: element (i, k) (1-based) at a[(i - k + MU) + (k - 1)*ldjac]. Negative = error 83.
    virtual long Jacobian(int n, int ldjac, const double* x, double* a) = 0;
    virtual ~NonLinearEquationSolver();

    // Solves F(x) = 0 from the guess in x; x receives the result, xscal (n values, user scaling on
    // entry) the last internal scaling. Returns the NLEQ1 error code (0 = solution found).
    int Solve(int n, double* x, double* xscal, double rtol, NonLinearEquationSolverOptions options);

    // Writes the options at their published positions of iopt (52 entries), iwk and rwk, as a caller of
    // the published NLEQ1 entry fills them; positions the options do not name are left as they are.
    static void setOptionArrays(const NonLinearEquationSolverOptions& options, long* iopt, long* iwk, double* rwk);

    // The published NLEQ1 entry: iopt has 52 entries (published IOPT(1..50) at 1..50), iwk liwk entries,
    // rwk lrwk entries. Returns the error code, also stored in ierr (-1: stepwise mode, call again).
    int NLEQ1(int n, double* x, double* xscal, double rtol, long* iopt, int& ierr, int liwk, long* iwk, int lrwk,
              double* rwk);

    // The defaults of the options record, as a starting point for callers.
    const NonLinearEquationSolverOptions& getOptions() const { return options; }

protected:
    // NOTE: the machine constants are for reading; the method uses the same values from nleq1.
    double EPMACH;                           // double-precision epsilon, 2^-52
    double SMALL;                            // smallest normal double
    double GREAT;                            // largest double
    NonLinearEquationSolverOptions options;  // defaults only; Solve takes its options as an argument

private:
    nleq1::DenseLu denseLu_;  // scratch of the full-storage solves, kept between solves
};

}  // namespace lowthrust
