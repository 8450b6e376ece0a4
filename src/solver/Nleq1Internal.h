#pragma once
// What the units of the NLEQ1 method share: the machine constants, the 1-based band accessor and the
// scaled sum of squares. The units themselves (namespace lowthrust::nleq1):
//   Nleq1Options   input check, banner, workspace error, option report
//   Nleq1Jacobian  difference Jacobians (N1JAC, N1JACB, N1JCF, N1JCFB)
//   Nleq1Linear    linear systems and scaling (N1FACT, N1SOLV, N1SCAL, N1SCRF, N1SCRB, N1LVLS, WNORM)
//   Nleq1Iteration the damped Newton iteration (N1INT)
//   Nleq1Monitor   error messages, iteration monitor, solution listing, statistics
// Internal to the solver: problems derive from NonLinearEquationSolver and call Solve.
//
// Output goes through the diagnostics channel (core/Log.h), on standard output with the published
// texts: the messages of the error codes at Error, warnings at Warning, the banner, option report,
// iteration monitor, solution listing and statistics at Monitor. The print levels (mprerr, mprmon,
// mprsol) decide what is written, the channel's threshold what reaches the sink; a line written in
// pieces goes out whole, and a level below the threshold costs no formatting.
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
