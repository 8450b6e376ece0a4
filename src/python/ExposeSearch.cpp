// search and searchTransfer: the solve without a guess, with its options and report.
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <boost/python.hpp>

#include "core/Interrupt.h"
#include "core/LtException.h"
#include "driver/SolutionReport.h"
#include "driver/TransferSearch.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Releases the GIL for the lifetime of the object.
class GilRelease {
public:
    GilRelease() : state_(PyEval_SaveThread()) {}
    ~GilRelease() { PyEval_RestoreThread(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// Runs while the workers of the search compute and the GIL is free: takes it back for a moment so
// that Python's signal handlers run, and turns a KeyboardInterrupt into the library's stop request.
bool pythonSignalsAskToStop() {
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool stop = PyErr_CheckSignals() != 0;
    if (stop) {
        PyErr_Clear();
        requestInterrupt();
    }
    PyGILState_Release(state);
    return stop;
}

bp::list extremalList(const SearchReport& report) {
    bp::list out;
    for (const Extremal& e : report.extremals) out.append(e);
    return out;
}

bp::list unknownsOf(const Extremal& e) {
    bp::list out;
    for (double v : e.unknowns) out.append(v);
    return out;
}

// processSearch with the interpreter released and Ctrl-C watched.
int runSearch(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose,
              SearchOptions& options, SearchReport& report) {
    options.checkpoint = &pythonSignalsAskToStop;
    const GilRelease release;
    return processSearch(def, ctx, solution, options, report, verbose);
}

// The context is a copy, as for solve: the caller's context keeps its (absent) guess.
bp::tuple search(const LtProblemDefinition& def, LtProblemContext_ ctx, LtProblemSolution& solution, bool verbose,
                 SearchOptions options) {
    SearchReport report;
    const int result = runSearch(def, ctx, solution, verbose, options, report);
    return bp::make_tuple(result, report);
}

// search with the figures of the report, as solveTransfer gives them: (result, SearchReport, report
// as JSON text (empty unless result is 0), Newton code). The convergence figures are the final
// solve's residual norm, iterations and terminal miss, and the search's residual evaluations, starts
// and wall time.
// The report file the context names is written from the same figures as the JSON (the XML text is
// the tuple's fifth entry).
bp::tuple searchTransfer(const LtProblemDefinition& def, LtProblemContext_ ctx, bool verbose, SearchOptions options) {
    LtProblemSolution solution;
    SearchReport report;
    const std::string reportFile = ctx.reportFilename;
    ctx.reportFilename.clear();
    const int result = runSearch(def, ctx, solution, verbose, options, report);
    std::string json, xml;
    if (result == 0) {
        SolveFigures figures = report.solve;
        figures.residualEvaluations = static_cast<int>(report.evaluations);
        figures.attempts = report.startsRun;
        figures.wallTime = report.seconds;
        figures.shadowDays = report.shadowDays;
        figures.eclipseRevolutions = report.eclipseRevolutions;
        json = solutionReportJson(def, solution.scaling, solution, figures);
        xml = solutionReportXml(def, solution.scaling, solution, figures);
        if (!reportFile.empty() && !writeTextFile(reportFile, xml)) {
            const int error = errno;
            throw LtException::reported("cannot write the report " + reportFile + ": " + std::strerror(error));
        }
    }
    return bp::make_tuple(result, report, json, solution.res, xml);
}

bool hasGuessOf(const LtProblemContext_& ctx) { return hasGuess(ctx); }

std::string solveFailure(const SearchReport& report) { return report.solve.failure; }

}  // namespace

void exposeSearch() {
    bp::class_<SearchOptions>("SearchOptions", "Options of the search without a guess")
        .def_readwrite("starts", &SearchOptions::starts, "start budget")
        .def_readwrite("timeLimit", &SearchOptions::timeLimit, "wall time budget [s]; 0: none")
        .def_readwrite("jobs", &SearchOptions::jobs, "worker threads; 0: one per core")
        .def_readwrite("seed", &SearchOptions::seed, "seed of the design of starts")
        .def_readwrite("minStarts", &SearchOptions::minStarts, "starts read before the early stop may end the search")
        .def_readwrite("stallConverged", &SearchOptions::stallConverged,
                       "early stop after this many converged starts in a row found only known extremals")
        .def_readwrite("probeStarts", &SearchOptions::probeStarts,
                       "with J2 and nothing converged after this many starts: J2 continuation")
        .def_readwrite("stepBudget", &SearchOptions::stepBudget, "integration steps of one propagation")
        .def_readwrite("maxIterations", &SearchOptions::maxIterations, "Newton iterations of one start")
        .def_readwrite("continuation", &SearchOptions::continuation, "try the continuation routes")
        .def_readwrite("jacobian", &SearchOptions::jacobian, "the Jacobian of every Newton attempt");
    bp::class_<Extremal>("Extremal", "A distinct converged extremal of a search", bp::no_init)
        .add_property("unknowns", &unknownsOf)
        .def_readonly("days", &Extremal::days)
        .def_readonly("start", &Extremal::start)
        .def_readonly("hits", &Extremal::hits)
        .def_readonly("route", &Extremal::route);
    bp::class_<SearchReport>("SearchReport", "What a search did and found", bp::no_init)
        .def_readonly("startsRun", &SearchReport::startsRun)
        .def_readonly("converged", &SearchReport::converged)
        .def_readonly("evaluations", &SearchReport::evaluations)
        .add_property("extremals", &extremalList)
        .def_readonly("route", &SearchReport::route)
        .def_readonly("stoppedEarly", &SearchReport::stoppedEarly)
        .def_readonly("timedOut", &SearchReport::timedOut)
        .def_readonly("interrupted", &SearchReport::interrupted)
        .def_readonly("seconds", &SearchReport::seconds)
        .def_readonly("jobs", &SearchReport::jobs)
        .add_property("failure", &solveFailure,
                      "why the final solve of the shortest extremal failed ('' when it "
                      "did not)");
    bp::def("search", &search,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution"), bp::arg("verbose"),
             bp::arg("options") = SearchOptions()),
            "Solve without a guess: (result, SearchReport); result 0 with the solution record filled by the "
            "shortest extremal found, -1 when none was found. Ctrl-C raises KeyboardInterrupt");
    bp::def("searchTransfer", &searchTransfer,
            (bp::arg("definition"), bp::arg("context"), bp::arg("verbose"), bp::arg("options") = SearchOptions()),
            "searchTransfer(definition, context, verbose, options) -> (result, SearchReport, report_json, "
            "newton_code): search, with the report's figures of the transfer found as JSON text (the keys of "
            "solveTransfer's; empty when none was found). Its convergence figures are the search's: residual "
            "evaluations and starts (attempts) of the whole search and its wall time; residual_norm is null and "
            "iterations 0. Ctrl-C raises KeyboardInterrupt");
    bp::def("hasGuess", &hasGuessOf, "True when the context holds a guess (a positive transfer length)");
}

}  // namespace lowthrust
