#pragma once
// What the units of the NLEQ1 method share: the machine constants, the 1-based band accessor and the
// scaled sum of squares. The units themselves (namespace lowthrust::nleq1):
//   Nleq1Options   input check, banner, workspace error, option report
//   Nleq1Jacobian  difference Jacobians (N1JAC, N1JACB, N1JCF, N1JCFB)
//   Nleq1Linear    linear systems and scaling (N1FACT, N1SOLV, N1SCAL, N1SCRF, N1SCRB, N1LVLS, WNORM)
//   Nleq1Iteration the damped Newton iteration (N1INT)
//   Nleq1Monitor   error messages, iteration monitor, solution listing, statistics
// Internal to the solver: problems derive from NonLinearEquationSolver and call Solve.
#include <limits>

namespace lowthrust::nleq1 {

// The values of NonLinearEquationSolver's EPMACH, SMALL and GREAT.
constexpr double kEpmach = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double kSmall = std::numeric_limits<double>::min();       // smallest normal double
constexpr double kGreat = std::numeric_limits<double>::max();       // largest double

// 1-based access to a column-major band array with leading dimension lda.
inline double& band(double* a, int lda, int r, int c) { return a[(r - 1) + (c - 1) * lda]; }

// Sum of (v_i/w_i)^2.
inline double scaledSquares(int n, const double* v, const double* w) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double q = v[i] / w[i];
        s += q * q;
    }
    return s;
}

}  // namespace lowthrust::nleq1
