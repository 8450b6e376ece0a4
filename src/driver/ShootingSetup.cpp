/*
 * Picks the terminal constraint object for a target kind and prepares an AveragedProblemNlp for a
 * Newton solve: start vector, target state, units, box bounds and the dry-mass floor. Both
 * configureShootingProblem overloads lead to one local configure. The first takes a
 * TransferProblem and explicit unknowns; the second works from the records, getting its unknowns
 * from Unknowns::fromContext and its units from problemUnits. averagedTrajectoryUnits copies the
 * same scaling into the units used for cached propagation points.
 */
#include "driver/ShootingSetup.h"

#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "dynamics/StateVector.h"
#include "problem/ProblemUnits.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintEnergy.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/ConstraintSmaEccInc.h"
#include "shooting/ConstraintSmaEccIncRaan.h"
#include "shooting/ConstraintSmaExEyInc.h"

namespace lowthrust {

// Each TargetKind gets its own constraint class; note that SmaEccIncAop is served by
// ConstraintSmaExEyInc.
std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TargetKind kind) {
    switch (kind) {
        case TargetKind::Energy: return std::make_unique<ConstraintEnergy>();
        case TargetKind::Orbit: return std::make_unique<ConstraintOrbit>();
        case TargetKind::SmaEccInc: return std::make_unique<ConstraintSmaEccInc>();
        case TargetKind::SmaEccIncAop: return std::make_unique<ConstraintSmaExEyInc>();
        case TargetKind::SmaEccIncRaan: return std::make_unique<ConstraintSmaEccIncRaan>();
    }
    // A TargetKind value outside the listed cases (for instance one produced by a cast) leaves the
    // switch and gets the energy constraint.
    return std::make_unique<ConstraintEnergy>();  // not reached: every kind is listed
}

// The record's enumeration is first mapped to a TargetKind, so both overloads build the same
// objects.
std::unique_ptr<TerminalConstraintBase> makeTerminalConstraint(TerminalConstraintType type) {
    return makeTerminalConstraint(targetKindOf(type));
}

namespace {

// The start vector and the bounds are first written into stack arrays sized slot::Count and
// AveragedProblemNlp::kUnknowns, then passed to nlp. When the dry mass is zero or negative,
// setDryMass is not called at all.
void configure(AveragedProblemNlp& nlp, const LtProblemDefinition& def, const Unknowns& u,
               const ProblemScaling& units) {
    double y[slot::Count];
    writeStartVector(y, def, u);
    nlp.setInitialState(y);
    nlp.setFinalState(def.statef);
    nlp.setUnits(units);
    double lower[AveragedProblemNlp::kUnknowns], upper[AveragedProblemNlp::kUnknowns];
    computeBounds(def, lower, upper);
    nlp.setBounds(lower, upper);
    if (def.spacecraft.dryMass > 0.0) nlp.setDryMass(def.spacecraft.dryMass);
}

}  // namespace

void configureShootingProblem(AveragedProblemNlp& nlp, const TransferProblem& problem, const Unknowns& u) {
    configure(nlp, problem.definition, u, problem.units);
}

void configureShootingProblem(AveragedProblemNlp& nlp, const LtProblemDefinition& def, const LtProblemContext& ctx) {
    configure(nlp, def, Unknowns::fromContext(ctx), problemUnits(def));
}

TrajectoryUnits averagedTrajectoryUnits(const LtProblemDefinition& def, const ProblemScaling& scaling) {
    TrajectoryUnits units;
    units.length = scaling.lengthUnit;
    units.time = scaling.timeUnit;
    units.mass = scaling.massUnit;
    // This is the inverse of thrustRatio, the same division the reports use to turn theta into
    // longitude; for example, a thrustRatio of 0.5 gives a factor of 2.
    units.longitudeFactor = 1.0 / scaling.thrustRatio;
    units.mu = def.mu;
    units.radius = def.radius;
    // A definition without an epoch gets epoch day 0.
    units.epochDays = def.hasEpoch ? def.epoch : 0.0;
    return units;
}

}  // namespace lowthrust
