// What a solve hands to a person and a program: the steering columns of the trajectory file at
// the true longitude, the figures of the solve, and failures after a converged Newton iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/TextFiles.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/SolutionReport.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "input/UtilsInputScript.h"

using namespace lowthrust;

using text_files::columns;
using text_files::readLines;
using text_files::tempPath;

namespace {

constexpr double kRadToDeg = 57.29577951308232;

struct Example {
    LtProblemDefinition def;
    LtProblemContext ctx;
    ProblemScaling scaling;

    explicit Example(const char* file) {
        InputScriptReader reader;
        EXPECT_TRUE(reader.Init());
        reader.Default(def, ctx);
        log::ScopedSink quiet([](const log::Message&) {});
        EXPECT_TRUE(reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + file, def, ctx));
        TDynamicsAveragedEquinoctial dynamics(def.mu, def.cj2, def.radius, def.spacecraft.propulsion);
        dynamics.setScaling(def.statef.keplerian[0], def.statef.keplerian[0], def.state0.mass);
        dynamics.getScalingCoefficients(scaling);
        scaling.timeUnit = scaling.massUnit * scaling.velocityUnit / def.spacecraft.propulsion.Fth;
        ctx.outputFilename.clear();
        ctx.reportFilename.clear();
        ctx.initGuessMultiStart = false;
    }
};

// The rows of the equinoctial trajectory (with costates and thrust direction, 90 points per orbit)
// of the example's guess, read back from the file: t, a, ex, ey, hx, hy, L[rad], mass, 7 costates, |u|, uT, uN, uW,
// psi, xi.
std::vector<std::vector<double>> equinoctialRows(Example& ex, const char* name) {
    ex.ctx.outputFormat = D_EQUINOCTIAL;
    ex.ctx.outputCostates = true;
    ex.ctx.outputNbOfPoints = 90;
    ex.ctx.outputFilename = tempPath(name);
    log::ScopedSink quiet([](const log::Message&) {});
    EXPECT_EQ(processPropagation(ex.def, ex.ctx, false, nullptr, ex.scaling), 1);
    std::vector<std::vector<double>> rows;
    for (const std::string& line : readLines(ex.ctx.outputFilename))
        if (!line.empty() && line[0] != '%') rows.push_back(columns(line));
    return rows;
}

// The rows of the first revolution.
std::vector<std::vector<double>> firstRevolution(const std::vector<std::vector<double>>& rows) {
    std::vector<std::vector<double>> first;
    for (const auto& row : rows)
        if (row[6] - rows.front()[6] < 2.0 * M_PI) first.push_back(row);
    return first;
}

}  // namespace

TEST(TrajectorySteering, GtoAnglesFollowTheLawAtTheTrueLongitude) {
    Example ex("gto_geo.xml");
    ASSERT_GE(ex.def.state0.keplerian[1], 0.5);
    const auto rows = equinoctialRows(ex, "steering_gto.txt");
    ASSERT_GT(rows.size(), 200u);
    ASSERT_EQ(rows[0].size(), 21u);

    // On an orbit of eccentricity 0.73 the in-plane angle swings around each revolution.
    const auto first = firstRevolution(rows);
    ASSERT_GT(first.size(), 50u);
    auto [low, high] =
        std::minmax_element(first.begin(), first.end(), [](const auto& a, const auto& b) { return a[19] < b[19]; });
    EXPECT_GT((*high)[19] - (*low)[19], 30.0);

    // Every row's direction is the control law at that row's state and true longitude. The file
    // keeps 15 digits of the elements and 11 of the costates; the direction is printed to 1e-8.
    constexpr double kDirectionTol = 1e-7;
    TDynamicsAveragedEquinoctial dynamics(ex.def.mu, ex.def.cj2, ex.def.radius, ex.def.spacecraft.propulsion);
    dynamics.setScalingCoefficients(ex.scaling);
    MinTimeOptimalControl law(&dynamics, MIN_TIME);
    for (std::size_t k = 0; k < rows.size(); k += 17) {
        const auto& r = rows[k];
        double point[14] = {r[1] / ex.scaling.lengthUnit, r[2], r[3], r[4], r[5], r[6], r[7] / ex.scaling.massUnit};
        for (int i = 0; i < 7; ++i) point[7 + i] = r[8 + i];
        const Eigen::Vector3d u = law.GetOptimalControlDirection(point);
        SCOPED_TRACE(k);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[16 + i], u[i], kDirectionTol);
        EXPECT_NEAR(r[19], std::atan2(u[1], u[0]) * kRadToDeg, 1e-5);
        EXPECT_NEAR(r[20], std::atan(u[2] / std::hypot(u[0], u[1])) * kRadToDeg, 1e-5);
    }
}

TEST(TrajectorySteering, NodeChangeThrustsOutOfPlaneBothWaysWithinAnOrbit) {
    Example ex("sma_ecc_inc_raan.xml");
    const auto first = firstRevolution(equinoctialRows(ex, "steering_raan.txt"));
    ASSERT_GT(first.size(), 50u);
    double low = 0.0, high = 0.0;
    for (const auto& r : first) {
        low = std::min(low, r[20]);
        high = std::max(high, r[20]);
    }
    EXPECT_LT(low, -1.0);
    EXPECT_GT(high, 1.0);
}

TEST(TrajectoryFile, DescriptionLineGivesTheBodyAndTheLayout) {
    Example ex("gto_geo.xml");
    equinoctialRows(ex, "description.txt");
    const std::vector<std::string> lines = readLines(ex.ctx.outputFilename);
    ASSERT_GT(lines.size(), 3u);
    char expected[160];
    std::snprintf(expected, sizeof expected, "%% format=2 representation=equinoctial mu[m^3/s^2]=%.17g radius[m]=%.17g",
                  ex.def.mu, ex.def.radius);
    EXPECT_EQ(lines[2], expected);
    // One title per column.
    std::size_t titles = 0;
    for (std::size_t i = 1; i < lines[1].size(); ++i) titles += lines[1][i] != ' ' && lines[1][i - 1] == ' ';
    EXPECT_EQ(titles, columns(lines[3]).size());
}

TEST(SolveFigures, ReportTheConvergenceAndTheFinalOrbit) {
    Example ex("gto_geo.xml");
    LtProblemSolution solution;
    SolveFigures figures;
    log::ScopedSink quiet([](const log::Message&) {});
    ASSERT_EQ(processSolving(ex.def, ex.ctx, solution, false, figures), 0);
    EXPECT_EQ(figures.failure, "");
    EXPECT_EQ(figures.attempts, 1);
    EXPECT_GE(figures.iterations, 1);
    // Every iteration evaluates the residuals at least once and computes one integrated Jacobian.
    EXPECT_GE(figures.residualEvaluations, figures.iterations);
    EXPECT_GE(figures.jacobians, figures.iterations);
    EXPECT_LT(figures.residualNorm, 1e-6);
    EXPECT_GT(figures.wallTime, 0.0);
    EXPECT_NEAR(solution.finalState[6], ex.def.state0.mass - solution.consumedMass, 1e-9);
    // GEO: a of the target, e and i near 0 (the Newton tolerance bounds them).
    const FinalOrbit o = finalOrbit(solution, solution.scaling);
    EXPECT_NEAR(o.sma / ex.def.statef.keplerian[0], 1.0, 1e-6);
    EXPECT_LT(o.ecc, 1e-6);
    EXPECT_LT(o.inc, 1e-4);
}

TEST(SolveFigures, FailuresAfterConvergenceFailTheSolve) {
    // The Newton iteration converges; what follows cannot be done. The solve then fails with the
    // reason, and neither the solution record nor the context's guess takes the solution.
    struct Case {
        const char* name;
        std::string trajectory;
        std::string report;
        const char* reason;
    };
    const Case cases[] = {
        {"trajectory file in a missing folder", "/nonexistent-dir/traj.txt", "",
         "cannot write the trajectory file /nonexistent-dir/traj.txt: No such file or directory"},
        {"report in a missing folder", tempPath("ok_traj.txt"), "/nonexistent-dir/report.xml",
         "cannot write the report /nonexistent-dir/report.xml: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Example ex("gto_geo.xml");
        ex.ctx.outputFilename = c.trajectory;
        ex.ctx.reportFilename = c.report;
        const LtProblemContext before = ex.ctx;
        LtProblemSolution solution;
        SolveFigures figures;
        std::string errors;
        log::ScopedSink sink([&](const log::Message& m) {
            if (m.level == log::Level::Error) errors += m.text;
        });
        EXPECT_EQ(processSolving(ex.def, ex.ctx, solution, false, figures), -1);
        EXPECT_EQ(figures.failure, c.reason);
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_EQ(solution.dvcost, 0.0);
        EXPECT_TRUE(solution.res == 0 || solution.res == 4);
        EXPECT_EQ(ex.ctx.initguess, before.initguess);
    }
}

TEST(PropagationSettings, AnIntegratorFailureIsAFailureWithItsReason) {
    Example ex("gto_geo.xml");
    PropagationSettings settings;
    settings.maxSteps = 3;
    std::string failure;
    double last[16] = {};
    log::ScopedSink quiet([](const log::Message&) {});
    EXPECT_EQ(runPropagation(ex.def, ex.ctx, false, last, ex.scaling, settings, failure), 0);
    EXPECT_EQ(failure.rfind("the propagation failed: *** Integration error (-2)", 0), 0u) << failure;
}
