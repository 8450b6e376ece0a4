#pragma once
// How far a transfer's final orbit is from its target, in the problem's own units (metres of the
// semi-major axis, the eccentricity, degrees), for the elements the target kind fixes; and the
// tolerance within which a transfer counts as solved. A Newton point is a solution only when its
// re-propagated end state lies within it: a "converged slowly" or stalled iteration that stops
// short of the target is a failure that names its miss.
#include <string>

#include "problem/TargetKind.h"

namespace lowthrust {

struct TransferProblem;

// The tolerance: the semi-major axis within aRelative of the target's (42.2 m at GEO), the
// eccentricity (or the eccentricity vector) within eccentricity, the plane and the argument of
// pericentre within angleDeg. A solve converged to the Newton tolerance misses by 1e-4 of these or
// less; a rough one (the residuals' norm 1e-6 with eclipses, the limit the solves accept) stays
// inside them.
struct TerminalTolerance {
    double aRelative = 1e-6;
    double eccentricity = 1e-5;
    double angleDeg = 1e-3;
};

// Final minus target; only the figures the target kind fixes are set (has* flags).
struct TerminalMiss {
    double aMetres = 0.0;  // semi-major axis, signed
    bool hasE = false;
    // Of the eccentricity (a, e, i kinds) or the length of the eccentricity vector's difference
    // (the five elements).
    double e = 0.0;
    bool hasPlane = false;
    // The inclination's difference (kinds that leave the node free) or the angle between the two
    // orbit normals (kinds that fix the node), degrees.
    double planeDeg = 0.0;
    bool hasAop = false;
    double aopDeg = 0.0;  // the argument of pericentre's difference in (-180, 180]

    bool within(const TerminalTolerance& tolerance, double targetSma) const;
    // "a 8312.4 m, e 2.1e-05, plane 0.0012 deg" (the set figures only).
    std::string describe() const;
};

// The miss of the final elements (a [m], ex, ey, hx, hy) against the problem's target.
TerminalMiss terminalMiss(const TransferProblem& problem, const double* finalElements);

// "the transfer misses its target by a 8312.4 m (tolerance 42.2 m), e ... " naming every figure
// of the miss and the tolerance of each that is exceeded.
std::string missMessage(const TerminalMiss& miss, const TerminalTolerance& tolerance, double targetSma);

}  // namespace lowthrust
