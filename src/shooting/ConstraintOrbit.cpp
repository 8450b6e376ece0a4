/*
 * Residuals of a transfer to a fixed orbit: final a, ex, ey, hx, hy minus their targets, plus the
 * kDefect entry and the mass costate, all driven to zero.
 */
#include "shooting/ConstraintOrbit.h"

namespace lowthrust {

using namespace TerminalIndex;

bool ConstraintOrbit::eval_g(double, const double* x, double* g) {
    g[0] = x[kSma] - targetSma;
    g[1] = x[kEx] - targetEx;
    g[2] = x[kEy] - targetEy;
    g[3] = x[kHx] - targetHx;
    g[4] = x[kHy] - targetHy;
    g[5] = x[kDefect];
    g[6] = x[kLambdaMass];
    return true;
}

bool ConstraintOrbit::eval_jac(const double*, const double*, const Matrix7&, const Matrix7&, unsigned, unsigned,
                               unsigned, unsigned, double*) {
    return false;
}

}  // namespace lowthrust
