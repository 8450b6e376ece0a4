// The propagation driver on the bundled GTO -> GEO example and on small problems, its trajectory
// file, and the solution report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/TextFiles.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "input/UtilsInputScript.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

using text_files::columns;
using text_files::readLines;
using text_files::tempPath;

namespace {

// The bundled example read from its file, with the scaling of the solve: length unit the target
// semi-major axis, mass unit the initial mass, time unit massUnit * velocityUnit / thrust.
struct Example {
    // The problem as read from the example file, on top of the reader's defaults.
    LtProblemDefinition def;
    LtProblemContext ctx;
    // Units the tests use to scale the start vector and to turn the returned point into days and
    // degrees.
    ProblemScaling scaling;

    // Init and Default run before readXml so that fields the file leaves out keep their defaults;
    // the reader's console output is captured and dropped.
    explicit Example(const char* file) {
        InputScriptReader reader;
        EXPECT_TRUE(reader.Init());
        reader.Default(def, ctx);
        testing::internal::CaptureStdout();
        const bool ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + file, def, ctx);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        TDynamicsAveragedEquinoctial dynamics(def.mu, def.cj2, def.radius, def.spacecraft.propulsion);
        // Both length arguments are the target semi-major axis and the mass unit is the initial
        // mass, matching the scaling of the solve.
        dynamics.setScaling(def.statef.keplerian[0], def.statef.keplerian[0], def.state0.mass);
        dynamics.getScalingCoefficients(scaling);
        // The time unit is replaced by massUnit * velocityUnit / thrust; entry 15 of the returned
        // point counts time in this unit.
        scaling.timeUnit = scaling.massUnit * scaling.velocityUnit / def.spacecraft.propulsion.Fth;
        // Both output names are cleared so that a test writes a file only when it sets a name
        // itself.
        ctx.outputFilename.clear();
        ctx.reportFilename.clear();
    }
};

// Everything one propagation shows: its return code, its captured stdout and its final 16-entry
// point.
struct PropagationRun {
    int result;
    std::string out;
    // From the checks below: entry 0 is sma in metres, 1 and 2 are ex and ey, 5 is the longitude
    // times thrustRatio, 6 is mass in kg, 7 to 13 are the costates, 14 is the guessed end and 15
    // is time in time units.
    double last[16];
};

PropagationRun propagate(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose,
                         const ProblemScaling& s) {
    // run{} value-initialises last, so any entry the driver leaves unwritten reads 0.
    PropagationRun run{};
    testing::internal::CaptureStdout();
    // stdout is captured around the call so that tests can compare the driver's exact text.
    run.result = processPropagation(def, ctx, verbose, run.last, s);
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

// Titles join in file order: 8 state columns, 7 costates, the throttle and 5 steering columns make
// the 21 columns of a row with costates, and 14 without them.
const std::string kKeplerianTitles =
    "%          t[day]                sma[m]                ecc[-]              inc[deg]              aop[deg]"
    "             raan[deg]                L[deg]              mass[kg]";
const std::string kAveragedCostateTitles =
    "      lsma[scaled]       lex[scaled]       ley[scaled]       lhx[scaled]       lhy[scaled]        lL[scaled]"
    "        lm[scaled]";
const std::string kThrottleTitle = "       |u|[-]";
const std::string kControlTitles = "        uT[-]        uN[-]        uW[-]     psi[deg]      xi[deg]";

}  // namespace

TEST(PropagationDriver, GtoGeoFromGuessWritesTrajectoryFile) {
    Example ex("gto_geo.xml");
    ASSERT_EQ(ex.ctx.outputFormat, D_KEPLERIAN);
    ASSERT_TRUE(ex.ctx.outputCostates);
    ex.ctx.outputFilename = tempPath("gto_geo_trajectory.txt");
    // A file left by an earlier run would let the checks pass without this run having written
    // anything.
    std::remove(ex.ctx.outputFilename.c_str());
    const PropagationRun run = propagate(ex.def, ex.ctx, false, ex.scaling);
    // 1 is the driver's success code; the failure cases below show 0 returned on an exception.
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "");  // silent when not verbose

    const std::vector<std::string> lines = readLines(ex.ctx.outputFilename);
    ASSERT_GT(lines.size(), 100u);
    // Layout: a '%' line, the titles, the description, one line per point, a blank line and
    // '%END'.
    EXPECT_EQ(lines[0], "%");
    EXPECT_EQ(lines[1], kKeplerianTitles + kAveragedCostateTitles + kThrottleTitle + kControlTitles);
    char description[160];
    std::snprintf(description, sizeof description,
                  "%% format=2 representation=keplerian mu[m^3/s^2]=%.17g radius[m]=%.17g", ex.def.mu, ex.def.radius);
    EXPECT_EQ(lines[2], description);
    // k + 2 < size stops before the blank line and '%END'.
    for (std::size_t k = 3; k + 2 < lines.size(); ++k) ASSERT_EQ(columns(lines[k]).size(), 21u) << k;
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "%END");

    // First row: the initial orbit (Keplerian file: sma in m, angles in degrees, mass in kg).
    const std::vector<double> first = columns(lines[3]);
    // Row 0 is the start: time 0, sma in metres, inclination in degrees and mass in kg.
    EXPECT_EQ(first[0], 0.0);
    EXPECT_NEAR(first[1], ex.def.state0.keplerian[0], 1e-6);
    EXPECT_NEAR(first[3], ex.def.state0.keplerian[2] * 180.0 / M_PI, 1e-9);
    EXPECT_EQ(first[7], ex.def.state0.mass);

    // Last row: the last point in physical units; %21.15g keeps 15 digits.
    const std::vector<double> last = columns(lines[lines.size() - 3]);
    const ProblemScaling& s = ex.scaling;
    // Time in days is last[15] time units times timeUnit seconds, divided by 86400.
    EXPECT_NEAR(last[0], run.last[15] * s.timeUnit / 86400.0, 1e-10);
    EXPECT_NEAR(last[1], run.last[0], 1e-6);
    // Eccentricity is the length of the vector (ex, ey).
    EXPECT_NEAR(last[2], std::hypot(run.last[1], run.last[2]), 1e-14);
    // Dividing last[5] by thrustRatio gives the longitude in radians, converted here to degrees.
    EXPECT_NEAR(last[6], run.last[5] / s.thrustRatio * 180.0 / M_PI, 1e-9);
    EXPECT_NEAR(last[7], run.last[6], 1e-9);
    // Column 14, lm, is the last costate.
    EXPECT_NEAR(last[14], run.last[13], 1e-10);
    // Column 15 is the throttle, which is full thrust throughout this run.
    EXPECT_EQ(last[15], 1.0);                                                      // throttle
    // uT, uN and uW must form a unit vector to within 1e-7.
    EXPECT_NEAR(std::hypot(last[16], std::hypot(last[17], last[18])), 1.0, 1e-7);  // unit direction

    // The returned point is physical: metres and kilograms; theta unchanged.
    EXPECT_GT(run.last[0], 1e6);
    // The mass stays above 1000 kg but below the start, so propellant was burnt.
    EXPECT_GT(run.last[6], 1000.0);
    EXPECT_LT(run.last[6], ex.def.state0.mass);
    // The end of the run comes back exactly as the guessed duration.
    EXPECT_EQ(run.last[14], ex.ctx.initguess_duration);
}

TEST(PropagationDriver, VerboseLinesAndOptionalFile) {
    Example ex("gto_geo.xml");
    ex.ctx.outputFilename = tempPath("verbose_trajectory.txt");
    ex.ctx.outputCostates = false;
    const PropagationRun run = propagate(ex.def, ex.ctx, true, ex.scaling);
    ASSERT_EQ(run.result, 1);
    // y holds the start vector in physical units; only entries 0 and 6 are rescaled here, to match
    // the scaled S0 line the driver prints.
    double y[kStartVectorSize];
    getInitialConditions(y, ex.def, ex.ctx);
    y[0] /= ex.scaling.lengthUnit;
    y[6] /= ex.scaling.massUnit;
    char buffer[64];
    // %f prints the end value with six decimals, as the header does.
    std::snprintf(buffer, sizeof buffer, "%f", ex.ctx.initguess_duration);
    // Expected text: the header, then S0 with each integrated entry as %18.12f followed by a
    // space, then the line announcing the file.
    std::string expected = std::string("Propagating: theta0=0. thetaf=") + buffer + ", format=1\nS0 = [";
    for (int k = 0; k < slot::EclipseFreeCount; ++k) {  // the integrated entries (no eclipse here)
        std::snprintf(buffer, sizeof buffer, "%18.12f ", y[k]);
        expected += buffer;
    }
    expected += "]\nWriting trajectory to file\n";
    EXPECT_EQ(run.out, expected);
    const std::vector<std::string> lines = readLines(ex.ctx.outputFilename);
    ASSERT_GT(lines.size(), 4u);
    // Without costates a row has 8 + 1 + 5 = 14 columns.
    EXPECT_EQ(lines[1], kKeplerianTitles + kThrottleTitle + kControlTitles);
    EXPECT_EQ(columns(lines[3]).size(), 14u);

    // No file name: nothing written, no line about it.
    ex.ctx.outputFilename.clear();
    const PropagationRun quiet = propagate(ex.def, ex.ctx, true, ex.scaling);
    EXPECT_EQ(quiet.result, 1);
    EXPECT_EQ(quiet.out.find("Writing trajectory to file"), std::string::npos);
    // The final point matches to the bit, so writing the file does not change the integration.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(quiet.last[i], run.last[i]);
}

TEST(PropagationDriver, IdentityScalingKeepsTheStartVector) {
    // A problem already in scaled units (mu = 1, a = 1, m = 1): with the identity scaling nothing is
    // rescaled. The mass falls at the constant rate 1/g0Isp per unit of thrust-normalised time
    // (entry 15), which the integrator follows to rounding.
    LtProblemDefinition def;
    def.mu = 1.0;
    // The second value is g0Isp = 2 in scaled units; the mass check below relies on it.
    def.spacecraft.propulsion = ThrusterData(0.1, 2.0);
    const double elements[6] = {1.0, 0.1, 0.0, 0.05, 0.0, 0.3};
    def.state0 = State(elements, 1.0, 1.0);
    LtProblemContext ctx;
    // The start vector below shows where the values land: the first five in entries 7 to 11, 0.02
    // in entry 14 (the end, printed as thetaf=0.020000) and 0.5 in entry 13, while entries 12 and
    // 15 start at 0.
    ctx.setInitialGuessByValue(1.0, 0.1, 0.0, 0.1, 0.0, 0.02, 0.5);
    // ProblemScaling() is the identity, so S0 prints the values unchanged.
    const PropagationRun run = propagate(def, ctx, true, ProblemScaling());
    EXPECT_EQ(run.result, 1);
    const double start[16] = {1.0, 0.1, 0.0, 0.05, 0.0, 0.0, 1.0, 1.0, 0.1, 0.0, 0.1, 0.0, 0.0, 0.5, 0.02, 0.0};
    std::string expected = "Propagating: theta0=0. thetaf=0.020000, format=4\nS0 = [";
    char buffer[64];
    for (double v : start) {
        std::snprintf(buffer, sizeof buffer, "%18.12f ", v);
        expected += buffer;
    }
    EXPECT_EQ(run.out, expected + "]\n");
    EXPECT_EQ(run.last[14], 0.02);
    // At a mass rate of 1/2 per time unit, the mass after time t is 1 - t / 2.
    EXPECT_NEAR(run.last[6], 1.0 - run.last[15] / 2.0, 1e-12);
    EXPECT_GT(run.last[0], 1.0);  // thrust along the primer of lambda_a > 0 raises a
}

TEST(PropagationDriver, FailuresAreReportedNotThrown) {
    struct Case {
        const char* name;
        std::function<void(Example&)> change;
        int result;
        const char* message;
        bool fileWritten;
    };
    // A bad output path or format still returns 1 and only prints that writing failed; a zero mass
    // or ex = 1.05 (a hyperbolic start) throws inside the driver, which returns 0 and prints
    // 'Exception during propagation'. No case leaves a file behind.
    const Case cases[] = {
        {"unwritable trajectory path", [](Example& ex) { ex.ctx.outputFilename = "/nonexistent-dir/trajectory.txt"; },
         1, "   Failed writing solution to file!\n", false},
        {"unknown trajectory format", [](Example& ex) { ex.ctx.outputFormat = static_cast<DYNAMICALMODEL_TYPE>(16); },
         1, "   Failed writing solution to file!\n", false},
        {"zero mass", [](Example& ex) { ex.def.state0.mass = 0.0; }, 0, "Exception during propagation\n", false},
        {"hyperbolic start", [](Example& ex) { ex.def.state0.equinoctial[1] = 1.05; }, 0,
         "Exception during propagation\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Example ex("gto_geo.xml");
        const std::string path = tempPath("failure_trajectory.txt");
        // The file is removed first, so its absence after the run means something.
        std::remove(path.c_str());
        ex.ctx.outputFilename = path;
        c.change(ex);
        const PropagationRun run = propagate(ex.def, ex.ctx, false, ex.scaling);
        EXPECT_EQ(run.result, c.result);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(std::ifstream(path).good(), c.fileWritten);
        // After an exception the driver never reaches the write step.
        if (c.result == 0) {
            EXPECT_EQ(run.out.find("Writing trajectory"), std::string::npos);
        }
    }
    // A spacecraft that runs out of propellant half way: the integration error is reported, and the
    // point returned is the last one reached.
    LtProblemDefinition def;
    def.mu = 1.0;
    // With g0Isp = 0.01 the unit mass burns at 100 per time unit and is gone near t = 0.01, well
    // before the guessed end of 0.5.
    def.spacecraft.propulsion = ThrusterData(0.1, 0.01);
    const double elements[6] = {1.0, 0.1, 0.0, 0.05, 0.0, 0.0};
    def.state0 = State(elements, 1.0, 1.0);
    LtProblemContext ctx;
    ctx.setInitialGuessByValue(1.0, 0.1, 0.0, 0.1, 0.0, 0.5, 0.0);
    ctx.outputFilename = tempPath("fuel_trajectory.txt");
    std::remove(ctx.outputFilename.c_str());
    const PropagationRun run = propagate(def, ctx, false, ProblemScaling());
    EXPECT_EQ(run.result, 0);
    // The integrator's error code is printed together with the time it was reached.
    EXPECT_NE(run.out.find("*** Integration error (-3) at t="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Exception during propagation\n"), std::string::npos);
    EXPECT_FALSE(std::ifstream(ctx.outputFilename).good());
    // The returned point is where the integration stopped: time advanced, mass near zero and entry
    // 5 still short of 0.5.
    EXPECT_GT(run.last[15], 0.0);
    EXPECT_LT(run.last[6], 1e-6);
    EXPECT_LT(run.last[5], 0.5);
}

TEST(SolutionReport, GoldenLayoutIsWellFormedXml) {
    LtProblemContext ctx;
    ctx.reportFilename = tempPath("report.txt");
    LtProblemDefinition def;
    def.constraintType = C_SMA_ECC_INC_RAAN;
    ProblemScaling scaling;
    // With theta = 2 pi * thrustRatio the report shows a longitude of 2 pi rad, 1.0 revolution,
    // and theta printed as 0.00653891.
    scaling.thrustRatio = 1.0407e-3;
    // A timeUnit of 13177100.5 s prints as 1.31771e+07 under scale1.
    scaling.timeUnit = 13177100.5;
    LtProblemSolution solution;
    solution.solution = {-1.25, 0.5, -0.125, 0.2, 0.0, 0.1, 2.0 * M_PI * scaling.thrustRatio};
    // 91.23456 days prints with three decimals as 91.235.
    solution.transferDuration = 91.23456;
    solution.consumedMass = 82.9214;
    solution.dvcost = 1654.3216;
    // Final state as sma, ex, ey, hx, hy, L, mass: ecc 0.00002236 is hypot(1e-5, -2e-5), aop
    // 296.565051 is atan2(-2e-5, 1e-5) in degrees wrapped into [0, 360) with raan 0, and inc
    // 0.000401 deg is 2 atan(3.5e-6) in degrees.
    solution.finalState = {42164137.1234, 1e-5, -2e-5, 3.5e-6, 0.0, 0.9, 1417.1};
    solution.res = 4;
    SolveFigures figures;
    figures.residualNorm = 3.25e-9;
    figures.iterations = 3;
    figures.residualEvaluations = 25;
    figures.attempts = 1;
    figures.wallTime = 0.0161;
    // writeTextFile returns true once the file is written; the file is then read back so that
    // every line can be compared.
    ASSERT_TRUE(writeTextFile(ctx.reportFilename, solutionReportXml(def, scaling, solution, figures)));
    const std::vector<std::string> expected = {
        "<solution>",
        "   <objective>MIN_TIME</objective>",
        "   <constraint>C_SMA_ECC_INC_RAAN</constraint>",
        "   <longitude unit=\"rad\">6.283185</longitude>",
        "   <revs>1.0</revs>",
        "   <tof unit=\"day\">91.235</tof>",
        "   <dm unit=\"kg\">82.921</dm>",
        "   <dv unit=\"m/s\">1654.322</dv>",
        "   <unknown>",
        "      <lambda_1>-1.25000000</lambda_1>",
        "      <lambda_2>0.50000000</lambda_2>",
        "      <lambda_3>-0.12500000</lambda_3>",
        "      <lambda_4>0.20000000</lambda_4>",
        "      <lambda_5>0.00000000</lambda_5>",
        "      <lambda_6>0.10000000</lambda_6>",
        "      <theta>0.00653891</theta>",
        "   </unknown>",
        "   <final_state>",
        "      <sma unit=\"m\">42164137.123</sma>",
        "      <ex>0.00001000</ex>",
        "      <ey>-0.00002000</ey>",
        "      <hx>0.00000350</hx>",
        "      <hy>0.00000000</hy>",
        "   </final_state>",
        "   <scale1 unit=\"s\">1.31771e+07</scale1>",
        "   <scale2>0.0010407</scale2>",
        "   <final_mass unit=\"kg\">1417.100</final_mass>",
        "   <final_orbit>",
        "      <sma unit=\"m\">42164137.123</sma>",
        "      <ecc>0.00002236</ecc>",
        "      <inc unit=\"deg\">0.000401</inc>",
        "      <aop unit=\"deg\">296.565051</aop>",
        "      <raan unit=\"deg\">0.000000</raan>",
        "      <L unit=\"deg\">229.535468</L>",
        "   </final_orbit>",
        "   <convergence>",
        "      <newton_code>4</newton_code>",
        "      <residual_norm>3.250e-09</residual_norm>",
        "      <iterations>3</iterations>",
        "      <residual_evaluations>25</residual_evaluations>",
        "      <attempts>1</attempts>",
        "      <wall_time unit=\"s\">0.016</wall_time>",
        "   </convergence>",
        "</solution>",
    };
    const std::vector<std::string> lines = readLines(ctx.reportFilename);
    // The line counts are checked first, so the loop can index both vectors.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;

    // printSolutionFile writes the same layout without the solve's figures; a report that cannot
    // be written is a failure.
    EXPECT_EQ(printSolutionFile(ctx, def, scaling, solution), 0);
    EXPECT_EQ(readLines(ctx.reportFilename)[10], expected[10]);
    ctx.reportFilename = "/nonexistent-dir/report.txt";
    EXPECT_EQ(printSolutionFile(ctx, def, scaling, solution), -1);
}

TEST(SolutionReport, ConstraintNames) {
    const std::pair<int, const char*> cases[] = {
        {C_ENERGY, "C_ENERGY"},
        {C_ORBIT, "C_ORBIT"},
        {C_SMA_ECC_INC, "C_SMA_ECC_INC"},
        {C_SMA_ECC_INC_AOP, "C_SMA_ECC_INC_AOP"},
        {C_SMA_ECC_INC_RAAN, "C_SMA_ECC_INC_RAAN"},
        {7, "N/A"},
        {-1, "N/A"},
    };
    // Values outside the enumeration, such as 7 and -1, map to 'N/A'.
    for (const auto& [type, name] : cases)
        EXPECT_EQ(getTerminalConstraintString(static_cast<TerminalConstraintType>(type)), name) << type;
}
