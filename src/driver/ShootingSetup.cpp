#include "driver/ShootingSetup.h"

#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintEnergy.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/ConstraintSmaEccInc.h"
#include "shooting/ConstraintSmaEccIncRaan.h"
#include "shooting/ConstraintSmaExEyInc.h"

namespace lowthrust {

std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TerminalConstraintType type) {
    switch (type) {
        case C_ENERGY: return std::make_unique<ConstraintEnergy>();
        case C_ORBIT: return std::make_unique<ConstraintOrbit>();
        case C_SMA_ECC_INC: return std::make_unique<ConstraintSmaEccInc>();
        case C_SMA_ECC_INC_AOP: return std::make_unique<ConstraintSmaExEyInc>();
        case C_SMA_ECC_INC_RAAN: return std::make_unique<ConstraintSmaEccIncRaan>();
    }
    // The exception writes its message as a line on standard output.
    throw LtException::reported("Unknown constraint type!");
}

void configureShootingProblem(AveragedProblemNlp& nlp, const LtProblemDefinition& def, const LtProblemContext& ctx) {
    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);
    nlp.setInitialState(y);
    nlp.setFinalState(def.statef);
    double lower[AveragedProblemNlp::kUnknowns], upper[AveragedProblemNlp::kUnknowns];
    computeBounds(def, lower, upper);
    nlp.setBounds(lower, upper);
    if (def.spacecraft.dryMass > 0.0) nlp.setDryMass(def.spacecraft.dryMass);
}

TrajectoryUnits averagedTrajectoryUnits(const LtProblemDefinition& def, const ProblemScaling& scaling) {
    TrajectoryUnits units;
    units.length = scaling.lengthUnit;
    units.time = scaling.timeUnit;
    units.mass = scaling.massUnit;
    units.longitudeFactor = 1.0 / scaling.thrustRatio;
    units.mu = def.mu;
    units.radius = def.radius;
    return units;
}

}  // namespace lowthrust
