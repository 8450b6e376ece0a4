/*
 * Checks the final averaged vector against a target a, e, hx and hy, leaving the argument of
 * pericenter and the longitude free. The seven residuals are the semi-major axis, the squared
 * eccentricity, the two inclination-vector components, one rotation condition for the eccentricity
 * vector, the Hamiltonian defect and the mass costate. eval_jac returns false, so the solver
 * builds difference Jacobians.
 */
#include "shooting/ConstraintSmaEccIncRaan.h"

namespace lowthrust {

using namespace TerminalIndex;

void ConstraintSmaEccIncRaan::setReferenceState(const State& s) {
    TerminalConstraintBase::setReferenceState(s);
    targetEcc2 = s.keplerian[1] * s.keplerian[1];
    targetInc = s.keplerian[2];
}

bool ConstraintSmaEccIncRaan::eval_g(double, const double* x, double* g) {
    const double ex = x[kEx], ey = x[kEy];
    // targetSma is in scaled units only after setScaling has followed setReferenceState.
    g[0] = x[kSma] - targetSma;
    // Comparing e^2 rather than e avoids a square root whose derivative is unbounded at e = 0.
    g[1] = ex * ex + ey * ey - targetEcc2;
    g[2] = x[kHx] - targetHx;
    g[3] = x[kHy] - targetHy;
    // Free argument of pericenter: no gain from rotating the eccentricity vector.
    g[4] = ex * x[kLambdaEy] - ey * x[kLambdaEx];
    g[5] = x[kDefect];
    g[6] = x[kLambdaMass];
    return true;
}

bool ConstraintSmaEccIncRaan::eval_jac(const double*, const double*, const Matrix7&, const Matrix7&, unsigned, unsigned,
                                       unsigned, unsigned, double*) {
    return false;
}

}  // namespace lowthrust
