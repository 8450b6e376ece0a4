/*
 * Rejects a problem with any perturbation fault text through LtException. Otherwise it fills a
 * CoastSetup from the problem's start orbit, mass, mu, body radius, J2 and perturbations, and
 * flies it with flyCoast.
 */
#include "driver/CoastRun.h"

#include "core/LtException.h"

namespace lowthrust {

CoastResult coastProblem(const TransferProblem& problem, const CoastRequest& request) {
    const std::string fault = perturbationFault(problem.definition);
    if (!fault.empty()) throw LtException(fault);
    CoastSetup setup;
    setup.start = problem.start();
    setup.mass = problem.initialMass();
    setup.mu = problem.mu();
    setup.radius = problem.definition.radius;
    setup.j2 = problem.definition.cj2;
    setup.perturbations = perturbationsOf(problem.definition);
    return flyCoast(setup, request);
}

}  // namespace lowthrust
