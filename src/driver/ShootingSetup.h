#pragma once
// What every driver does before handing a problem to the Newton solver: the terminal constraint
// of the problem's target kind, and the shooting problem's start, target, units, bounds and mass
// floor.
#include <memory>

#include "dynamics/ProblemScaling.h"
#include "problem/TargetKind.h"
#include "problem/TransferProblem.h"
#include "problem/Unknowns.h"
#include "propagation/TrajectoryFile.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

class AveragedProblemNlp;
class TerminalConstraintBase;

// The terminal constraint of a target kind.
std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TargetKind kind);
// The same for the record's value (throws LtException for a value outside the enumeration).
std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TerminalConstraintType type);

// Gives nlp the start vector of the problem with the unknowns u, the target state, the problem's
// units, the box of the unknowns (computeBounds) and the dry-mass floor when the spacecraft has one.
void configureShootingProblem(AveragedProblemNlp& nlp, const TransferProblem& problem, const Unknowns& u);
// The same from the records (def not validated; the units are problemUnits(def)).
void configureShootingProblem(AveragedProblemNlp& nlp, const LtProblemDefinition& def, const LtProblemContext& ctx);

// The units of an averaged propagation's cached points in the solve's scaling, with def's body.
TrajectoryUnits averagedTrajectoryUnits(const LtProblemDefinition& def, const ProblemScaling& scaling);

}  // namespace lowthrust
