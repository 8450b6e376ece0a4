// solve and propagate.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/SolutionReport.h"
#include "problem/ProblemUnits.h"
#include "propagation/TrajectoryFile.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// The units of the problem (problemUnits), refused with the binding's message when the figures
// they are built from are not positive: the equations are written in these units (gravitational
// parameter 1, thrust factored out), so propagating with the identity scaling would integrate SI
// values as if they were scaled ones.
ProblemScaling problemScaling(const LtProblemDefinition& def) {
    const double af = def.statef.keplerian[0];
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
    return problemUnits(def);
}

// The six units of the problem as a dict (names of ProblemScaling), for Python to take rather than
// compute.
bp::dict unitsOf(const LtProblemDefinition& def) {
    const ProblemScaling s = problemUnits(def);
    bp::dict d;
    d["lengthUnit"] = s.lengthUnit;
    d["muUnit"] = s.muUnit;
    d["massUnit"] = s.massUnit;
    d["thrustRatio"] = s.thrustRatio;
    d["velocityUnit"] = s.velocityUnit;
    d["timeUnit"] = s.timeUnit;
    return d;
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

// solve with the figures of the report: (code, failure, report as JSON text, Newton code,
// residual evaluations spent, also by a failed solve).
bp::tuple solveTransfer(const LtProblemDefinition& def, LtProblemContext_ ctx, bool verbose) {
    LtProblemSolution solution;
    SolveFigures figures;
    const int code = processSolving(def, ctx, solution, verbose, figures);
    const std::string json = code == 0 ? solutionReportJson(def, solution.scaling, solution, figures) : std::string();
    return bp::make_tuple(code, figures.failure, json, solution.res, figures.residualEvaluations);
}

// The trajectory of the context's unknowns at the solve's tolerance: (titles, rows, description).
bp::tuple trajectoryTable(const LtProblemDefinition& def, const LtProblemContext_& ctx) {
    PropagationSettings settings;
    settings.absoluteTolerance = kSolveTolerance;
    settings.relativeTolerance = kSolveTolerance;
    const TrajectoryTable table = propagateTrajectory(def, ctx, problemScaling(def), settings);
    bp::list titles;
    for (const std::string& title : table.titles) titles.append(title);
    bp::list rows;
    for (std::size_t k = 0; k < table.rows(); ++k) {
        bp::list row;
        for (std::size_t j = 0; j < table.columns(); ++j) row.append(table.at(k, j));
        rows.append(row);
    }
    return bp::make_tuple(titles, rows, table.description);
}

}  // namespace

void exposeDrivers() {
    bp::def("propagate", &propagate, "Propagate a minimum-time solution");
    bp::def("solve", &solve, "Solve the low-thrust average minimum-time optimal control problem");
    bp::def("solveTransfer", &solveTransfer,
            "solveTransfer(definition, context, verbose) -> (code, failure, report_json, newton_code, "
            "evaluations): solve, with the report's figures as JSON text (empty on failure), the reason of a "
            "failure and the residual evaluations spent (also by a failed solve)");
    bp::def("problemUnits", &unitsOf,
            "problemUnits(definition) -> dict: the units the library solves the problem in (lengthUnit [m] the "
            "target's semi-major axis, muUnit [m^3/s^2], massUnit [kg] the initial mass, thrustRatio, velocityUnit "
            "[m/s], timeUnit [s]); no check (figures that are not positive give units that are not)");
    bp::def("trajectoryTable", &trajectoryTable,
            "trajectoryTable(definition, context) -> (titles, rows, description): the trajectory of the "
            "context's unknowns in physical units, titles as name[unit]");
}

}  // namespace lowthrust
