#pragma once
// Classic nonlinear test systems (More, Garbow, Hillstrom, ACM TOMS 7, 1981, and others) wrapped as
// solver problems, with call counters for the tests.
#include <cmath>
#include <functional>
#include <vector>

#include "solver/NonLinearEquationSolver.h"

using lowthrust::NonLinearEquationSolver;
using lowthrust::NonLinearEquationSolverOptions;

// A problem given by a residual and, optionally, an analytic Jacobian (full layout a[i*ld + k]).
class TestProblem : public NonLinearEquationSolver {
public:
    using Residual = std::function<long(int, const double*, double*)>;
    using JacobianFn = std::function<long(int, int, const double*, double*)>;

    explicit TestProblem(Residual r, JacobianFn j = nullptr) : residual_(std::move(r)), jacobian_(std::move(j)) {}

    long Function(int n, const double* x, double* f) override {
        ++functionCalls;
        return residual_(n, x, f);
    }
    long Jacobian(int n, int ldjac, const double* x, double* a) override {
        ++jacobianCalls;
        return jacobian_ ? jacobian_(n, ldjac, x, a) : 0;
    }

    int functionCalls = 0;
    int jacobianCalls = 0;

private:
    Residual residual_;
    JacobianFn jacobian_;
};

namespace testproblems {

inline long rosenbrock(int, const double* x, double* f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
    return 0;
}
inline long rosenbrockJacobian(int, int ld, const double* x, double* a) {
    a[0] = -20.0 * x[0];
    a[1] = 10.0;
    a[ld] = -1.0;
    a[ld + 1] = 0.0;
    return 0;
}

inline long powellBadlyScaled(int, const double* x, double* f) {
    f[0] = 1e4 * x[0] * x[1] - 1.0;
    f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
    return 0;
}

inline long freudensteinRoth(int, const double* x, double* f) {
    f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
    f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
    return 0;
}

// Combustion of propane in air, five-variable reduced form (Meintjes and Morgan, 1990).
inline long chemicalEquilibrium(int, const double* y, double* f) {
    const double R = 10.0;
    const double s = std::sqrt(40.0);
    const double R5 = 0.193, R6 = 0.002597 / s, R7 = 0.003448 / s, R8 = 0.00001799 / 40.0, R9 = 0.0002155 / s,
                 R10 = 0.00003846 / 40.0;
    f[0] = y[0] * y[1] + y[0] - 3.0 * y[4];
    f[1] = 2.0 * y[0] * y[1] + y[0] + y[1] * y[2] * y[2] + R8 * y[1] - R * y[4] + 2.0 * R10 * y[1] * y[1] +
           R7 * y[1] * y[2] + R9 * y[1] * y[3];
    f[2] = 2.0 * y[1] * y[2] * y[2] + 2.0 * R5 * y[2] * y[2] - 8.0 * y[4] + R6 * y[2] + R7 * y[1] * y[2];
    f[3] = R9 * y[1] * y[3] + 2.0 * y[3] * y[3] - 4.0 * R * y[4];
    f[4] = y[0] * (y[1] + 1.0) + R10 * y[1] * y[1] + y[1] * y[2] * y[2] + R8 * y[1] + R5 * y[2] * y[2] + y[3] * y[3] -
           1.0 + R6 * y[2] + R7 * y[1] * y[2] + R9 * y[1] * y[3];
    return 0;
}

// Discrete two-point boundary-value problem: tridiagonal Jacobian.
inline long discreteBvp(int n, const double* x, double* f) {
    const double h = 1.0 / (n + 1);
    for (int i = 0; i < n; ++i) {
        const double t = (i + 1) * h;
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        const double c = x[i] + t + 1.0;
        f[i] = 2.0 * x[i] - left - right + 0.5 * h * h * c * c * c;
    }
    return 0;
}
inline std::vector<double> discreteBvpStart(int n) {
    std::vector<double> x(n);
    const double h = 1.0 / (n + 1);
    for (int i = 0; i < n; ++i) {
        const double t = (i + 1) * h;
        x[i] = t * (t - 1.0);
    }
    return x;
}

// Helical valley: root (1, 0, 0).
inline long helicalValley(int, const double* x, double* f) {
    const double theta = std::atan2(x[1], x[0]) / (2.0 * 3.141592653589793);
    f[0] = 10.0 * (x[2] - 10.0 * theta);
    f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
    f[2] = x[2];
    return 0;
}

// ln(x0) = 1, x0*x1 = 1: the residual cannot be evaluated for x0 <= 0 and says so with result 1.
inline long logarithmWithFailingRegion(int, const double* x, double* f) {
    if (x[0] <= 0.0) return 1;
    f[0] = std::log(x[0]) - 1.0;
    f[1] = x[0] * x[1] - 1.0;
    return 0;
}

}  // namespace testproblems

namespace testproblems {

// Analytic band Jacobian of discreteBvp in the compact band layout (ML = MU = 1): element (i, k),
// 1-based, at a[(i - k + 1) + (k - 1)*ld].
inline long discreteBvpBandJacobian(int n, int ld, const double* x, double* a) {
    const double h = 1.0 / (n + 1);
    for (int k = 1; k <= n; ++k) {
        const double t = k * h;
        const double c = x[k - 1] + t + 1.0;
        double* col = a + static_cast<std::size_t>(k - 1) * ld;
        if (k > 1) col[0] = -1.0;            // (k-1, k)
        col[1] = 2.0 + 1.5 * h * h * c * c;  // (k, k)
        if (k < n) col[2] = -1.0;            // (k+1, k)
    }
    return 0;
}

}  // namespace testproblems
