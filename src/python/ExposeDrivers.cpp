// solve and propagate.
#include <cmath>
#include <cstdio>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/LtProblemRecords.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// The units of the problem, built as the simulation path of process() builds them: length unit =
// target semi-major axis, mass unit = initial mass. The equations are written in these units
// (gravitational parameter 1, thrust factored out), so propagating with the identity scaling would
// integrate SI values as if they were scaled ones.
ProblemScaling problemScaling(const LtProblemDefinition& def) {
    const double af = def.statef.getSma();
    const double m0 = def.state0.mass;
    const double mu = def.mu;
    const double thrust = def.spacecraft.propulsion.Fth;
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (!positive(af) || !positive(m0) || !positive(mu) || !positive(thrust)) {
        char message[512];
        std::snprintf(message, sizeof message,
                      "propagate: the problem's units need a positive target semi-major axis, "
                      "initial mass, mu and thrust; got a=%g m, m0=%g kg, mu=%g m^3/s^2, Fth=%g N",
                      af, m0, mu, thrust);
        throw LtException::reported(message);
    }
    ProblemScaling scaling;
    scaling.lengthUnit = af;
    scaling.muUnit = mu;
    scaling.massUnit = m0;
    scaling.thrustRatio = af * af / mu * thrust / m0;
    scaling.velocityUnit = std::sqrt(mu / af);
    scaling.timeUnit = m0 * scaling.velocityUnit / thrust;
    return scaling;
}

// out can only be None from Python: no double buffer type is exposed.
int propagate(LtProblemDefinition& def, LtProblemContext_& ctx, bool verbose, double* out) {
    return processPropagation(def, ctx, verbose, out, problemScaling(def));
}

// The context is a copy: the solution written back into the context by the
// driver stays there, and the caller's context keeps its initial guess.
int solve(const LtProblemDefinition& def, LtProblemContext_ ctx, LtProblemSolution& solution, bool verbose) {
    return processSolving(def, ctx, solution, verbose);
}

}  // namespace

void exposeDrivers() {
    bp::def("propagate", &propagate, "Propagate a minimum-time solution");
    bp::def("solve", &solve, "Solve the low-thrust average minimum-time optimal control problem");
}

}  // namespace lowthrust
