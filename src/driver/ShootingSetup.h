#pragma once
// What every driver does before handing a problem to the Newton solver: the terminal constraint
// of the problem's target kind, and the shooting problem's start, target, bounds and mass floor.
#include <memory>

#include "driver/LtProblemRecords.h"
#include "dynamics/ProblemScaling.h"
#include "propagation/TrajectoryFile.h"

namespace lowthrust {

class AveragedProblemNlp;
class TerminalConstraintBase;

// The terminal constraint of a target kind (throws LtException for a value outside the enumeration).
std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TerminalConstraintType type);

// Gives nlp the start vector of def and ctx, the target state, the box of the unknowns
// (computeBounds) and the dry-mass floor when the spacecraft has one.
void configureShootingProblem(AveragedProblemNlp& nlp, const LtProblemDefinition& def, const LtProblemContext& ctx);

// The units of an averaged propagation's cached points in the solve's scaling, with def's body.
TrajectoryUnits averagedTrajectoryUnits(const LtProblemDefinition& def, const ProblemScaling& scaling);

}  // namespace lowthrust
