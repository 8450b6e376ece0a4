/*
 * Residuals of a transfer that fixes only the final semi-major axis: a minus its target, then the
 * costates of ex, ey, hx, hy and mass and the kDefect entry, each driven to zero.
 */
#include "shooting/ConstraintEnergy.h"

namespace lowthrust {

using namespace TerminalIndex;

void ConstraintEnergy::setReferenceState(const State& s) { targetSmaMeters = s.keplerian[0]; }

bool ConstraintEnergy::eval_g(double, const double* x, double* g) {
    g[0] = x[kSma] - targetSma;
    // Free eccentricity and inclination vectors: their costates vanish.
    g[1] = x[kLambdaEx];
    g[2] = x[kLambdaEy];
    g[3] = x[kLambdaHx];
    g[4] = x[kLambdaHy];
    g[5] = x[kDefect];
    g[6] = x[kLambdaMass];
    return true;
}

// Returns false: no analytic Jacobian is offered here.
bool ConstraintEnergy::eval_jac(const double*, const double*, const Matrix7&, const Matrix7&, unsigned, unsigned,
                                unsigned, unsigned, double*) {
    return false;
}

}  // namespace lowthrust
