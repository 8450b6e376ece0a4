#pragma once
// The integrator as the propagators see it: the Dormand-Prince pair plus the solver identifier and
// the stepper mode chosen by its owner, and helpers to evaluate saved dense-output records.
#include <string>

#include "integration/DormandPrince5.h"

namespace lowthrust {

class Integrator : public DOPRI5 {
public:
    OdeStepperMode stepperMode = no_call;  // the mode its owner passes to solve_normal
    ODE_SOLVER_ID solverId;

    Integrator(unsigned n, ODE_SOLVER_ID id);

    void SetNMax(unsigned maxSteps) { nmax = maxSteps; }

    double cont(unsigned i, double x) const { return DOPRI5::cont(i, x); }

    // Evaluates a dense-output record at x into out[0 .. poly.nrdens-1]. Throws LtException for a
    // solver other than ODE_DOPRI5 and CorvaneException for a record that is not of degree 5.
    static void cont(ODE_SOLVER_ID id, const OdePolyData<double, 5>& poly, double x, double* out);

    // Name <-> identifier lookups: "DOPRI5" <-> ODE_DOPRI5 (51), "RK4" <-> 52 (a fixed-step
    // Runge-Kutta that this library does not provide). Unknown names or identifiers throw
    // LtException.
    static ODE_SOLVER_ID getSolverId(const std::string& name);
    static std::string getSolveName(ODE_SOLVER_ID id);
};

}  // namespace lowthrust
