/*
 * Adds a solver identifier to DOPRI5 and converts between solver names and identifiers. Only
 * DOPRI5 dense output can be evaluated; RK4 exists here only as a name and a number.
 */
#include "integration/Integrator.h"

#include "core/CorvaneException.h"
#include "core/LtException.h"

namespace lowthrust {

namespace {
// RK4's identifier, which has no enumerator in ODE_SOLVER_ID.
constexpr int kRk4Id = 52;
}

Integrator::Integrator(unsigned dim, ODE_SOLVER_ID id) : DOPRI5(dim), solverId(id) {}

// Any other solver throws LtException, and a record whose degree is not 5 throws CorvaneException,
// before evaluation.
void Integrator::cont(ODE_SOLVER_ID id, const OdePolyData<double, 5>& poly, double x, double* out) {
    if (id != ODE_DOPRI5) throw LtException::reported("ODE_SOLVER_ID can only be ODE_DOPRI5!");
    if (poly.degree != 5) throw CorvaneException("Using wrong order for dense output! Expecting degree 5.");
    DOPRI5::cont(poly, x, out);
}

// Names must match exactly, case included; any other name throws.
ODE_SOLVER_ID Integrator::getSolverId(const std::string& name) {
    if (name == "DOPRI5") return ODE_DOPRI5;
    if (name == "RK4") return static_cast<ODE_SOLVER_ID>(kRk4Id);
    throw LtException::reported("Unknown ODE solver name '" + name + "'; expected DOPRI5 or RK4");
}

std::string Integrator::getSolveName(ODE_SOLVER_ID id) {
    if (id == ODE_DOPRI5) return "DOPRI5";
    if (static_cast<int>(id) == kRk4Id) return "RK4";
    throw LtException::reported("Unknown ODE solver identifier " + std::to_string(static_cast<int>(id)) +
                                "; expected 51 (DOPRI5) or 52 (RK4)");
}

}  // namespace lowthrust
