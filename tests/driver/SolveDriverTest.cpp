// The solve driver: the multi-start attempt loop, the helpers that move the unknowns, and whole
// solves of small transfers and of the bundled example problems.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ExampleProblems.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "input/UtilsInputScript.h"
#include "mechanics/State.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

// The first two random guesses of every call, computed by hand from the minimal-standard engine
// (seed 1), the two-value uniform variate and Marsaglia's polar method.
constexpr std::array<double, 7> kFirstRandomGuess = {-0.12196578414159691, -1.0868180442613573, 0.68428994379655483,
                                                     -1.075189149518029,   0.03326947642049239, 0.74483559772278241,
                                                     0.51680306132341125};
constexpr std::array<double, 7> kSecondRandomGuess = {-0.52663720618529819, 0.46253204358022892, 0.20069944199703771,
                                                      2.1246766763318949,   0.37172123056217998, 1.0209627293155239,
                                                      0.89170410746312645};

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
    for (const Case& c :
         {Case{"4 without multi-start", false, {4}, 1, 4}, Case{"4 at the first attempt", true, {4, 0}, 1, 4},
          Case{"4 at the second attempt", true, {3, 4, 0}, 2, 4},
          Case{"0 at the third attempt", true, {3, 5, 0, 0}, 3, 0}, Case{"5 is a failure", false, {5}, 1, 5}}) {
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

// ---------------------------------------------------------------------------------------------
// Whole solves

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kGeo = 42164137.0;
constexpr double kPi = 3.141592653589793;

using example_problems::loadExample;
using example_problems::Problem;

// Coplanar circle-to-circle raise from a0 to GEO, equatorial, with a guess close to the solution.
Problem circleRaise(double a0, double exhaust, TerminalConstraintType type) {
    Problem p;
    p.def.constraintType = type;
    p.def.mu = kMu;
    p.def.radius = 6378137.0;
    p.def.spacecraft = SpacecraftData("raiser", ThrusterData(0.5, exhaust), 1000.0);
    const double start[6] = {a0, 0, 0, 0, 0, 0};
    p.def.state0 = State(start, 1000.0, kMu);
    const double target[6] = {kGeo, 0, 0, 0, 0, 0};
    p.def.statef = State(target, 1000.0, kMu);
    p.ctx.rTol = 1e-10;
    p.ctx.maxIter = 50;
    p.ctx.initGuessMultiStart = false;
    // lambda_a = 1/(2 a^1.5) makes the primer norm equal to the unit mass; theta is the thrust
    // ratio times the longitude swept, about 0.13 for this raise.
    p.ctx.setInitialGuess(UnknownVector{0.7, 0, 0, 0, 0, 0, 0.13});
    return p;
}

struct Solved {
    int rc;
    LtProblemSolution solution;
    std::string out;
};

Solved solveQuietly(Problem& p, bool verbose = false) {
    Solved s{};
    testing::internal::CaptureStdout();
    s.rc = processSolving(p.def, p.ctx, s.solution, verbose);
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

double wrapAngle(double x) { return std::remainder(x, 2.0 * kPi); }

}  // namespace

TEST(SolveDriver, CircleRaiseCostsTheCircularVelocityDifference) {
    // Tangential thrust is optimal between coplanar circles and the orbit stays circular, so the
    // velocity increment is exactly V0 - V1, whatever the mass history. 1e-6 relative covers the
    // Newton tolerance (1e-10) and the integration tolerances (1e-9 in the solve, 1e-10 in the
    // final propagation).
    constexpr double kDvTol = 1e-6;
    for (TerminalConstraintType type : {C_ORBIT, C_ENERGY}) {
        SCOPED_TRACE(getTerminalConstraintString(type));
        Problem p = circleRaise(0.8 * kGeo, 30000.0, type);
        Solved s = solveQuietly(p);
        ASSERT_EQ(s.rc, 0);
        EXPECT_EQ(s.solution.res, 0);
        const double v0 = std::sqrt(kMu / (0.8 * kGeo)), v1 = std::sqrt(kMu / kGeo);
        EXPECT_NEAR(s.solution.dvcost / (v0 - v1), 1.0, kDvTol);

        const LtProblemSolution& sol = s.solution;
        const double mf = 1000.0 - sol.consumedMass;
        EXPECT_NEAR(sol.finalState[6], mf, 1e-9);
        EXPECT_NEAR(sol.finalState[0] / kGeo, 1.0, 1e-7);
        EXPECT_DOUBLE_EQ(sol.dvcost, 30000.0 * std::log(1000.0 / mf));
        EXPECT_DOUBLE_EQ(sol.transferDuration, sol.consumedMass / (0.5 / 30000.0) / 86400.0);
        EXPECT_DOUBLE_EQ(sol.scaling.lengthUnit, kGeo);
        EXPECT_DOUBLE_EQ(sol.scaling.massUnit, 1000.0);
        EXPECT_DOUBLE_EQ(sol.scaling.timeUnit, 1000.0 * std::sqrt(kMu / kGeo) / 0.5);
        EXPECT_DOUBLE_EQ(sol.solutionLongitude, sol.solution[6] / sol.scaling.thrustRatio);
        EXPECT_DOUBLE_EQ(sol.nbRevolutions, sol.solutionLongitude / (2.0 * kPi));
        // The context now holds the solution.
        EXPECT_EQ(p.ctx.initguess, sol.solution);
        EXPECT_EQ(p.ctx.initguess_duration, sol.solution[6]);
    }
}

TEST(SolveDriver, InclinationChangeCostsALittleLessThanEdelbaum) {
    // LEO (400 km, 28.5 deg) to GEO. Edelbaum's circle-to-circle formula fixes the thrust yaw per
    // revolution and keeps the orbit circular; the averaged optimum may use some eccentricity and
    // comes out a few per cent cheaper.
    Problem p = loadExample("leo_geo.xml");
    Solved s = solveQuietly(p);
    ASSERT_EQ(s.rc, 0);
    const double v0 = std::sqrt(kMu / (6378137.0 + 400000.0)), v1 = std::sqrt(kMu / kGeo);
    const double di = 28.5 * kPi / 180.0;
    const double edelbaum = std::sqrt(v0 * v0 + v1 * v1 - 2.0 * v0 * v1 * std::cos(kPi / 2.0 * di));
    EXPECT_LT(s.solution.dvcost, edelbaum);
    EXPECT_GT(s.solution.dvcost, 0.95 * edelbaum);
}

TEST(SolveDriver, EveryExampleSolvesFromItsGuessAndMeetsItsTarget) {
    // The Newton tolerance (1e-8 or finer in the files) bounds the residuals; the final
    // propagation integrates at other tolerances than the solve, which moves the end point by
    // about 1e-9. Elements are compared in scaled units (a over the target a).
    constexpr double kTargetTol = 1e-6;
    for (const char* name : {"gto_geo.xml", "leo_geo.xml", "energy_raise.xml", "sma_ecc_inc.xml", "sma_ecc_inc_aop.xml",
                             "sma_ecc_inc_raan.xml"}) {
        SCOPED_TRACE(name);
        Problem p = loadExample(name);
        p.ctx.initGuessMultiStart = false;  // from the bundled guess, one attempt
        const State& t = p.def.statef;
        Solved s = solveQuietly(p);
        ASSERT_EQ(s.rc, 0);
        EXPECT_TRUE(s.solution.res == 0 || s.solution.res == 4) << s.solution.res;
        EXPECT_GT(s.solution.solution[6], 0.0);
        EXPECT_GT(s.solution.dvcost, 0.0);
        EXPECT_GT(s.solution.consumedMass, 0.0);
        EXPECT_LT(s.solution.consumedMass, p.def.spacecraft.mass - p.def.spacecraft.dryMass);

        const auto& f = s.solution.finalState;
        const double e2 = f[1] * f[1] + f[2] * f[2], h2 = f[3] * f[3] + f[4] * f[4];
        const double te2 = t.keplerian[1] * t.keplerian[1];
        EXPECT_NEAR(f[0] / t.keplerian[0], 1.0, kTargetTol);
        switch (p.def.constraintType) {
            case C_ENERGY: break;
            case C_ORBIT:
                for (int k = 1; k <= 4; ++k) EXPECT_NEAR(f[k], t.equinoctial[k], kTargetTol) << k;
                break;
            case C_SMA_ECC_INC:
                EXPECT_NEAR(e2, te2, kTargetTol);
                EXPECT_NEAR(2.0 * std::atan(std::sqrt(h2)), t.keplerian[2], kTargetTol);
                break;
            case C_SMA_ECC_INC_AOP:
                EXPECT_NEAR(e2, te2, kTargetTol);
                EXPECT_NEAR(h2, t.equinoctial[3] * t.equinoctial[3] + t.equinoctial[4] * t.equinoctial[4], kTargetTol);
                EXPECT_NEAR(wrapAngle(std::atan2(f[2], f[1]) - std::atan2(f[4], f[3]) - t.keplerian[3]), 0.0,
                            kTargetTol);
                break;
            case C_SMA_ECC_INC_RAAN:
                EXPECT_NEAR(e2, te2, kTargetTol);
                EXPECT_NEAR(f[3], t.equinoctial[3], kTargetTol);
                EXPECT_NEAR(f[4], t.equinoctial[4], kTargetTol);
                break;
        }
    }
}

TEST(SolveDriver, SecondSolveStartsFromTheSolutionAndReportIsWritten) {
    Problem p = loadExample("gto_geo.xml");
    const std::string report = testing::TempDir() + "solve_driver_report.txt";
    std::remove(report.c_str());
    p.ctx.reportFilename = report;
    Solved first = solveQuietly(p, true);
    ASSERT_EQ(first.rc, 0);
    EXPECT_NE(first.out.find("Initializing Dynamics...\nInitializing Constraints...\nInitializing NLP...\n"
                             "Solving...\nMULTISTART #0\nres = 0\n"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("Solution:\n   lambda    = "), std::string::npos);
    char dvLine[64];
    std::snprintf(dvLine, sizeof dvLine, "   dv        = %.3f m/s\n", first.solution.dvcost);
    EXPECT_NE(first.out.find(dvLine), std::string::npos);
    std::ifstream in(report);
    ASSERT_TRUE(in.good());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "<solution>");
    in.close();

    // From the solution the Newton iteration has nothing left to do.
    p.ctx.verbose = 1;
    Solved second = solveQuietly(p);
    ASSERT_EQ(second.rc, 0);
    EXPECT_NE(second.out.find("***  Newton iterations :        1  ***"), std::string::npos) << second.out;
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(second.solution.solution[i], first.solution.solution[i], 1e-7);
    std::remove(report.c_str());
}

TEST(SolveDriver, FailuresReturnMinusOneAndTouchNothing) {
    // A 300 m/s exhaust velocity. The guess theta = 0.1 burns below a 15 % dry mass before the
    // end, so the very first evaluation fails (Newton code 82). With a 90 % dry mass the raise,
    // which needs 70 % of the mass, is out of reach: the damped steps keep failing against the
    // floor until the damping factor is too small (code 3).
    struct Case {
        const char* name;
        double dryMassFraction;
        double theta;
        int res;
    };
    const std::string report = testing::TempDir() + "solve_driver_failed_report.txt";
    for (const Case& c : {Case{"guess burns to the dry mass", 0.15, 0.1, 82},
                          Case{"target out of reach of the propellant", 0.9, 0.005, 3}}) {
        SCOPED_TRACE(c.name);
        Problem p = circleRaise(0.8 * kGeo, 300.0, C_ORBIT);
        p.def.spacecraft.dryMass = c.dryMassFraction * 1000.0;
        p.ctx.setInitialGuess(UnknownVector{0.7, 0, 0, 0, 0, 0, c.theta});
        p.ctx.reportFilename = report;
        std::remove(report.c_str());
        const LtProblemContext before = p.ctx;
        Solved s = solveQuietly(p, true);
        EXPECT_EQ(s.rc, -1);
        EXPECT_EQ(s.solution.res, c.res);
        EXPECT_EQ(s.solution.dvcost, 0.0);  // nothing but res is written
        EXPECT_EQ(s.solution.solution, UnknownVector{});
        EXPECT_EQ(p.ctx.initguess, before.initguess);
        EXPECT_EQ(p.ctx.initguess_duration, before.initguess_duration);
        EXPECT_FALSE(std::filesystem::exists(report));
        EXPECT_EQ(s.out.find("Solution:"), std::string::npos);
    }
}

TEST(SolveDriver, DryMassIsAFloorOnlyWhenPositive) {
    // The raise needs 70 % of the mass at 300 m/s; a guess that burns 88 % fails at once against a
    // 15 % floor, and without a floor the iteration starts and converges.
    for (double dryMass : {0.0, -5.0}) {
        SCOPED_TRACE(dryMass);
        Problem p = circleRaise(0.8 * kGeo, 300.0, C_ORBIT);
        p.def.spacecraft.dryMass = dryMass;
        p.ctx.setInitialGuess(UnknownVector{0.7, 0, 0, 0, 0, 0, 0.1});
        Solved s = solveQuietly(p);
        EXPECT_EQ(s.rc, 0);
        const double v0 = std::sqrt(kMu / (0.8 * kGeo)), v1 = std::sqrt(kMu / kGeo);
        EXPECT_NEAR(s.solution.dvcost / (v0 - v1), 1.0, 1e-6);
    }
}

TEST(SolveDriver, MultiStartDrawsItsRandomGuessesAfterAFailure) {
    Problem p = circleRaise(0.8 * kGeo, 300.0, C_ORBIT);
    p.def.spacecraft.dryMass = 150.0;
    p.ctx.setInitialGuess(UnknownVector{0.7, 0, 0, 0, 0, 0, 0.1});  // fails at once (82)
    p.ctx.initGuessMultiStart = true;
    p.ctx.initGuessMultiStartMaxAttempts = 2;
    p.ctx.maxIter = 3;
    Solved s = solveQuietly(p, true);
    EXPECT_NE(s.out.find("MULTISTART #0\n"), std::string::npos);
    EXPECT_NE(s.out.find("res = 82\nxInitguess = -0.121966 -1.086818 0.684290 -1.075189 0.033269 "
                         "0.744836 0.516803 \nMULTISTART #1\n"),
              std::string::npos)
        << s.out;
    EXPECT_EQ(s.out.find("MULTISTART #2"), std::string::npos);
}

TEST(SolveDriver, UnknownConstraintTypeThrowsWithItsMessage) {
    Problem p = circleRaise(0.8 * kGeo, 30000.0, C_ORBIT);
    p.def.constraintType = static_cast<TerminalConstraintType>(7);
    LtProblemSolution solution;
    solution.res = 12;
    testing::internal::CaptureStdout();
    try {
        processSolving(p.def, p.ctx, solution, false);
        ADD_FAILURE() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown constraint type!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown constraint type!\n");  // printed once
    EXPECT_EQ(solution.res, 12);
}

TEST(SolveDriver, FiguresTheScalingDividesByMustBePositive) {
    struct Case {
        const char* message;
        void (*spoil)(Problem&);
    };
    const Case cases[] = {
        {"processSolving: the gravitational parameter mu must be positive, got 0", [](Problem& p) { p.def.mu = 0.0; }},
        {"processSolving: the thrust Fth must be positive, got -0.5",
         [](Problem& p) { p.def.spacecraft.propulsion.Fth = -0.5; }},
        {"processSolving: the exhaust velocity g0Isp must be positive, got 0",
         [](Problem& p) { p.def.spacecraft.propulsion.g0Isp = 0.0; }},
        {"processSolving: the target semi-major axis must be positive, got 0",
         [](Problem& p) { p.def.statef = State(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Problem p = circleRaise(0.8 * kGeo, 30000.0, C_ORBIT);
        c.spoil(p);
        LtProblemSolution solution;
        testing::internal::CaptureStdout();
        try {
            processSolving(p.def, p.ctx, solution, false);
            ADD_FAILURE() << "no exception";
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.message) + "\n");
    }
}

TEST(SolveDriver, ProcessRunsTheSelectedModes) {
    Problem p = circleRaise(0.8 * kGeo, 30000.0, C_ORBIT);
    const UnknownVector guess = p.ctx.initguess;
    testing::internal::CaptureStdout();
    process(p.def, p.ctx, true);  // neither mode
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p.ctx.initguess, guess);

    p.ctx.simulationMode = true;  // propagates the guess held in the context
    testing::internal::CaptureStdout();
    process(p.def, p.ctx, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Propagating: theta0=0. thetaf=0.130000, format=4\n", 0), 0u) << out;
    EXPECT_EQ(p.ctx.initguess, guess);

    p.ctx.optimisationMode = true;  // solve first, then propagate the solution
    testing::internal::CaptureStdout();
    process(p.def, p.ctx, true);
    out = testing::internal::GetCapturedStdout();
    const size_t solved = out.find("Solution:");
    ASSERT_NE(solved, std::string::npos);
    char line[80];
    std::snprintf(line, sizeof line, "Propagating: theta0=0. thetaf=%f", p.ctx.initguess_duration);
    EXPECT_NE(out.find(line, solved), std::string::npos);
    EXPECT_NE(p.ctx.initguess, guess);
}
