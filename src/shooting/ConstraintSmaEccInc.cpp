#include "shooting/ConstraintSmaEccInc.h"

#include <cmath>

namespace lowthrust {

using namespace TerminalIndex;

void ConstraintSmaEccInc::setReferenceState(const State& s) {
    TerminalConstraintBase::setReferenceState(s);
    targetEcc2 = s.keplerian[1] * s.keplerian[1];
    targetInc = s.keplerian[2];
}

bool ConstraintSmaEccInc::eval_g(double, const double* x, double* g) {
    const double ex = x[kEx], ey = x[kEy], hx = x[kHx], hy = x[kHy];
    g[0] = x[kSma] - targetSma;
    g[1] = ex * ex + ey * ey - targetEcc2;
    g[2] = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy)) - targetInc;
    // Free argument of pericenter and node: no gain from rotating the eccentricity vector or the
    // inclination vector on its own.
    g[3] = ex * x[kLambdaEy] - ey * x[kLambdaEx];
    g[4] = hx * x[kLambdaHy] - hy * x[kLambdaHx];
    g[5] = x[kDefect];
    g[6] = x[kLambdaMass];
    return true;
}

bool ConstraintSmaEccInc::eval_jac(const double*, const double*, const Matrix7&, const Matrix7&, unsigned, unsigned,
                                   unsigned, unsigned, double*) {
    return false;
}

}  // namespace lowthrust
