#include "problem/ProblemUnits.h"

#include <cmath>

namespace lowthrust {

ProblemScaling problemUnits(const LtProblemDefinition& def) {
    return scalingFor(def.statef.keplerian[0], def.mu, def.state0.mass, def.spacecraft.propulsion.Fth);
}

double secondsPerTheta(const ProblemScaling& units) {
    return std::sqrt(std::pow(units.lengthUnit, 3) / units.muUnit) / units.thrustRatio;
}

ThrusterData dynamicsThruster(const ThrusterData& propulsion) {
    ThrusterData thruster = propulsion;
    thruster.thrusterType = kTransferThrusterType;
    return thruster;
}

}  // namespace lowthrust
