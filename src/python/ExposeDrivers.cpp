// solve and propagate.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/PropellantTransfer.h"
#include "driver/SolutionReport.h"
#include "problem/ProblemUnits.h"
#include "problem/TransferProblem.h"
#include "problem/Unknowns.h"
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

// A table as (titles, rows, description), the rows as lists of floats.
bp::tuple tableTuple(const TrajectoryTable& table) {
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

// The trajectory of the context's unknowns at the solve's tolerance: (titles, rows, description).
bp::tuple trajectoryTable(const LtProblemDefinition& def, const LtProblemContext_& ctx) {
    PropagationSettings settings;
    settings.absoluteTolerance = kSolveTolerance;
    settings.relativeTolerance = kSolveTolerance;
    return tableTuple(propagateTrajectory(def, ctx, problemScaling(def), settings));
}

Unknowns unknownsFrom(const bp::object& values, std::size_t count, const char* what) {
    if (bp::len(values) != static_cast<long>(count))
        throw LtException::reported(std::string(what) + ": " + std::to_string(count) + " unknowns expected");
    double x[8] = {};
    for (std::size_t k = 0; k < count; ++k) x[k] = bp::extract<double>(values[k]);
    Unknowns u = Unknowns::fromArray(x);
    if (count == 8) u.timeCostate = x[7];
    return u;
}

// The minimum-propellant transfer of durationDays from the solved minimum-time unknowns (7 values,
// minimumTimeDays their transfer time), warm-started from a solved propellant extremal (8 values)
// at warmDays when warm is not None: a dict of the outcome ("solved", "too short", "not
// converged"), the failure, the eight unknowns and the figures.
bp::dict solvePropellantTransfer(const LtProblemDefinition& def, const bp::object& minimumTime, double minimumTimeDays,
                                 double durationDays, const bp::object& warm, double warmDays, bool verbose) {
    PropellantRequest request;
    request.durationDays = durationDays;
    request.minimumTime = unknownsFrom(minimumTime, 7, "solvePropellant");
    request.minimumTimeDays = minimumTimeDays;
    if (!warm.is_none()) {
        request.warm = true;
        request.warmStart = unknownsFrom(warm, 8, "solvePropellant");
        request.warmDays = warmDays;
    }
    request.verbose = verbose;
    const PropellantResult r = solvePropellant(TransferProblem::from(def), request);
    bp::dict d;
    d["outcome"] = r.outcome == PropellantOutcome::Solved     ? "solved"
                   : r.outcome == PropellantOutcome::TooShort ? "too short"
                                                              : "not converged";
    d["failure"] = r.failure;
    bp::list unknowns;
    double x[7];
    r.unknowns.toArray(x);
    for (double v : x) unknowns.append(v);
    unknowns.append(r.unknowns.timeCostate);
    d["unknowns"] = unknowns;
    const PropellantFigures& f = r.figures;
    d["duration_days"] = f.durationDays;
    d["propellant_kg"] = f.propellantKg;
    d["final_mass_kg"] = f.finalMassKg;
    d["thrust_days"] = f.thrustDays;
    d["coast_days"] = f.coastDays;
    d["duty_cycle"] = f.dutyCycle;
    d["minimum_time_days"] = f.minimumTimeDays;
    d["smoothing"] = f.smoothing;
    d["steps"] = f.steps;
    d["evaluations"] = f.evaluations;
    d["residual_norm"] = f.residualNorm;
    d["wall_time"] = f.wallTime;
    if (f.hasMiss) {
        // The names of the solve's JSON (convergence.terminal_miss).
        bp::dict miss;
        miss["sma_m"] = f.miss.aMetres;
        if (f.miss.hasE) miss["ecc"] = f.miss.e;
        if (f.miss.hasPlane) miss["plane_deg"] = f.miss.planeDeg;
        if (f.miss.hasAop) miss["aop_deg"] = f.miss.aopDeg;
        d["terminal_miss"] = miss;
    }
    return d;
}

// The trajectory of a minimum-propellant solution: (titles, rows, description) as trajectoryTable.
bp::tuple propellantTrajectoryTable(const LtProblemDefinition& def, const LtProblemContext_& ctx,
                                    const bp::object& unknowns, double smoothing) {
    PropagationSettings settings;
    settings.absoluteTolerance = kSolveTolerance;
    settings.relativeTolerance = kSolveTolerance;
    return tableTuple(propagatePropellantTrajectory(def, ctx, unknownsFrom(unknowns, 8, "propellantTrajectoryTable"),
                                                    smoothing, problemScaling(def), settings));
}

}  // namespace

void exposeDrivers() {
    bp::def("solvePropellant", &solvePropellantTransfer,
            (bp::arg("definition"), bp::arg("minimum_time"), bp::arg("minimum_time_days"), bp::arg("duration_days"),
             bp::arg("warm") = bp::object(), bp::arg("warm_days") = 0.0, bp::arg("verbose") = false),
            "solvePropellant(definition, minimum_time, minimum_time_days, duration_days, warm=None, warm_days=0, "
            "verbose=False) -> dict: the minimum-propellant transfer of the duration, continued from the solved "
            "minimum-time unknowns (7 values) or warm-started from a propellant extremal (8 values: the costate "
            "of time last); outcome 'solved', 'too short' (failure: 'no transfer in 90 days: the minimum time is "
            "103.1 days') or 'not converged', the unknowns and the figures");
    bp::def("propellantTrajectoryTable", &propellantTrajectoryTable,
            "propellantTrajectoryTable(definition, context, unknowns, smoothing) -> (titles, rows, description): "
            "the trajectory of a minimum-propellant solution (8 unknowns) in the context's format");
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
