// The search without a guess: the design of starts, the guarded shooting problem (domain and step
// budget), the independence of attempts, the shortest of several extremals, the same answer on one
// or two threads, the J2 continuation of LEO -> GEO and its tangent, and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/TransferSearch.h"
#include "input/UtilsInputScript.h"
#include "mechanics/State.h"
#include "problem/Unknowns.h"
#include "propagation/StateNumericalPropagator.h"
#include "records/LtProblemRecords.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/GuardedProblemNlp.h"

using namespace lowthrust;

namespace {

constexpr double kEarthJ2 = 1.08263e-3;

struct Problem {
    LtProblemDefinition def;
    LtProblemContext ctx;
};

// A bundled example read silently, with its files switched off and its guess erased.
Problem loadWithoutGuess(const std::string& name) {
    Problem p;
    InputScriptReader reader;
    reader.Init();
    {
        const log::ScopedSink quiet([](const log::Message&) {});
        EXPECT_TRUE(reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name, p.def, p.ctx)) << name;
    }
    reader.Close();
    p.ctx.reportFilename.clear();
    p.ctx.outputFilename.clear();
    p.ctx.initguess = {};
    p.ctx.initguess_duration = 0.0;
    return p;
}

SearchReport search(const Problem& p, const SearchOptions& options) {
    SearchReport report;
    const log::ScopedSink quiet([](const log::Message&) {});
    searchExtremals(p.def, p.ctx, options, report, false);
    return report;
}

// The shooting problem of a bundled example on guarded dynamics, scaled and ready to evaluate.
struct GuardedShooting {
    explicit GuardedShooting(const Problem& p)
        : dynamics(p.def.mu, p.def.cj2, p.def.radius, nepThruster(p.def)), nlp(&dynamics, &constraint) {
        dynamics.setMinimumPericentre(0.5 * p.def.radius / p.def.statef.keplerian[0]);
        double y[kStartVectorSize];
        getInitialConditions(y, p.def, p.ctx);
        nlp.setInitialState(y);
        nlp.setFinalState(p.def.statef);
        double lower[7], upper[7];
        computeBounds(p.def, lower, upper);
        nlp.setBounds(lower, upper);
        // Zero iterations: Solve only fixes the scaling.
        double x[7] = {0, 0, 0, 0, 0, 0, 1};
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        NonLinearEquationSolverOptions options;
        options.nitmax = 0;
        options.mprerr = options.mprmon = options.mprsol = 0;
        const log::ScopedSink quiet([](const log::Message&) {});
        nlp.Solve(7, x, xscal, 1e-8, options);
    }
    static ThrusterData nepThruster(const LtProblemDefinition& def) {
        ThrusterData t = def.spacecraft.propulsion;
        t.thrusterType = 31;
        return t;
    }
    long evaluate(const std::array<double, 7>& z) {
        double g[7];
        const log::ScopedSink quiet([](const log::Message&) {});
        return nlp.Function(7, z.data(), g);
    }
    GuardedAveragedDynamics dynamics;
    ConstraintOrbit constraint;
    GuardedProblemNlp nlp;
};

}  // namespace

TEST(TransferSearch, DomainOfTheAveragedEquations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int index;
        double value;
        double minPericentre;
        bool inside;
    };
    const Case cases[] = {
        {"reference orbit", 0, 1.0, 0.0, true},
        {"a = 0", 0, 0.0, 0.0, false},
        {"a < 0", 0, -1.0, 0.0, false},
        {"e = 1", 1, 1.0, 0.0, false},
        {"NaN costate", 9, nan, 0.0, false},
        {"infinite theta", 14, std::numeric_limits<double>::infinity(), 0.0, false},
        {"no mass", 6, 0.0, 0.0, false},
        {"pericentre on the floor", 1, 0.5, 0.5, false},  // a (1 - e) = 0.5
        {"pericentre above it", 1, 0.4, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.1, 1.0, 0.0};
        y[c.index] = c.value;
        EXPECT_EQ(insideDomain(y, c.minPericentre), c.inside);
    }
}

TEST(TransferSearch, AStartLeavingTheDomainFailsWithinFewSteps) {
    // GTO -> GEO with the semi-major-axis costate pushing a down: the orbit falls toward the
    // centre, where the step size shrinks without end (a million steps before the guard).
    const Problem p = loadWithoutGuess("gto_geo.xml");
    GuardedShooting shooting(p);
    const long failed = shooting.nlp.failedEvaluations;
    EXPECT_EQ(shooting.evaluate({1, 0, 0, 0, 0, 0, 3}), 1);
    EXPECT_EQ(shooting.nlp.domainExits, 1);
    EXPECT_EQ(shooting.nlp.failedEvaluations, failed + 1);
    EXPECT_LT(shooting.nlp.getPropagator()->nstep, 1000);

    // The step budget ends a long propagation the same way, without a domain exit.
    shooting.nlp.setStepBudget(20);
    EXPECT_EQ(shooting.evaluate({0.7, 0.7, 0, -0.3, 0, -0.7, 10}), 1);
    EXPECT_EQ(shooting.nlp.failedEvaluations, failed + 2);
    EXPECT_EQ(shooting.nlp.domainExits, 1);
}

TEST(TransferSearch, CancelledAttemptThrows) {
    const Problem p = loadWithoutGuess("gto_geo.xml");
    GuardedShooting shooting(p);
    const std::atomic<bool> cancel{true};
    shooting.nlp.setCancelFlag(&cancel);
    EXPECT_THROW(shooting.evaluate({0.7, 0.7, 0, -0.3, 0, -0.7, 0.9}), AttemptCancelled);
}

TEST(TransferSearch, DesignOfStartsIsSeededAndFillsTheBox) {
    constexpr double theta = 0.8;
    std::vector<std::array<double, 7>> starts;
    for (int i = 0; i < 64; ++i) starts.push_back(designStart(i, 7, theta));
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[static_cast<std::size_t>(i)], designStart(i, 7, theta));  // same seed, same start
        for (int k = 0; k < 6; ++k) {
            EXPECT_GE(starts[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)], -1.0);
            EXPECT_LE(starts[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)], 1.0);
        }
        EXPECT_GE(starts[static_cast<std::size_t>(i)][6], theta / 3.0);
        EXPECT_LE(starts[static_cast<std::size_t>(i)][6], theta * 3.0);
    }
    // Low discrepancy: each half of every costate holds between 40 % and 60 % of 64 starts (a
    // Halton sequence balances halves to within a point or two; random draws often miss by more).
    for (int k = 0; k < 6; ++k) {
        const auto positive = std::count_if(starts.begin(), starts.end(), [k](const std::array<double, 7>& s) {
            return s[static_cast<std::size_t>(k)] > 0.0;
        });
        EXPECT_GT(positive, 25) << k;
        EXPECT_LT(positive, 39) << k;
    }
    EXPECT_NE(designStart(0, 7, theta), designStart(0, 8, theta));
}

TEST(TransferSearch, AttemptsDoNotLeakIntoEachOther) {
    // The same start, alone and after other starts, ends bit for bit at the same point: every
    // attempt has its own objects, scaling and options.
    const Problem p = loadWithoutGuess("sma_ecc_inc.xml");
    SearchOptions options;
    const double theta = estimateTransferLength(p.def);
    const log::ScopedSink quiet([](const log::Message&) {});
    const AttemptOutcome alone = runAttempt(p.def, p.ctx, p.def.cj2, designStart(2, 1, theta), options, nullptr);
    runAttempt(p.def, p.ctx, p.def.cj2, designStart(0, 1, theta), options, nullptr);
    runAttempt(p.def, p.ctx, p.def.cj2, designStart(1, 1, theta), options, nullptr);
    const AttemptOutcome after = runAttempt(p.def, p.ctx, p.def.cj2, designStart(2, 1, theta), options, nullptr);
    EXPECT_EQ(alone.code, after.code);
    EXPECT_EQ(alone.x, after.x);
    EXPECT_EQ(alone.evaluations, after.evaluations);
}

TEST(TransferSearch, ReturnsTheShortestOfSeveralExtremals) {
    // Two extremals reach this target (99.0 and 156.9 days from the design's first starts); the
    // guess of the bundled file converges to the shorter one.
    const Problem p = loadWithoutGuess("sma_ecc_inc_aop.xml");
    LtProblemContext ctx = p.ctx;
    LtProblemSolution solution;
    SearchReport report;
    SearchOptions options;
    options.jobs = 2;
    int result;
    {
        const log::ScopedSink quiet([](const log::Message&) {});
        result = processSearch(p.def, ctx, solution, options, report, true);
    }
    ASSERT_EQ(result, 0);
    ASSERT_GE(report.extremals.size(), 2u);
    for (std::size_t i = 1; i < report.extremals.size(); ++i) {
        EXPECT_LE(report.extremals[i - 1].days, report.extremals[i].days);
        EXPECT_FALSE(sameExtremal(report.extremals[i - 1].unknowns, report.extremals[i].unknowns));
    }
    EXPECT_GT(report.extremals.back().days, 1.2 * report.extremals.front().days);
    // The solution record is that of the shortest extremal, and the context holds it.
    constexpr double kDaysTol = 1e-6;  // relative: the polishing solve moves theta by about rTol
    EXPECT_NEAR(solution.transferDuration, report.extremals.front().days, kDaysTol * solution.transferDuration);
    EXPECT_EQ(report.route, "direct");
    EXPECT_EQ(ctx.initguess_duration, solution.solution[6]);
    EXPECT_LE(report.converged, report.startsRun);
    EXPECT_GT(report.evaluations, report.startsRun);  // every start read spent at least its first residual
}

TEST(TransferSearch, SameAnswerOnOneAndTwoThreads) {
    const Problem p = loadWithoutGuess("sma_ecc_inc.xml");
    SearchOptions options;
    options.jobs = 1;
    const SearchReport one = search(p, options);
    options.jobs = 2;
    const SearchReport two = search(p, options);
    EXPECT_EQ(one.startsRun, two.startsRun);
    EXPECT_EQ(one.converged, two.converged);
    EXPECT_EQ(one.evaluations, two.evaluations);
    ASSERT_EQ(one.extremals.size(), two.extremals.size());
    ASSERT_FALSE(one.extremals.empty());
    for (std::size_t i = 0; i < one.extremals.size(); ++i) {
        EXPECT_EQ(one.extremals[i].unknowns, two.extremals[i].unknowns);  // bit for bit
        EXPECT_EQ(one.extremals[i].start, two.extremals[i].start);
        EXPECT_EQ(one.extremals[i].hits, two.extremals[i].hits);
    }
}

TEST(TransferSearch, LeoToGeoWithJ2SolvesWithoutAGuess) {
    // The first direct start fails; a probe of one start sends the search straight to the
    // J2-free problem and its continuation into J2.
    Problem p = loadWithoutGuess("leo_geo.xml");
    p.def.cj2 = kEarthJ2;
    SearchOptions options;
    options.probeStarts = 1;
    options.minStarts = 4;
    options.stallConverged = 3;
    LtProblemContext ctx = p.ctx;
    LtProblemSolution solution;
    SearchReport report;
    int result;
    {
        const log::ScopedSink quiet([](const log::Message&) {});
        result = processSearch(p.def, ctx, solution, options, report, false);
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(report.route, "J2 continuation");
    // About 138-139 days, a little longer than without J2 (138.4 days from the file's guess).
    EXPECT_GT(solution.transferDuration, 130.0);
    EXPECT_LT(solution.transferDuration, 150.0);
}

TEST(TransferSearch, ContinuationTangentPredictsThePath) {
    // LEO -> GEO along the J2 continuation from half the Earth's J2 to all of it, from the extremal
    // at s = 1/2: the residuals at s + h of the point the tangent predicts against those of the
    // extremal itself. The prediction leaves the residuals' second-order part, h^2/2 d2F/ds2, where
    // the extremal leaves their first-order one, h dF/ds: their ratio falls like h, where a sign, a
    // transposed Jacobian or a wrong dF/ds leaves it of order 1. (The path is curved: at h = 1/8 the
    // prediction is already worse than the extremal.)
    // (The extremals themselves are no check of the slope: 225 revolutions make the Newton
    // solutions scatter by 1e-2 in the costates within the residuals' tolerance.)
    Problem p = loadWithoutGuess("leo_geo.xml");
    LtProblemContext withGuess;
    {
        InputScriptReader reader;
        reader.Init();
        const log::ScopedSink quiet([](const log::Message&) {});
        LtProblemDefinition unused;
        ASSERT_TRUE(reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/leo_geo.xml", unused, withGuess));
        reader.Close();
    }
    p.def.cj2 = kEarthJ2;
    const double cj2From = 0.5 * kEarthJ2;
    const std::array<double, 7> noOffset{};
    const log::ScopedSink quiet([](const log::Message&) {});
    const auto cj2At = [&](double s) { return cj2From + s * (kEarthJ2 - cj2From); };
    const SearchOptions solve;
    const AttemptOutcome middle =
        runAttempt(p.def, p.ctx, cj2At(0.5), Unknowns::fromContext(withGuess).vector(), solve, nullptr);
    ASSERT_TRUE(middle.accepted());
    std::array<double, 7> tangent{};
    ASSERT_TRUE(extremalTangent(p.def, p.ctx, cj2From, noOffset, solve, 0.5, middle.x, tangent));
    SearchOptions once;
    once.maxIterations = 0;
    const auto residualNorm = [&](double s, const std::array<double, 7>& x) {
        const AttemptOutcome o = runAttempt(p.def, p.ctx, cj2At(s), x, once, nullptr);
        EXPECT_TRUE(o.accepted());
        double sum = 0.0;
        for (double r : o.residuals) sum += r * r;
        return std::sqrt(sum);
    };
    // The ratio at h and at h / 4 (about 0.15 and 0.03 here).
    double ratio[2];
    for (int k = 0; k < 2; ++k) {
        const double h = k == 0 ? 1.0 / 64.0 : 1.0 / 256.0;
        std::array<double, 7> predicted = middle.x;
        for (int i = 0; i < 7; ++i) predicted[i] += h * tangent[i];
        ratio[k] = residualNorm(0.5 + h, predicted) / residualNorm(0.5 + h, middle.x);
    }
    EXPECT_LT(ratio[0], 0.5);
    EXPECT_LT(ratio[1], 0.4 * ratio[0]);  // first order in h: a quarter, give or take
}

TEST(TransferSearch, CheckpointInterruptsTheSearch) {
    const Problem p = loadWithoutGuess("leo_geo.xml");
    SearchOptions options;
    options.checkpoint = [] { return true; };
    LtProblemContext ctx = p.ctx;
    LtProblemSolution solution;
    SearchReport report;
    const log::ScopedSink quiet([](const log::Message&) {});
    EXPECT_EQ(processSearch(p.def, ctx, solution, options, report, false), -2);
    EXPECT_TRUE(report.interrupted);
    EXPECT_LT(report.startsRun, options.starts);
    EXPECT_EQ(ctx.initguess_duration, 0.0);  // nothing written back
}

TEST(TransferSearch, GuessIsAPositiveTransferLength) {
    LtProblemContext ctx;
    EXPECT_FALSE(hasGuess(ctx));
    ctx.initguess_duration = -1.0;
    EXPECT_FALSE(hasGuess(ctx));
    ctx.initguess_duration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(hasGuess(ctx));
    ctx.initguess_duration = 0.9;
    EXPECT_TRUE(hasGuess(ctx));
}

TEST(TransferSearch, TimeLimitEndsTheSearch) {
    Problem p = loadWithoutGuess("leo_geo.xml");
    p.def.cj2 = kEarthJ2;  // slow starts: several seconds in all
    SearchOptions options;
    options.timeLimit = 1e-3;
    const SearchReport report = search(p, options);
    EXPECT_TRUE(report.timedOut);
    EXPECT_FALSE(report.interrupted);
    EXPECT_LT(report.startsRun, options.starts);
}

TEST(TransferSearch, LeoWithJ2ReachesItsShortestAndItsUnknownsSolveAgainFromAGuess) {
    // LEO 700 km at 51.6 deg with J2, 0.31 N, Isp 1800 s, 1200 kg, to GEO. Its shortest transfer
    // (about 270 days, two mirror extremals 1e-5 apart) has a costate of a near 4.5, outside the
    // box of the design, and sweeps a longitude of theta ~ 9.7: far beyond a bound taken at the
    // target's mean motion (5.7), well inside one taken at the body's surface.
    Problem p = loadWithoutGuess("leo_geo.xml");
    constexpr double kMu = 3.986004418e14, kDeg = 0.017453292519943295;
    p.def.cj2 = kEarthJ2;
    p.def.spacecraft.mass = 1200.0;
    p.def.spacecraft.propulsion = ThrusterData(0.31, 1800.0 * 9.80665);
    p.def.state0 = State(p.def.radius + 700e3, 0.0, 51.6 * kDeg, 0.0, 0.0, 0.0, nullptr, kMu);
    p.def.state0.mass = 1200.0;
    const double af = p.def.statef.keplerian[0];
    const double thrustRatio = af * af / kMu * 0.31 / 1200.0;
    const double unitSeconds = std::sqrt(af * af * af / kMu) / thrustRatio;  // seconds per unit of theta
    const double burnSeconds = 1200.0 / (0.31 / (1800.0 * 9.80665));
    double lower[7], upper[7];
    computeBounds(p.def, lower, upper);

    LtProblemContext ctx = p.ctx;
    LtProblemSolution solution;
    SearchReport report;
    {
        const log::ScopedSink quiet([](const log::Message&) {});
        ASSERT_EQ(processSearch(p.def, ctx, solution, SearchOptions(), report, false), 0);
    }
    const double theta = solution.solution[6];
    EXPECT_GT(theta, burnSeconds / unitSeconds);  // the old bound would have cut it
    EXPECT_LT(theta, upper[6] / unitSeconds);
    EXPECT_GT(std::fabs(solution.solution[0]), 1.0);  // outside the design's box
    // 1e-3 days: the two mirror extremals differ by 1.5e-3 days, the next family by 3 days.
    EXPECT_NEAR(solution.transferDuration, 269.992, 2e-3);
    EXPECT_EQ(ctx.initguess_duration, theta);

    // The unknowns as a user's guess: solved as given, not moved into the box, same transfer.
    std::string said;
    LtProblemSolution again;
    {
        const log::ScopedSink capture([&said](const log::Message& m) { said += std::string(m.text); });
        ASSERT_EQ(processSolving(p.def, ctx, again, false), 0);
    }
    EXPECT_EQ(said.find("outside the solver's box"), std::string::npos) << said;
    // Relative 1e-8: the same extremal solved again to the Newton tolerance.
    EXPECT_NEAR(again.transferDuration, solution.transferDuration, 1e-8 * solution.transferDuration);
}
