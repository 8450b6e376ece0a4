/*
 * Builds the integrator for nEq equations around a dynamics model, caches that model's scaled
 * gravitational constant and objective, and starts at tolerances 1e-12 absolute and 1e-10 relative
 * until SetOptions replaces them.
 */
#include "propagation/NumericalPropagator.h"

#include "core/LtException.h"

namespace lowthrust {

NumericalPropagator::NumericalPropagator(int equations, TDynamicsBase* d, ODE_SOLVER_ID id)
    : Integrator(static_cast<unsigned>(equations), id),
      nEq(equations),
      dynamics(d),
      lastPoint(static_cast<std::size_t>(equations), 0.0) {
    if (!dynamics) throw LtException::reported("NumericalPropagator: the dynamics must not be NULL");
    // Read only here: a later SetDynamics swaps the pointer but leaves mu and objective from the
    // first model.
    mu = dynamics->getGravitationalConstant().second;
    objective = dynamics->GetObjectiveFunction();
    settol(1e-12, 1e-10);
}

void NumericalPropagator::SetOptions(double atol, double rtol, double firstStep) {
    settol(atol, rtol);
    h0 = firstStep;
}

}  // namespace lowthrust
