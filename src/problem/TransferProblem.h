#pragma once
// The working problem: the records of a transfer turned, once, into what the drivers use. The body,
// the validated start, target and spacecraft, the target kind, the units and the thruster record of
// the dynamics. A new input (an epoch, an eclipse model, an objective) is added here once.
#include <string>

#include "dynamics/ProblemScaling.h"
#include "dynamics/ThrusterData.h"
#include "problem/Objective.h"
#include "problem/TargetKind.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

struct TransferProblem {
    LtProblemDefinition definition;  // the records it was built from (start, target, body, spacecraft)
    TargetKind target = TargetKind::Energy;
    ThrusterData thruster;  // dynamicsThruster(definition.spacecraft.propulsion)
    ProblemScaling units;   // problemUnits(definition)
    Objective objective;    // the file's objective (its duration; smoothing 0)

    // Validates and builds. Throws LtException (not reported) with figureFault's text when it has
    // one, then with eclipseFault's (an eclipse model without the epoch), and (reported) "Unknown constraint type!" for a target kind outside the enumeration.
    static TransferProblem from(const LtProblemDefinition& def);

    // Builds without validation, for a caller that has checked what it needs: units that may not
    // be positive, and the target kind Energy for a value outside the enumeration.
    static TransferProblem unchecked(const LtProblemDefinition& def);

    // The first figure the units or the dynamics cannot be built from, in the order mu, thrust,
    // exhaust velocity, target semi-major axis, initial mass (each must be positive and finite), as
    // "the <figure> must be positive, got <value>"; empty when every one can be used.
    static std::string figureFault(const LtProblemDefinition& def);

    double mu() const { return definition.mu; }
    const State& start() const { return definition.state0; }
    const State& targetState() const { return definition.statef; }
    double initialMass() const { return definition.state0.mass; }
    // The eclipse model (None without one) and the start date in days since J2000.0 (0 without one).
    EclipseModel eclipse() const { return definition.eclipse; }
    double epochDays() const { return definition.hasEpoch ? definition.epoch : 0.0; }
    bool withEclipses() const { return definition.eclipse != EclipseModel::None; }
    // The thrust follows a power that changes with time (a distance law or degradation): the
    // duration is the time entry's, and the costate of time is integrated.
    bool powerVaries() const {
        const PowerModel& p = definition.spacecraft.power;
        return definition.spacecraft.powered && (p.law != DistanceLaw::None || p.degradation != 0.0);
    }
};

}  // namespace lowthrust
