#pragma once
// Binds the Dormand-Prince integrator to a dynamics model: the integrator works on nEq components
// and the dynamics (not owned) provides the model's gravitational constant and objective.
#include <vector>

#include "dynamics/DynamicsBase.h"
#include "dynamics/ObjectiveType.h"
#include "integration/Integrator.h"

namespace lowthrust {

class NumericalPropagator : public Integrator {
public:
    // Tolerances: absolute 1e-12, relative 1e-10. Throws LtException for a null dynamics.
    NumericalPropagator(int nEq, TDynamicsBase* dynamics, ODE_SOLVER_ID id);
    ~NumericalPropagator() override = default;

    void DiffEqn(double x, const double* y, double* dydx) override = 0;
    int AtStep(long nr, double xold, double x, const double* y) override = 0;

    // Scalar tolerances and the first step handed to the integrator (0: estimated).
    void SetOptions(double atol, double rtol, double firstStep);
    void SetDynamics(TDynamicsBase* d) { dynamics = d; }
    TDynamicsBase* getDynamics() const { return dynamics; }
    void SetObjective(OBJECTIVE_TYPE type) { objective = type; }

protected:
    int nEq;
    TDynamicsBase* dynamics;  // not owned
    double h0 = 0.0;
    double mu;  // the dynamics' scaled gravitational constant
    OBJECTIVE_TYPE objective;
    std::vector<double> lastPoint;  // nEq values at the end of the last accepted step
};

}  // namespace lowthrust
