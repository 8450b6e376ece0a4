#pragma once
// The units of a transfer and the thruster record its dynamics are built with: computed here and
// nowhere else, from the records.
#include "dynamics/ProblemScaling.h"
#include "dynamics/ThrusterData.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// The units of def: length unit the target's semi-major axis (its Keplerian a), mass unit the
// initial mass, for the body's mu and the thrust (scalingFor). Every driver, check and binding
// takes the units from here. Nothing is checked: TransferProblem::from refuses the figures the
// units cannot be built from.
ProblemScaling problemUnits(const LtProblemDefinition& def);

// The thruster model code of every transfer's dynamics: nuclear-electric.
constexpr int kTransferThrusterType = 31;

// The spacecraft's propulsion as the dynamics take it: its figures with the nuclear-electric model.
ThrusterData dynamicsThruster(const ThrusterData& propulsion);

}  // namespace lowthrust
