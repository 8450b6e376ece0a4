#pragma once
// Solving without a guess: a search over many starts of the seven unknowns, run on worker threads,
// that keeps every converged extremal, merges duplicates and returns the minimum-time one. Its
// routes: with an eclipse model, first the search of the problem without the shadow and its
// shortest extremals continued into the shadow (the body's shadow grown from nothing), the routes
// below only when that found nothing; direct starts; with J2, the J2-free problem's extremals continued into J2 (always: that
// family often holds the shortest transfer); when nothing converged, the extremals of the target
// with its orientation free walked to the target (a Newton homotopy on the residuals); then the
// remaining starts, and as many again with longer attempts.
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

#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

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
    // dresiduals_i/dx_k at x in [7 i + k], when asked for (the integrated Jacobian) and evaluated
    std::array<double, 49> jacobian{};
    bool hasJacobian = false;
    bool accepted() const { return !cancelled && (code == 0 || code == 4) && x[6] > 0.0; }
};

// One Newton attempt from x on def with the J2 coefficient cj2, on objects of its own, silent.
// cancel (may be null) stops it. With offset, the equations solved are the residuals minus offset.
// The costates are not held to the driver's box (theta is). With def's eclipse model, shadowScale
// in (0, 1] scales the body's radius that casts the shadow (J2 R^2 held: cj2 / shadowScale^2 on
// shadowScale R); 1 is def's shadow. The transfer time of an outcome with eclipses is the time
// entry's (the mass gives the thrusting time only). With def's perturbations (the Moon, the Sun,
// the drag), perturbationStrength in [0, 1] scales them (1: def's). With withJacobian, an accepted
// outcome also carries the Jacobian of the residuals at its x (the continuations' tangent), but
// not with def's shadow.
AttemptOutcome runAttempt(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2,
                          const std::array<double, 7>& x, const SearchOptions& options, const std::atomic<bool>* cancel,
                          const std::array<double, 7>* offset = nullptr, double shadowScale = 1.0,
                          double perturbationStrength = 1.0, bool withJacobian = false);

// Continues the extremal x0 of a nearby problem into def: along s from 0 to 1 the J2 coefficient
// runs from cj2From to def's, and the residuals of def are offset by (1 - s) offset0 (offset0 the
// residuals of def at x0, which x0 zeroes at s = 0: a Newton homotopy that walks the target from
// where x0 arrives to def's). Adaptive steps from 1 down to 1/16 (16 attempts at most) with the tangent predictor.
// Accepted only when it reached s = 1.
AttemptOutcome continueExtremal(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2From,
                                const std::array<double, 7>& x0, const std::array<double, 7>& offset0,
                                const SearchOptions& options, const std::atomic<bool>* cancel);

// The tangent dx/ds of continueExtremal's path at its point x at s (docs/derivatives.md): false
// when it could not be had (the residuals or the Jacobian not evaluated, a singular Jacobian).
bool extremalTangent(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2From,
                     const std::array<double, 7>& offset0, const SearchOptions& options, double s,
                     const std::array<double, 7>& x, std::array<double, 7>& dxds);

// Continues the extremal x0 of def without its shadow (the eclipse model off) into def's shadow:
// along s from 0 to 1 the body's radius that casts the shadow grows from 0 (no shadow) to def's
// (runAttempt's shadowScale = s), in adaptive steps from 1/4 down to 1/256 with a secant
// predictor (64 attempts at most). Accepted only when it reached s = 1.
AttemptOutcome continueIntoShadow(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                  const std::array<double, 7>& x0, const SearchOptions& options,
                                  const std::atomic<bool>* cancel);

// Continues the extremal x0 of def without its perturbations into def's: along s from 0 to 1 their
// strength grows from 0 to 1 (runAttempt's perturbationStrength = s), in adaptive steps from 1/2
// down to 1/64 with the tangent predictor (16 attempts at most). Accepted only when it reached s = 1.
AttemptOutcome continueIntoPerturbations(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                         const std::array<double, 7>& x0, const SearchOptions& options,
                                         const std::atomic<bool>* cancel);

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

// The search of a working problem: searchExtremals, the summary when request.verbose, then the
// shortest extremal solved once more (solveProblem with request.polish, as an extremal).
SearchResult searchProblem(const TransferProblem& problem, const SearchRequest& request);

// True when ctx holds a guess: a positive finite transfer length. A problem file without costates
// and transfer length reads as all zeros, which no Newton attempt can start from.
bool hasGuess(const LtProblemContext& ctx);

}  // namespace lowthrust
