/*
 * Derives a problem's scaling from its records, and copies the propulsion record with the fixed
 * transfer thruster type.
 */
#include "problem/ProblemUnits.h"

namespace lowthrust {

ProblemScaling problemUnits(const LtProblemDefinition& def) {
    return scalingFor(def.statef.keplerian[0], def.mu, def.state0.mass, def.spacecraft.propulsion.Fth);
}

ThrusterData dynamicsThruster(const ThrusterData& propulsion) {
    ThrusterData thruster = propulsion;
    thruster.thrusterType = kTransferThrusterType;
    return thruster;
}

}  // namespace lowthrust
