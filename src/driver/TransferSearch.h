#pragma once
// Solving without a guess: a search over many starts of the seven unknowns, run on worker threads,
// that keeps every converged extremal, merges duplicates and returns the minimum-time one. When no
// direct start converges on a problem with J2, the search solves it without J2 and continues the
// J2-free extremals into the real problem.
//
// Every attempt builds its own dynamics, constraint and shooting problem from fresh copies of the
// scaling and options, so attempts share nothing mutable. The starts come from a seeded design and
// the outcomes are read in start order, so the answer does not depend on the number of threads
// (a time limit or an interruption can only cut the list of starts short).
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "driver/LtProblemRecords.h"

namespace lowthrust {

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
};

// Transfer length theta (scaled: the thrust ratio times the longitude swept) estimated from the
// problem: an Edelbaum-type delta-v between the circular speeds at the initial and target
// semi-major axes, with the plane change when the target fixes the inclination and an
// eccentricity term, gives the duration at full thrust; the longitude swept is that duration times
// the mean motion averaged over a speed falling linearly from the initial to the final one.
double estimateTransferLength(const LtProblemDefinition& def);

// Days of full thrust that burn the mass m0 - mf of def's spacecraft.
double transferDays(const LtProblemDefinition& def, double finalMass);

// Start number index of the design for seed: the six costates from a scrambled Halton sequence over
// [-1, 1]^6, theta log-uniform over [estimate / 3, estimate * 3] from a seventh dimension.
std::array<double, 7> designStart(int index, unsigned long seed, double thetaEstimate);

// True when the unknowns of a and b describe the same extremal: theta within 1e-6 relative and the
// costates within 1e-4.
bool sameExtremal(const std::array<double, 7>& a, const std::array<double, 7>& b);

// Outcome of one start.
struct AttemptOutcome {
    int code = 1;                       // Newton code; -1 when an error ended the attempt
    std::array<double, 7> x{};          // the unknowns at the end
    double days = 0.0;                  // transfer time of an accepted outcome
    bool cancelled = false;             // stopped by the cancel flag
    long evaluations = 0;               // residual evaluations
    long domainExits = 0;               // evaluations that left the domain
    std::array<double, 7> residuals{};  // at x, of an accepted outcome
    bool accepted() const { return !cancelled && (code == 0 || code == 4) && x[6] > 0.0; }
};

// One Newton attempt from x on def with the J2 coefficient cj2, on objects of its own, silent.
// cancel (may be null) stops it. With offset, the equations solved are the residuals minus offset.
// The costates are not held to the driver's box (theta is).
AttemptOutcome runAttempt(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2,
                          const std::array<double, 7>& x, const SearchOptions& options, const std::atomic<bool>* cancel,
                          const std::array<double, 7>* offset = nullptr);

// Continues the extremal x0 of a nearby problem into def: along s from 0 to 1 the J2 coefficient
// runs from cj2From to def's, and the residuals of def are offset by (1 - s) offset0 (offset0 the
// residuals of def at x0, which x0 zeroes at s = 0: a Newton homotopy that walks the target from
// where x0 arrives to def's). Adaptive steps from 1 down to 1/16 (16 attempts at most) with a secant predictor. Accepted
// only when it reached s = 1.
AttemptOutcome continueExtremal(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2From,
                                const std::array<double, 7>& x0, const std::array<double, 7>& offset0,
                                const SearchOptions& options, const std::atomic<bool>* cancel);

// Runs the search (no output but the progress lines when verbose), fills report and returns the
// index of the shortest extremal in report.extremals, or -1 when none was found.
int searchExtremals(const LtProblemDefinition& def, const LtProblemContext& ctx, const SearchOptions& options,
                    SearchReport& report, bool verbose);

// The whole solve without a guess: searchExtremals, then the shortest extremal is solved once more
// through processSolving as a guess (so the solution record, the summary, the report and the
// trajectory file are those of a solve from a guess) and a search summary is printed. Returns 0 on
// success with ctx's guess replaced by the solution, -1 when no extremal was found (solution.res
// holds the last Newton code), -2 when the checkpoint stopped it. Throws Interrupted when the
// interrupt flag stopped it.
int processSearch(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution,
                  const SearchOptions& options, SearchReport& report, bool verbose);

// True when ctx holds a guess: a positive finite transfer length. A problem file without costates
// and transfer length reads as all zeros, which no Newton attempt can start from.
bool hasGuess(const LtProblemContext& ctx);

}  // namespace lowthrust
