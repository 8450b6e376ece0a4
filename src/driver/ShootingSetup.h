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

// The relative increment of the Newton solver's difference Jacobians with an eclipse model. The
// shooting residuals with eclipses are rough at the scale of the integration tolerance (1e-9): the
// rates have square-root kinks where a revolution starts or stops meeting the shadow, and a step
// accepted or rejected near one moves the end point by about the tolerance. The default increment
// (about 1e-7.5) then gives Jacobians wrong by tens of per cent and the Newton steps stall; 1e-6
// keeps their error near 1e-3 (on the GTO's launch dates of one year: every one solved from the
// example's guess, against 44 of 74 with the default). The solve tries the default first (an orbit
// that never meets the shadow then converges exactly as without the model); the search's attempts
// and the minimum-propellant continuation use it from the start.
constexpr double kEclipseDifferenceIncrement = 1e-6;
// The norm of the scaled residuals below which an extremal with eclipses is converged as far as the
// roughness lets a Newton method go (the solves of the GTO's launch dates end between 1e-8 and 1e-7).
constexpr double kRoughResidualNorm = 1e-6;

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
