#pragma once
// The minimum-propellant transfer of a fixed duration (docs/min-propellant.md): from the
// minimum-time extremal at its own duration, a continuation in the duration at a smoothed throttle,
// then in the smoothing down to the bang-bang throttle, each step a Newton solve of the eight
// unknowns (six costates, theta, the costate of time) started from the last.
#include <string>

#include "problem/TerminalMiss.h"
#include "problem/TransferProblem.h"
#include "problem/Unknowns.h"

namespace lowthrust {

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
    bool verbose = false;             // a line per continuation step
    TerminalTolerance terminal;       // how close to the target the transfer must end
};

struct PropellantFigures {
    double durationDays = 0.0;  // the transfer time (the request's duration)
    double propellantKg = 0.0;  // burnt
    double finalMassKg = 0.0;
    double thrustDays = 0.0;  // time thrusting (full-thrust equivalent: the propellant over the mass flow)
    double coastDays = 0.0;   // durationDays - thrustDays
    double dutyCycle = 0.0;   // thrustDays / durationDays
    double minimumTimeDays = 0.0;
    double smoothing = 0.0;     // epsilon of the solution (0: bang-bang; the last smoothed one when the
                                // bang-bang step did not converge, its propellant within epsilon ln2 C s_f)
    int steps = 0;              // continuation steps solved
    long evaluations = 0;       // residual evaluations of every Newton solve
    double residualNorm = 0.0;  // of the final solve
    double wallTime = 0.0;      // [s]
    bool hasMiss = false;       // the final orbit against the target (set with the final figures)
    TerminalMiss miss;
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

// The durations within this fraction of the minimum time (15 minutes in 100 days; the 24-node
// rule of the minimum time and the throttle's rule differ by about 1.5e-5 in the GTO's duration)
// are the minimum-time transfer itself: its costates scaled into a propellant extremal are
// returned.
constexpr double kMinimumTimeBand = 1e-4;

PropellantResult solvePropellant(const TransferProblem& problem, const PropellantRequest& request);

// "no transfer in 90 days: the minimum time is 103.1 days"
std::string tooShortMessage(double durationDays, double minimumTimeDays);

}  // namespace lowthrust
