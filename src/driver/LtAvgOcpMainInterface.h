#pragma once
// Mission drivers: propagation of a guess or a solution with its trajectory file, and the solution
// report.
#include <functional>
#include <string>

#include "driver/SolutionReport.h"
#include "dynamics/ProblemScaling.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "propagation/TrajectoryFile.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// Integrates the averaged state and costate equations over the normalised transfer variable from
// 0 to 1, starting from def.state0 with the unknowns of ctx, in the units of scaling. out (16
// doubles, or null) receives the last point with the semi-major axis in metres and the mass in
// kilograms, also after a failed propagation. Writes the trajectory file ctx.outputFilename when
// it is set and the propagation succeeded. Returns the propagator's result (1 at the end of the
// interval), or 0 when the propagation raised an exception.
int processPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                       const ProblemScaling& scaling);

// Integration tolerance (absolute and relative) of every propagation of a solve: the shooting
// function's and the re-propagation of the solution, so that its final state is the one whose
// residuals were solved.
constexpr double kSolveTolerance = 1e-9;

// How runPropagation integrates: PropagationSettings (problem/TransferRuns.h).

// processPropagation with settings. failure receives why the propagation failed (the exception's
// message) or why the trajectory file could not be written, and stays empty on success. Returns
// the propagator's result when the integration succeeded (positive), otherwise 0.
int runPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                   const ProblemScaling& scaling, const PropagationSettings& settings, std::string& failure);

// The trajectory of the unknowns in ctx in the representation ctx.outputFormat, with the costates
// when ctx.outputCostates, ctx.outputNbOfPoints points per revolution, as a table in physical
// units (propagation/TrajectoryFile.h); no file is written. Throws LtException when the
// propagation fails.
TrajectoryTable propagateTrajectory(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                    const ProblemScaling& scaling, const PropagationSettings& settings);
// The same for a minimum-propellant solution (driver/PropellantTransfer.h): its eight unknowns u
// (the costate of time in u.timeCostate) flown with the throttled equations of the smoothing.
TrajectoryTable propagatePropellantTrajectory(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                              const Unknowns& u, double smoothing, const ProblemScaling& scaling,
                                              const PropagationSettings& settings);

// Writes the solution report (SolutionReport.h, with no solve figures) to ctx.reportFilename.
// Returns 0 on success, -1 when the file cannot be opened or written.
int printSolutionFile(const LtProblemContext& ctx, const LtProblemDefinition& def, const ProblemScaling& scaling,
                      const LtProblemSolution& solution);

// Name of a terminal constraint type as printed in the report; "N/A" for an unknown value.
std::string getTerminalConstraintString(TerminalConstraintType type);

// Random source of the multi-start: one per processSolving call, so every call draws the same
// sequence. Minimal-standard linear congruential engine (16807, modulus 2^31 - 1, seed 1), a
// uniform variate in [0, 1) from two engine values, and standard normal variates by Marsaglia's
// polar method with one value kept for the next draw.
class MultiStartRandomSource {
public:
    // Next engine value s <- 16807 s mod 2147483647.
    unsigned long nextEngineValue();
    // ((e1 - 1) + (e2 - 1) * 2147483646) / 2147483646^2, below 1.
    double uniform();
    // Standard normal variate (mean 0, standard deviation 1).
    double normal();

private:
    unsigned long state_ = 1;
    bool hasSaved_ = false;
    double saved_ = 0.0;
};

// Box bounds of the unknowns: the six costates in [-1, 1], theta through a duration in seconds at
// the target's mean motion, from 1e-6 to the time that burns the whole initial mass at full thrust
// times (a_f / a_low)^1.5, a_low the lowest semi-major axis a transfer can fly through
// (lowestSemiMajorAxis): the longest longitude any transfer between the two orbits can sweep.
void computeBounds(const LtProblemDefinition& def, double* lower, double* upper);
// The body's radius (a lower semi-major axis puts the pericentre inside the body); without a body,
// the lower pericentre radius of the start and the target [m].
double lowestSemiMajorAxis(const LtProblemDefinition& def);
// x (7 values) <- the context's guess; theta comes from initguess_duration.
void copyInitialGuess(const LtProblemContext& ctx, double* x);
// The context's guess and initguess_duration <- x (7 values).
void copySolution(LtProblemContext& ctx, const double* x);

// One Newton attempt from the unknowns x (7 values, overwritten with the result); returns the
// solver's error code and may throw.
using MultiStartAttempt = std::function<int(double* x)>;

// The attempt loop of processSolving: runs attempt on x, and while it fails and ctx allows a
// multi-start with more than one attempt, replaces x with a random guess and tries again. An
// exception counts as an attempt that keeps the previous code (1 before any). Sets solution.res
// to the last code; true when that code is 0 or 4.
bool runSolveAttempts(const LtProblemContext& ctx, bool verbose, double* x, const MultiStartAttempt& attempt,
                      LtProblemSolution& solution);
// The same with the multi-start settings given (a solve request's multiStart and maxAttempts).
bool runSolveAttempts(bool allowMultiStart, int maxAttempts, bool verbose, double* x, const MultiStartAttempt& attempt,
                      LtProblemSolution& solution);

// Solves the minimum-time transfer of def from the guess in ctx, retrying from random guesses when
// ctx allows a multi-start, then propagates the solution once more at the solve's tolerances for
// the final state and writes the trajectory file and the report that ctx names. Returns 0 with
// solution filled and ctx's guess replaced by the solution, or -1 with only solution.res set (the
// last Newton code) when no attempt was accepted, the re-propagation failed or a file could not be
// written; the reason is then also sent to the diagnostics channel. An unknown constraint type,
// and a mu, thrust, exhaust velocity or target semi-major axis that is not positive, throw
// LtException before anything is built.
int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose);
// The same, with the figures of the solve; figures.failure says why it returned -1.
int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose,
                   SolveFigures& figures);

// What the unknowns in ctx are: GuessKind (problem/TransferRuns.h).
int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose,
                   SolveFigures& figures, GuessKind kind);

// The solve of a working problem from request.guess: what processSolving does, the context left
// out (processSolving turns its context into the request and the result back into the context).
// Throws as processSolving does (the figures are validated by TransferProblem::from).
SolveResult solveProblem(const TransferProblem& problem, const SolveRequest& request);

// The propagation of request.unknowns in the problem's units: what runPropagation does, with the
// problem's units.
PropagateResult propagateProblem(const TransferProblem& problem, const PropagateRequest& request);

// Runs the modes selected in ctx: a solve (optimisationMode), then a propagation (simulationMode)
// of the guess held in ctx, which is the solution when both are set and the solve succeeded.
void process(const LtProblemDefinition& def, LtProblemContext& ctx, bool verbose);

}  // namespace lowthrust
