#pragma once
// What each run of a transfer takes and gives back: a request (the unknowns, the settings, the files)
// and a result (an outcome and the figures) for a solve, a propagation, a search and a verification
// flight. The drivers take a TransferProblem and a request and return a result; the records'
// context (input and output at once) stays at the boundary, where the record entry points turn it
// into a request and the result back into it.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dynamics/ObjectiveType.h"
#include "problem/Objective.h"
#include "problem/TerminalMiss.h"
#include "problem/Unknowns.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// ---------------------------------------------------------------------------------------------
// Solve and propagation

// The files a run writes and how (empty names: none).
struct OutputRequest {
    std::string trajectoryFile;                  // trajectory file
    DYNAMICALMODEL_TYPE format = D_EQUINOCTIAL;  // element set of the trajectory file
    bool costates = true;                        // the trajectory file includes the costates
    int pointsPerOrbit = 100;                    // trajectory points per orbit
    std::string reportFile;                      // solution report (a solve only)

    static OutputRequest fromContext(const LtProblemContext& ctx);
};

// What the unknowns of a solve are: a guess (tried as given, then moved into the costates' box when
// it fails outside it), or a converged extremal, solved once more as given and never moved.
enum class GuessKind { Guess, Extremal };

// The Jacobian of the shooting residuals each Newton iteration takes: integrated (the start vector
// and moved copies of it propagated on one step sequence, differentiated by central differences:
// shooting/AveragedProblemNlp.h, docs/derivatives.md), or forward differences of the residuals,
// each propagated with its own steps. With the shadow, the search and the minimum-propellant
// continuation take the forward differences whatever the setting; the minimum-propellant request
// takes them by default.
enum class JacobianMethod { Integrated, Difference };

struct SolveRequest {
    Unknowns guess;
    GuessKind kind = GuessKind::Guess;
    bool multiStart = false;          // retry from random guesses
    int maxAttempts = 0;              // upper bound on attempts of a multi-start
    double relativeTolerance = 1e-8;  // of the Newton solver
    int maxIterations = 100;          // of the Newton solver
    int monitorLevel = 0;             // print level of the Newton monitor
    JacobianMethod jacobian = JacobianMethod::Integrated;
    TerminalTolerance terminal;  // how close to the target a solution must end
    OutputRequest output;
    bool verbose = false;  // the progress lines and the summary

    // The context's unknowns (theta from initguess_duration), solver settings and files.
    static SolveRequest fromContext(const LtProblemContext& ctx, bool verbose, GuessKind kind = GuessKind::Guess);
};

// How the accepted Newton attempt ended and what it cost.
struct SolveFigures {
    double residualNorm = 0.0;    // Euclidean norm of the shooting residuals at the solution (scaled)
    int iterations = 0;           // Newton iterations of the accepted attempt
    int residualEvaluations = 0;  // shooting-function evaluations of every attempt (difference Jacobians included)
    int jacobians = 0;            // integrated Jacobians of every attempt (JacobianMethod::Integrated)
    int attempts = 0;             // Newton attempts (more than 1 after a multi-start)
    double wallTime = 0.0;        // [s] of the whole solve, re-propagation and files included
    std::string failure;          // why the solve failed; empty on success
    // With an eclipse model (driver/LtAvgOcpMainInterface.cpp, shadowFigures): the time coasting in
    // the shadow and the revolutions that meet it.
    double shadowDays = 0.0;
    int eclipseRevolutions = 0;
    // The re-propagated final orbit against the target (set once the solution is propagated, also
    // when the miss is what failed it).
    bool hasMiss = false;
    TerminalMiss miss;
};

enum class SolveOutcome {
    Solved,        // an accepted Newton point, propagated, the files written
    NotConverged,  // no attempt was accepted, or the accepted point misses the target (figures.miss)
    Failed,        // accepted, but the re-propagation or a file failed (figures.failure says why)
};

struct SolveResult {
    SolveOutcome outcome = SolveOutcome::NotConverged;
    int newtonCode = 1;          // the last Newton attempt's code
    Unknowns unknowns;           // the solution (Solved only)
    LtProblemSolution solution;  // its figures in the record's form (Solved only)
    SolveFigures figures;        // convergence figures, and the failure's reason
    bool solved() const { return outcome == SolveOutcome::Solved; }
};

// How a propagation integrates: the integrator's tolerances and step limit (the propagator's own
// when not positive).
struct PropagationSettings {
    double absoluteTolerance = 0.0;
    double relativeTolerance = 0.0;
    long maxSteps = 0;
};

struct PropagateRequest {
    Unknowns unknowns;  // with a propellant objective, timeCostate is the eighth unknown
    PropagationSettings settings;
    // The equations flown: the minimum-time ones, or the throttled minimum-propellant ones with the
    // objective's smoothing.
    Objective objective;
    OutputRequest output;  // the trajectory file (the report is not used)
    bool verbose = false;

    static PropagateRequest fromContext(const LtProblemContext& ctx, bool verbose);
};

enum class PropagateOutcome {
    Completed,   // the integration reached the end of the transfer
    Stopped,     // the integrator stopped short (code not above 0)
    Failed,      // the propagation raised an exception
    FileFailed,  // completed, but the trajectory file could not be written
};

struct PropagateResult {
    PropagateOutcome outcome = PropagateOutcome::Failed;
    int code = 0;  // the propagator's result (1 at the end), 0 after an exception
    // The last point, a [m] and mass [kg] (also after a failure); lambda_t (entry 16) only with eclipses.
    std::array<double, kStartVectorSize> last{};
    std::string failure;  // why it failed; empty otherwise
};

// ---------------------------------------------------------------------------------------------
// Search

struct SearchOptions {
    int starts = 48;                 // start budget of the direct search (and of a J2-free search)
    double timeLimit = 0.0;          // wall time budget [s]; 0 or less: none
    int jobs = 0;                    // worker threads; 0 or less: one per core
    unsigned long seed = 1;          // seed of the design of starts
    int minStarts = 12;              // starts read before the early stop may end the search
    int stallConverged = 6;          // early stop: this many converged starts in a row (in start
                                     // order) found only known extremals
    int probeStarts = 12;            // with J2 and nothing converged after this many: continuation
    unsigned stepBudget = 5000;      // integration steps of one propagation inside the search
    int maxIterations = 25;          // Newton iterations of one start (0: evaluate its residuals only)
    bool continuation = true;        // try the continuation routes (J2, target)
    bool targetContinuation = true;  // the target route (when direct starts and J2 find nothing)
    bool lastResort = true;          // when every route failed: as many starts again, longer attempts
    JacobianMethod jacobian = JacobianMethod::Integrated;  // of every Newton attempt
    // Called on the calling thread about every 50 ms while the workers run (and nowhere else);
    // returning true stops the search as interrupted. May be empty. The process-wide interrupt
    // flag (core/Interrupt.h) is also watched: it stops the search, which then throws Interrupted.
    std::function<bool()> checkpoint;
};

// One distinct converged extremal.
struct Extremal {
    std::array<double, 7> unknowns{};  // six costates and theta (scaled units)
    double days = 0.0;                 // transfer time
    int start = -1;                    // first start (in start order) that found it
    int hits = 0;                      // starts that converged to it
    std::string route;                 // "direct", "J2 continuation"
};

struct SearchReport {
    int startsRun = 0;                // starts read, in start order, over all phases
    int converged = 0;                // of which converged
    long evaluations = 0;             // residual evaluations of the starts read (cancelled ones excluded)
    std::vector<Extremal> extremals;  // distinct extremals, shortest first
    std::string route;                // route of the returned extremal ("" when none)
    bool stoppedEarly = false;        // the early stop ended the search
    bool timedOut = false;            // the time limit ended it
    bool interrupted = false;         // the checkpoint asked to stop
    double seconds = 0.0;             // wall time of the search
    int jobs = 0;                     // worker threads used
    // The eclipse figures of the final solve (SolveFigures' shadowDays and eclipseRevolutions).
    double shadowDays = 0.0;
    int eclipseRevolutions = 0;
    // The final solve's figures (its residual norm, iterations and terminal miss; its failure when
    // it failed).
    SolveFigures solve;
};

struct SearchRequest {
    SearchOptions options;
    SolveRequest polish;  // the solve of the shortest extremal (its guess and kind are the search's)
    bool verbose = false;
};

enum class SearchOutcome {
    Solved,       // an extremal found and solved once more
    NotFound,     // no extremal
    Failed,       // found, but its solve failed
    Interrupted,  // the checkpoint stopped it
};

struct SearchResult {
    SearchOutcome outcome = SearchOutcome::NotFound;
    SearchReport report;
    SolveResult solve;  // of the shortest extremal
};

// ---------------------------------------------------------------------------------------------
// Minimum propellant over a fixed duration (driver/PropellantTransfer.h, solvePropellant)

struct PropellantRequest {
    double durationDays = 0.0;     // the transfer's duration
    Unknowns minimumTime;          // the solved minimum-time unknowns (timeCostate -1)
    double minimumTimeDays = 0.0;  // their transfer time
    // A warm start: a solved bang-bang extremal of the same problem (timeCostate set) at
    // warmDays; the continuation then runs in the duration from it, at the bang-bang throttle,
    // and falls back to the path from the minimum-time extremal when that fails.
    bool warm = false;
    Unknowns warmStart;
    double warmDays = 0.0;
    double startSmoothing = 1.0;      // epsilon of the continuation's start
    double relativeTolerance = 1e-8;  // of each Newton solve
    int maxIterations = 40;           // of each Newton solve
    // Of each Newton solve. Forward differences by default: along the throttle's switches the
    // integrated Jacobian's copies need many short steps (docs/performance.md, Derivatives).
    JacobianMethod jacobian = JacobianMethod::Difference;
    bool verbose = false;        // a line per continuation step
    TerminalTolerance terminal;  // how close to the target the transfer must end
};

struct PropellantFigures {
    double durationDays = 0.0;  // the transfer time (the request's duration)
    double propellantKg = 0.0;  // burnt
    double finalMassKg = 0.0;
    double thrustDays = 0.0;  // time thrusting (full-thrust equivalent: the propellant over the mass flow)
    double coastDays = 0.0;   // durationDays - thrustDays
    double dutyCycle = 0.0;   // thrustDays / durationDays
    double minimumTimeDays = 0.0;
    // The propellant a day of duration saves at the minimum time, ṁ (1 / min Psi - 1) with ṁ the full
    // mass flow and Psi the minimum-time extremal's switching function, of time-mean 1: the slope of
    // the trade curve where its first coast arc is born (docs/min-propellant.md) [kg/day].
    double minimumTimeSlope = 0.0;
    double smoothing = 0.0;     // epsilon of the solution (0: bang-bang; the last smoothed one when the
                                // bang-bang step did not converge, its propellant within epsilon ln2 C s_f)
    int steps = 0;              // continuation steps solved
    long evaluations = 0;       // residual evaluations of every Newton solve
    double residualNorm = 0.0;  // of the final solve
    double wallTime = 0.0;      // [s]
    bool hasMiss = false;       // the final orbit against the target (set with the final figures)
    TerminalMiss miss;
    // The final state as a solve's record gives it: a [m], ex, ey, hx, hy, the scaled longitude, the
    // mass [kg]; and the revolutions swept.
    std::array<double, 7> finalState{};
    double revolutions = 0.0;
};

enum class PropellantOutcome {
    Solved,        // a bang-bang extremal of the duration (or the minimum-time one at its own duration)
    TooShort,      // the duration is below the minimum time
    NotConverged,  // a continuation step failed, or its end misses the target (failure says which and where)
};

struct PropellantResult {
    PropellantOutcome outcome = PropellantOutcome::NotConverged;
    Unknowns unknowns;  // the solution (timeCostate its costate of time)
    PropellantFigures figures;
    std::string failure;  // one line; empty when solved
    bool solved() const { return outcome == PropellantOutcome::Solved; }
};

// ---------------------------------------------------------------------------------------------
// Verification flight

enum class FlightMode { Averaged = 0, Indirect = 1 };

// Nodes of the trapezoidal rule of the resolved averaged equations (quadratureMiss).
constexpr int kResolvedNodes = 128;

struct FlightSettings {
    double tolerance = 1e-10;      // absolute and relative tolerance of the flight's DOPRI5
    int pointsPerRevolution = 20;  // rows of the flown trajectory per revolution
    int meanPoints = 200;          // revolutions sampled for the mean elements along the transfer
    long maxSteps = 100000000;     // steps of the flight
    long maxRows = 1000000;        // rows of the flown trajectory; more is refused before flying
    // 0: the flight is steered by, and compared with, the solved averaged solution (the 24-node
    // averaged equations). N > 0: by the same unknowns propagated with the averaged equations
    // taken by an N-node trapezoidal rule, which have no quadrature error to speak of; the miss is
    // then the averaging error alone.
    int resolvedNodes = 0;
};

// Differences flown minus reference. a in km and relative to the reference; e and i (degrees) as
// differences of the eccentricity and the inclination; the node and the argument of pericenter
// (degrees, in (-180, 180]) only where hasRaan / hasAop.
struct OrbitMiss {
    double aKm = 0.0;
    double aRelative = 0.0;
    double e = 0.0;
    double iDeg = 0.0;
    bool hasRaan = false;
    double raanDeg = 0.0;
    bool hasAop = false;
    double aopDeg = 0.0;
};

// One row of the flown trajectory: time [days], the osculating (a [m], ex, ey, hx, hy, L [rad],
// m [kg]) and the averaged solution's state at that time (its L is the longitude swept, rad).
struct FlightRow {
    double days = 0.0;
    double osculating[7] = {};
    double averaged[7] = {};
};

// The mean elements over one revolution centred at `days` and the averaged solution there:
// (a [m], ex, ey, hx, hy) each.
struct MeanRow {
    double days = 0.0;
    double mean[5] = {};
    double averaged[5] = {};
};

struct FlightReport {
    FlightMode mode = FlightMode::Averaged;
    OrbitMiss meanMiss;             // mean elements of the last revolution against the averaged state
    OrbitMiss largestMeanMiss;      // the largest magnitude of each figure along the transfer
    OrbitMiss finalOsculatingMiss;  // osculating elements at arrival against the target
    // The solved averaged solution's final state against the same unknowns propagated with the
    // resolved quadrature (kResolvedNodes): the quadrature error of the 24-node averaged equations.
    OrbitMiss quadratureMiss;
    double durationDays = 0.0;  // the solved transfer time, flown
    double propellantKg = 0.0;  // burnt in the flight
    double averagedPropellantKg = 0.0;
    double longitudeRad = 0.0;  // true longitude swept in the flight
    double averagedLongitudeRad = 0.0;
    double revolutions = 0.0;         // of the flight
    double thrustRatio = 0.0;         // thrust acceleration over gravity at the target's a
    double lastRevolutionDays = 0.0;  // middle of the last revolution
    long steps = 0;                   // accepted steps of the flight
    long evaluations = 0;             // right-hand sides of the flight
    long throttleSwitches = 0;        // minimum propellant: roots of the switching function crossed
    double wallSeconds = 0.0;         // the flight alone
    std::vector<FlightRow> trajectory;
    std::vector<MeanRow> means;
};

struct FlightRequest {
    Unknowns unknowns;  // the solved unknowns
    FlightMode mode = FlightMode::Averaged;
    FlightSettings settings;
    // A minimum-propellant solution (its eight unknowns, timeCostate the costate of time): the
    // averaged reference flies the throttled equations of the objective's smoothing, the flight
    // switches the thrust at the roots of the switching function (or follows its smoothed throttle).
    Objective objective;
};

// A flight either gives its report or throws (LtException: unknowns, problem or flight unusable).
using FlightResult = FlightReport;

}  // namespace lowthrust
