// solveTransferCost: the solve of solveTransfer with what it cost, a failed solve included.
#include <string>

#include <boost/python.hpp>

#include "driver/LtAvgOcpMainInterface.h"
#include "driver/LtProblemRecords.h"
#include "driver/SolutionReport.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// The context is a copy, as for solveTransfer: the caller's context keeps its initial guess.
bp::tuple solveTransferCost(const LtProblemDefinition& def, LtProblemContext_ ctx, bool verbose) {
    LtProblemSolution solution;
    SolveFigures figures;
    const int code = processSolving(def, ctx, solution, verbose, figures);
    const std::string json = code == 0 ? solutionReportJson(def, solution.scaling, solution, figures) : std::string();
    return bp::make_tuple(code, figures.failure, json, solution.res, figures.residualEvaluations, figures.attempts);
}

}  // namespace

void exposeSweep() {
    bp::def("solveTransferCost", &solveTransferCost,
            "solveTransferCost(definition, context, verbose) -> (code, failure, report_json, newton_code, "
            "residual_evaluations, attempts): solveTransfer with the residual evaluations (Jacobians included) and "
            "Newton attempts it spent, also when it failed");
}

}  // namespace lowthrust
