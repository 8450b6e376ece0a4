// The solve driver: the multi-start attempt loop, the helpers that move the unknowns, and whole
// solves of small transfers and of the bundled example problems.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/LtAvgOcpMainInterface.h"
#include "driver/LtProblemRecords.h"

namespace {

// The first two random guesses of every call, computed by hand from the minimal-standard engine
// (seed 1), the two-value uniform variate and Marsaglia's polar method.
constexpr std::array<double, 7> kFirstRandomGuess = {
    -0.12196578414159691, -1.0868180442613573, 0.68428994379655483, -1.075189149518029,
    0.03326947642049239,  0.74483559772278241, 0.51680306132341125};
constexpr std::array<double, 7> kSecondRandomGuess = {
    -0.52663720618529819, 0.46253204358022892, 0.20069944199703771, 2.1246766763318949,
    0.37172123056217998,  1.0209627293155239,  0.89170410746312645};

// An attempt that replays scripted Newton codes (a negative entry throws) and records the
// unknowns it was started from.
struct ScriptedAttempts {
    std::vector<int> codes;
    std::vector<std::array<double, 7>> starts;
    int operator()(double* x) {
        std::array<double, 7> start;
        std::copy(x, x + 7, start.begin());
        starts.push_back(start);
        const int code = codes.at(starts.size() - 1);
        if (code < 0) throw std::runtime_error("scripted failure");
        return code;
    }
};

struct LoopRun {
    bool accepted;
    int res;
    std::string out;
    std::vector<std::array<double, 7>> starts;
};

LoopRun runLoop(bool multiStart, int maxAttempts, std::vector<int> codes, bool verbose = true) {
    LtProblemContext ctx;
    ctx.initGuessMultiStart = multiStart;
    ctx.initGuessMultiStartMaxAttempts = maxAttempts;
    double x[7] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    ScriptedAttempts script{codes, {}};
    LtProblemSolution solution;
    solution.res = -99;
    testing::internal::CaptureStdout();
    const bool accepted = runSolveAttempts(
        ctx, verbose, x, [&script](double* z) { return script(z); }, solution);
    std::string out = testing::internal::GetCapturedStdout();
    return {accepted, solution.res, out, script.starts};
}

}  // namespace

TEST(SolveAttempts, RandomSourceFollowsTheMinimalStandardEngine) {
    MultiStartRandomSource random;
    EXPECT_EQ(random.nextEngineValue(), 16807UL);
    EXPECT_EQ(random.nextEngineValue(), 282475249UL);
    EXPECT_EQ(random.nextEngineValue(), 1622650073UL);
    MultiStartRandomSource again;
    // (16807 - 1 + (282475249 - 1) * 2147483646) / 2147483646^2
    EXPECT_DOUBLE_EQ(again.uniform(), (16806.0 + 282475248.0 * 2147483646.0) / 4.611686009837453e18);
}

TEST(SolveAttempts, WithoutMultiStartThereIsOneAttempt) {
    // Not allowed, or allowed with fewer than two attempts: one attempt, no random guess, no line.
    struct Case {
        const char* name;
        bool multiStart;
        int maxAttempts;
    };
    for (const Case& c : {Case{"flag off, 5 attempts", false, 5}, Case{"flag on, 1 attempt", true, 1},
                          Case{"flag on, 0 attempts", true, 0}}) {
        SCOPED_TRACE(c.name);
        LoopRun run = runLoop(c.multiStart, c.maxAttempts, {3, 0});
        EXPECT_FALSE(run.accepted);
        EXPECT_EQ(run.res, 3);
        ASSERT_EQ(run.starts.size(), 1u);
        EXPECT_EQ(run.starts[0][6], 0.7);
        EXPECT_EQ(run.out, "res = 3\n");
    }
}

TEST(SolveAttempts, FailingAttemptsDrawTheSameRandomGuessesInEveryCall) {
    const std::string expected =
        "MULTISTART #0\n"
        "res = 2\n"
        "xInitguess = -0.121966 -1.086818 0.684290 -1.075189 0.033269 0.744836 0.516803 \n"
        "MULTISTART #1\n"
        "res = 3\n"
        "xInitguess = -0.526637 0.462532 0.200699 2.124677 0.371721 1.020963 0.891704 \n"
        "MULTISTART #2\n"
        "res = 82\n";
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        LoopRun run = runLoop(true, 3, {2, 3, 82});
        EXPECT_FALSE(run.accepted);
        EXPECT_EQ(run.res, 82);  // the last code
        EXPECT_EQ(run.out, expected);
        ASSERT_EQ(run.starts.size(), 3u);
        EXPECT_EQ(run.starts[1], kFirstRandomGuess);
        EXPECT_EQ(run.starts[2], kSecondRandomGuess);
    }
    LoopRun quiet = runLoop(true, 3, {2, 3, 82}, false);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.starts[1], kFirstRandomGuess);
}

TEST(SolveAttempts, CodesZeroAndFourAreAcceptedAtOnce) {
    struct Case {
        const char* name;
        bool multiStart;
        std::vector<int> codes;
        size_t attempts;
        int res;
    };
    for (const Case& c : {Case{"4 without multi-start", false, {4}, 1, 4},
                          Case{"4 at the first attempt", true, {4, 0}, 1, 4},
                          Case{"4 at the second attempt", true, {3, 4, 0}, 2, 4},
                          Case{"0 at the third attempt", true, {3, 5, 0, 0}, 3, 0},
                          Case{"5 is a failure", false, {5}, 1, 5}}) {
        SCOPED_TRACE(c.name);
        LoopRun run = runLoop(c.multiStart, 5, c.codes, false);
        EXPECT_EQ(run.accepted, c.res != 5);
        EXPECT_EQ(run.res, c.res);
        EXPECT_EQ(run.starts.size(), c.attempts);
    }
}

TEST(SolveAttempts, AnExceptionCountsAsAnAttemptKeepingThePreviousCode) {
    LoopRun first = runLoop(false, 0, {-1});
    EXPECT_FALSE(first.accepted);
    EXPECT_EQ(first.res, 1);  // no attempt has returned yet
    EXPECT_EQ(first.out, "no solution found due to exception\n");

    LoopRun later = runLoop(true, 3, {3, -1, -1}, false);
    EXPECT_FALSE(later.accepted);
    EXPECT_EQ(later.res, 3);
    EXPECT_EQ(later.starts.size(), 3u);

    LoopRun recovered = runLoop(true, 3, {-1, 0}, false);
    EXPECT_TRUE(recovered.accepted);
    EXPECT_EQ(recovered.res, 0);
    EXPECT_EQ(recovered.starts[1], kFirstRandomGuess);
}

TEST(SolveDriverHelpers, BoundsAndGuessCopies) {
    LtProblemDefinition def;
    def.spacecraft.mass = 1200.0;
    def.spacecraft.propulsion = ThrusterData(0.4, 30000.0);
    double lower[7], upper[7];
    computeBounds(def, lower, upper);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lower[i], -1.0);
        EXPECT_EQ(upper[i], 1.0);
    }
    EXPECT_EQ(lower[6], 1e-6);
    EXPECT_DOUBLE_EQ(upper[6], 1200.0 / (0.4 / 30000.0));  // seconds to burn the whole mass

    LtProblemContext ctx;
    ctx.setInitialGuess(UnknownVector{1, 2, 3, 4, 5, 6, 7});
    ctx.initguess_duration = 8.0;
    double x[7];
    copyInitialGuess(ctx, x);
    EXPECT_EQ(std::vector<double>(x, x + 7), (std::vector<double>{1, 2, 3, 4, 5, 6, 8}));
    const double solved[7] = {-1, -2, -3, -4, -5, -6, -7};
    copySolution(ctx, solved);
    EXPECT_EQ(ctx.initguess, (UnknownVector{-1, -2, -3, -4, -5, -6, -7}));
    EXPECT_EQ(ctx.initguess_duration, -7.0);
}
