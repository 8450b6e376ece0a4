/*
 * Holds the target of a terminal constraint. setReferenceState copies the state and takes a in
 * metres along with ex, ey, hx and hy. setScaling then converts a to the propagation's length
 * unit.
 */
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

TerminalConstraintBase::TerminalConstraintBase()
    : constraintCount(7),
      targetSma(0.0),
      targetSmaMeters(0.0),
      targetEx(0.0),
      targetEy(0.0),
      targetHx(0.0),
      targetHy(0.0) {}

TerminalConstraintBase::~TerminalConstraintBase() = default;

void TerminalConstraintBase::setReferenceState(const State& s) {
    referenceState = s;
    targetSmaMeters = s.keplerian[0];
    // setScaling must come after this call, because calling this again returns targetSma to
    // metres.
    targetSma = targetSmaMeters;  // provisional until setScaling
    targetEx = s.equinoctial[1];
    targetEy = s.equinoctial[2];
    targetHx = s.equinoctial[3];
    targetHy = s.equinoctial[4];
}

// Example: a = 7.0e6 m with a unit of 6.378e6 m gives about 1.0975.
void TerminalConstraintBase::setScaling(double lengthUnit) { targetSma = targetSmaMeters / lengthUnit; }

}  // namespace lowthrust
