#include "shooting/ConstraintSmaExEyInc.h"

#include <cmath>

namespace lowthrust {

using namespace TerminalIndex;

void ConstraintSmaExEyInc::setReferenceState(const State& s) {
    TerminalConstraintBase::setReferenceState(s);
    targetEcc2 = s.keplerian[1] * s.keplerian[1];
    targetH2 = targetHx * targetHx + targetHy * targetHy;
    targetRaan = s.keplerian[4];
    // The residual measures the argument of pericenter as atan2(ey, ex) - atan2(hy, hx); the
    // Keplerian raan may lie in another branch (270 deg against atan2's -90 deg), which would
    // leave the target itself 2*pi away from its own constraint.
    targetAop = std::atan2(targetEy, targetEx) - std::atan2(targetHy, targetHx);
}

bool ConstraintSmaExEyInc::eval_g(double, const double* x, double* g) {
    const double ex = x[kEx], ey = x[kEy], hx = x[kHx], hy = x[kHy];
    g[0] = x[kSma] - targetSma;
    g[1] = ex * ex + ey * ey - targetEcc2;
    // Not reduced modulo 2*pi: the Newton iteration needs a continuous residual near the target.
    g[2] = std::atan2(ey, ex) - std::atan2(hy, hx) - targetAop;
    g[3] = hx * hx + hy * hy - targetH2;
    // Free node with a, e, i and the argument of pericenter fixed: turning the node by an angle
    // turns the eccentricity vector and the inclination vector together, so the transversality
    // condition is the sum of the two rotation conditions.
    g[4] = (ex * x[kLambdaEy] - ey * x[kLambdaEx]) + (hx * x[kLambdaHy] - hy * x[kLambdaHx]);
    g[5] = x[kDefect];
    g[6] = x[kLambdaMass];
    return true;
}

bool ConstraintSmaExEyInc::eval_jac(const double*, const double*, const Matrix7&, const Matrix7&, unsigned, unsigned,
                                    unsigned, unsigned, double*) {
    return false;
}

}  // namespace lowthrust
