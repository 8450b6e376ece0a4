#pragma once
// The one way the drivers build the averaged dynamics of a problem: its body, J2 and thruster, the
// Earth's shadow at its epoch when it has an eclipse model, and the objective's throttle. A new
// force or power model is switched on here, once, for every run.
#include <memory>

#include "dynamics/PowerAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "problem/Objective.h"
#include "problem/TransferProblem.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// The averaged dynamics of problem for objective (the problem's units are set by whoever
// integrates: the shooting problem or the propagation).
std::unique_ptr<TDynamicsAveragedEquinoctial> makeAveragedDynamics(const TransferProblem& problem,
                                                                   const Objective& objective);

// Switches on, in dynamics built on def's body and thruster (or a subclass of them: the search's
// guarded dynamics, the flight's resolved rule), the environment of def (the shadow at its epoch)
// and the objective's throttle.
void configureAveragedDynamics(TDynamicsAveragedEquinoctial& dynamics, const LtProblemDefinition& def,
                               const Objective& objective);

// The power chain of def's spacecraft (its power model, thrusters and epoch; def.spacecraft.powered).
PowerSettings powerSettingsOf(const LtProblemDefinition& def);

// The objective's throttle alone, for a run that changes it between solves (the propellant
// continuation's smoothing).
void setObjective(TDynamicsAveragedEquinoctial& dynamics, const Objective& objective);

}  // namespace lowthrust
