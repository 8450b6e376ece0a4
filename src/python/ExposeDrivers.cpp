// solve and propagate.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/CoastRun.h"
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
// residual evaluations spent, also by a failed solve, the report as XML text).
bp::tuple solveTransfer(const LtProblemDefinition& def, LtProblemContext_ ctx, bool verbose) {
    LtProblemSolution solution;
    SolveFigures figures;
    const int code = processSolving(def, ctx, solution, verbose, figures);
    std::string json, xml;
    if (code == 0) {
        json = solutionReportJson(def, solution.scaling, solution, figures);
        xml = solutionReportXml(def, solution.scaling, solution, figures);
    }
    return bp::make_tuple(code, figures.failure, json, solution.res, figures.residualEvaluations, xml);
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
                                 double durationDays, const bp::object& warm, double warmDays, bool verbose,
                                 double minimumTimePropellantKg, const bp::object& jacobian) {
    PropellantRequest request;
    if (!jacobian.is_none()) request.jacobian = bp::extract<JacobianMethod>(jacobian);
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
    d["revolutions"] = f.revolutions;
    if (r.solved()) {
        // The library's report of the transfer, its XML and its JSON from the same figures.
        const ProblemScaling scaling = problemUnits(def);
        d["report_xml"] = propellantReportXml(def, scaling, r, minimumTimePropellantKg);
        d["report_json"] = propellantReportJson(def, scaling, r, minimumTimePropellantKg);
    }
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

// Writes the trajectory of unknowns (7: a minimum-time solution; 8: a minimum-propellant one, flown
// with smoothing) to path in the context's layout, at the solve's tolerance: the file a solve of the
// context writes. Raises LtException when the propagation or the file fails.
void writeTrajectory(const LtProblemDefinition& def, const LtProblemContext_& ctx, const bp::object& unknowns,
                     double smoothing, const std::string& path) {
    PropagationSettings settings;
    settings.absoluteTolerance = kSolveTolerance;
    settings.relativeTolerance = kSolveTolerance;
    const ProblemScaling scaling = problemScaling(def);
    TrajectoryTable table;
    if (bp::len(unknowns) == 8) {
        table = propagatePropellantTrajectory(def, ctx, unknownsFrom(unknowns, 8, "writeTrajectory"), smoothing,
                                              scaling, settings);
    } else {
        LtProblemContext solved = ctx;
        unknownsFrom(unknowns, 7, "writeTrajectory").storeIn(solved);
        table = propagateTrajectory(def, solved, scaling, settings);
    }
    if (!writeTrajectoryFile(path.c_str(), table)) {
        const int error = errno;
        throw LtException::reported("cannot write the trajectory file " + path + ": " + std::strerror(error));
    }
}

// The coast of the start orbit with the thrust off: (ok, failure, titles, rows, description), the
// file written at path (not empty) when it completed.
bp::tuple coast(const LtProblemDefinition& def, double days, bool osculating, double rowDays, const std::string& path) {
    CoastRequest request;
    request.days = days;
    request.osculating = osculating;
    request.rowDays = rowDays;
    const CoastResult r = coastProblem(TransferProblem::from(def), request);
    if (r.ok && !path.empty() && !writeTrajectoryFile(path.c_str(), r.table)) {
        const int error = errno;
        throw LtException::reported("cannot write the trajectory file " + path + ": " + std::strerror(error));
    }
    const bp::tuple table = tableTuple(r.table);
    return bp::make_tuple(r.ok, r.failure, table[0], table[1], table[2]);
}

}  // namespace

void exposeDrivers() {
    bp::def("coast", &coast,
            (bp::arg("definition"), bp::arg("days"), bp::arg("osculating") = false, bp::arg("row_days") = 0.0,
             bp::arg("path") = std::string()),
            "coast(definition, days, osculating=False, row_days=0, path='') -> (ok, failure, titles, rows, "
            "description): the start orbit flown with the thrust off under the problem's forces (J2, the Moon, "
            "the Sun, the drag), averaged or osculating, rows every row_days (0: a day averaged, a revolution "
            "osculating) as a trajectory file's (time, equinoctial elements, mass), written to path when given; "
            "failure names the day the perigee sank below 100 km");
    bp::def("solvePropellant", &solvePropellantTransfer,
            (bp::arg("definition"), bp::arg("minimum_time"), bp::arg("minimum_time_days"), bp::arg("duration_days"),
             bp::arg("warm") = bp::object(), bp::arg("warm_days") = 0.0, bp::arg("verbose") = false,
             bp::arg("minimum_time_propellant_kg") = 0.0, bp::arg("jacobian") = bp::object()),
            "solvePropellant(definition, minimum_time, minimum_time_days, duration_days, warm=None, warm_days=0, "
            "verbose=False) -> dict: the minimum-propellant transfer of the duration, continued from the solved "
            "minimum-time unknowns (7 values) or warm-started from a propellant extremal (8 values: the costate "
            "of time last); outcome 'solved', 'too short' (failure: 'no transfer in 90 days: the minimum time is "
            "103.1 days') or 'not converged', the unknowns and the figures; when solved, the library's report as "
            "report_xml and report_json (minimum_time_propellant_kg: what the minimum-time transfer burns; jacobian: a "
            "JacobianMethod, None for the request's default, forward differences)");
    bp::def("writeTrajectory", &writeTrajectory,
            (bp::arg("definition"), bp::arg("context"), bp::arg("unknowns"), bp::arg("smoothing"), bp::arg("path")),
            "writeTrajectory(definition, context, unknowns, smoothing, path): the trajectory file of a solution (7 "
            "unknowns: minimum time; 8: minimum propellant flown with the smoothing) in the context's layout, the "
            "one a solve writes; raises RuntimeError when it cannot be written");
    bp::def("propellantTrajectoryTable", &propellantTrajectoryTable,
            "propellantTrajectoryTable(definition, context, unknowns, smoothing) -> (titles, rows, description): "
            "the trajectory of a minimum-propellant solution (8 unknowns) in the context's format");
    bp::def("propagate", &propagate, "Propagate a minimum-time solution");
    bp::def("solve", &solve, "Solve the low-thrust average minimum-time optimal control problem");
    bp::def("solveTransfer", &solveTransfer,
            "solveTransfer(definition, context, verbose) -> (code, failure, report_json, newton_code, "
            "evaluations, report_xml): solve, with the report's figures as JSON text (empty on failure), the "
            "reason of a failure, the residual evaluations spent (also by a failed solve) and the report as XML");
    bp::def("problemUnits", &unitsOf,
            "problemUnits(definition) -> dict: the units the library solves the problem in (lengthUnit [m] the "
            "target's semi-major axis, muUnit [m^3/s^2], massUnit [kg] the initial mass, thrustRatio, velocityUnit "
            "[m/s], timeUnit [s]); no check (figures that are not positive give units that are not)");
    bp::def("trajectoryTable", &trajectoryTable,
            "trajectoryTable(definition, context) -> (titles, rows, description): the trajectory of the "
            "context's unknowns in physical units, titles as name[unit]");
}

}  // namespace lowthrust
