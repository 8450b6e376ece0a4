#include "propagation/NumericalPropagator.h"

#include "core/LtException.h"

namespace lowthrust {

NumericalPropagator::NumericalPropagator(int n, TDynamicsBase* d, ODE_SOLVER_ID id)
    : Integrator(static_cast<unsigned>(n), id), nEq(n), dynamics(d) {
    if (!dynamics) throw LtException::reported("NumericalPropagator: the dynamics must not be NULL");
    mu = dynamics->getGravitationalConstant().second;
    objective = dynamics->GetObjectiveFunction();
    settol(1e-12, 1e-10);
    lastPoint.reset(new double[n]());
}

void NumericalPropagator::SetOptions(double atol, double rtol, double firstStep) {
    settol(atol, rtol);
    h0 = firstStep;
}

}  // namespace lowthrust
