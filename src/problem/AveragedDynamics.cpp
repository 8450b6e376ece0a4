/*
 * Builds averaged equinoctial dynamics from a problem's body mu, J2, radius and thruster, then
 * configures them. In one step, shared with dynamics built elsewhere, it switches on the eclipse
 * model, the perturbations, the power chain and the propellant throttle from the records and the
 * objective. The power settings and the throttle are also exposed on their own, for callers that
 * derive or change them between solves.
 */
#include "problem/AveragedDynamics.h"

#include "dynamics/PowerAveraging.h"

namespace lowthrust {

std::unique_ptr<TDynamicsAveragedEquinoctial> makeAveragedDynamics(const TransferProblem& problem,
                                                                   const Objective& objective) {
    const LtProblemDefinition& def = problem.definition;
    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, problem.thruster);
    configureAveragedDynamics(*dynamics, def, objective);
    return dynamics;
}

void configureAveragedDynamics(TDynamicsAveragedEquinoctial& dynamics, const LtProblemDefinition& def,
                               const Objective& objective) {
    // Without an epoch there is no Sun, and the problem refuses an eclipse model (eclipseFault).
    if (def.hasEpoch) dynamics.setEclipse(def.eclipse, def.epoch);
    // The problem refuses perturbations without an epoch (perturbationFault).
    if (def.hasEpoch && (def.moon || def.sun || def.drag)) dynamics.setPerturbations(perturbationsOf(def));
    if (def.spacecraft.powered) {
        const PowerSettings power = powerSettingsOf(def);
        dynamics.setPower(&power);
    }
    // A minimum-time objective leaves the throttle as the dynamics were constructed; only a
    // propellant objective reaches setObjective here.
    if (objective.propellant()) setObjective(dynamics, objective);
}

PowerSettings powerSettingsOf(const LtProblemDefinition& def) {
    PowerSettings power;
    power.model = def.spacecraft.power;
    power.curve = def.spacecraft.thruster;
    // Without an epoch the power chain is evaluated at day 0.
    power.epochDays = def.hasEpoch ? def.epoch : 0.0;
    return power;
}

void setObjective(TDynamicsAveragedEquinoctial& dynamics, const Objective& objective) {
    // The first argument is the objective's propellant flag, so a minimum-time objective passed
    // here hands false along with its smoothing and fullThrust.
    dynamics.setPropellantObjective(objective.propellant(), objective.smoothing, objective.fullThrust);
}

}  // namespace lowthrust
