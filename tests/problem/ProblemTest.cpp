// The problem layer: the units of a transfer from one function, every driver held to them, and the
// records turned into the working problem (target kind, unknowns with theta once, start vector).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/ExampleProblems.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ProblemChecks.h"
#include "driver/TransferSearch.h"
#include "driver/VerificationFlight.h"
#include "dynamics/StateVector.h"
#include "problem/ProblemUnits.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;
using example_problems::loadExample;
using example_problems::Problem;

namespace {

// Every figure of two sets of units, bit for bit: the drivers must take the same numbers, not
// numbers that agree to a tolerance.
void expectSameUnits(const ProblemScaling& got, const ProblemScaling& want, const char* who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(got.lengthUnit, want.lengthUnit);
    EXPECT_EQ(got.muUnit, want.muUnit);
    EXPECT_EQ(got.massUnit, want.massUnit);
    EXPECT_EQ(got.thrustRatio, want.thrustRatio);
    EXPECT_EQ(got.velocityUnit, want.velocityUnit);
    EXPECT_EQ(got.timeUnit, want.timeUnit);
}

}  // namespace

TEST(ProblemUnits, GtoExampleFigures) {
    const Problem p = loadExample("gto_geo.xml");
    const ProblemScaling u = problemUnits(p.def);
    // 1500 kg, 0.35 N, a GEO target (42164.137 km) about the Earth (3.986004418e14 m^3/s^2).
    EXPECT_EQ(u.lengthUnit, 42164137.0);
    EXPECT_EQ(u.muUnit, 3.986004418e14);
    EXPECT_EQ(u.massUnit, 1500.0);
    // Closed forms written differently from the library's, so within a few roundings (1e-14
    // relative): circular speed at GEO, thrust over gravity acceleration there, and the time in
    // which the thrust brings the mass to the circular speed.
    const double v = std::sqrt(3.986004418e14 / 42164137.0);
    EXPECT_NEAR(u.velocityUnit, v, 1e-14 * v);
    const double ratio = (0.35 / 1500.0) / (3.986004418e14 / (42164137.0 * 42164137.0));
    EXPECT_NEAR(u.thrustRatio, ratio, 1e-14 * ratio);
    EXPECT_NEAR(u.timeUnit, 1500.0 * v / 0.35, 1e-14 * u.timeUnit);
    // The figures the solution report prints for the example (scale2, scale1; 6 digits, so within
    // half the last digit).
    EXPECT_NEAR(u.thrustRatio, 0.00104070, 5e-9);
    EXPECT_NEAR(u.timeUnit, 1.31771e7, 50.0);
    EXPECT_NEAR(u.velocityUnit, 3074.661289, 1e-6);
    EXPECT_NEAR(secondsPerTheta(u), std::sqrt(std::pow(42164137.0, 3) / 3.986004418e14) / ratio,
                1e-14 * secondsPerTheta(u));
}

// Solve, search, checks, propagation and the verification flight of the GTO example all work in
// problemUnits' figures. (The bindings' are held in tests/python/test_problem_units.py.)
TEST(ProblemUnits, EveryDriverTakesTheseUnits) {
    Problem p = loadExample("gto_geo.xml");
    const ProblemScaling units = problemUnits(p.def);
    const TransferProblem problem = TransferProblem::from(p.def);
    expectSameUnits(problem.units, units, "TransferProblem");

    // The solve, through the records and through the problem layer.
    LtProblemContext ctx = p.ctx;
    LtProblemSolution solution;
    ASSERT_EQ(processSolving(p.def, ctx, solution, false), 0);
    expectSameUnits(solution.scaling, units, "processSolving");
    EXPECT_EQ(solution.solutionLongitude, solution.solution[6] / units.thrustRatio);
    const SolveResult solved = solveProblem(problem, SolveRequest::fromContext(p.ctx, false));
    ASSERT_TRUE(solved.solved());
    expectSameUnits(solved.solution.scaling, units, "solveProblem");
    EXPECT_EQ(solved.unknowns.vector(), solution.solution);

    // The search: its estimate of theta, over the thrust ratio, is a longitude within the design's
    // spread (a factor of 3) of the solved one; its answer is solved in the same units.
    const double estimatedLongitude = estimateTransferLength(p.def) / units.thrustRatio;
    EXPECT_GT(estimatedLongitude, solution.solutionLongitude / 3.0);
    EXPECT_LT(estimatedLongitude, solution.solutionLongitude * 3.0);
    SearchRequest search;
    search.options.starts = 8;
    search.options.jobs = 1;
    search.options.continuation = false;
    search.options.lastResort = false;
    search.polish = SolveRequest::fromContext(p.ctx, false);
    const SearchResult found = searchProblem(problem, search);
    ASSERT_EQ(found.outcome, SearchOutcome::Solved);
    expectSameUnits(found.solve.solution.scaling, units, "searchProblem");

    // The checks: theta's box is the bound's duration in problemUnits' seconds per unit of theta.
    LtProblemContext far = p.ctx;
    far.initguess_duration = 1e6;
    double lower[7], upper[7];
    computeBounds(p.def, lower, upper);
    char moved[64];
    std::snprintf(moved, sizeof moved, "nrev 1e+06 -> %g", upper[6] / secondsPerTheta(units));
    EXPECT_NE(describeGuessClamping(p.def, far).find(moved), std::string::npos) << describeGuessClamping(p.def, far);
    EXPECT_EQ(describeGuessClamping(problem, Unknowns::fromContext(far)), describeGuessClamping(p.def, far));

    // The propagation: the problem layer's and the records' entry point with problemUnits agree bit
    // for bit, and the trajectory's time column is the last time entry in timeUnit.
    PropagateRequest run = PropagateRequest::fromContext(ctx, false);
    run.output.trajectoryFile.clear();
    const PropagateResult propagated = propagateProblem(problem, run);
    ASSERT_EQ(propagated.outcome, PropagateOutcome::Completed);
    LtProblemContext quiet = ctx;
    quiet.outputFilename.clear();
    double last[slot::Count] = {};
    ASSERT_GT(processPropagation(p.def, quiet, false, last, units), 0);
    for (int k = 0; k < slot::Count; ++k) EXPECT_EQ(propagated.last[k], last[k]) << k;
    const TrajectoryTable table = propagateTrajectory(p.def, quiet, units, PropagationSettings());
    ASSERT_GT(table.rows(), 0u);
    // Days of the last row (printed to the file's precision, 1e-9 relative covers it).
    const double days = ConstStateVector(last).time() * units.timeUnit / 86400.0;
    EXPECT_NEAR(table.at(table.rows() - 1, 0), days, 1e-9 * days);

    // The verification flight.
    FlightSettings settings;
    settings.meanPoints = 5;
    settings.pointsPerRevolution = 0;
    const FlightReport flown = flyTransfer(p.def, solution.solution, FlightMode::Averaged, settings);
    EXPECT_EQ(flown.thrustRatio, units.thrustRatio);
    // The flown duration is the averaged solution's end time in seconds (units' time per unit).
    EXPECT_NEAR(flown.durationDays, solution.transferDuration, 1e-6 * solution.transferDuration);
}

TEST(TransferProblem, RefusesTheFiguresUnitsCannotBeBuiltFrom) {
    struct Case {
        const char* message;
        void (*spoil)(LtProblemDefinition&);
    };
    const Case cases[] = {
        {"the gravitational parameter mu must be positive, got 0", [](LtProblemDefinition& d) { d.mu = 0.0; }},
        {"the thrust Fth must be positive, got nan",
         [](LtProblemDefinition& d) { d.spacecraft.propulsion.Fth = std::nan(""); }},
        {"the exhaust velocity g0Isp must be positive, got -1",
         [](LtProblemDefinition& d) { d.spacecraft.propulsion.g0Isp = -1.0; }},
        {"the target semi-major axis must be positive, got 0", [](LtProblemDefinition& d) { d.statef = State(); }},
        {"the initial mass must be positive, got inf",
         [](LtProblemDefinition& d) { d.state0.mass = std::numeric_limits<double>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LtProblemDefinition def = loadExample("gto_geo.xml").def;
        c.spoil(def);
        EXPECT_EQ(TransferProblem::figureFault(def), c.message);
        try {
            TransferProblem::from(def);
            ADD_FAILURE() << "no exception";
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // An eclipse model needs the date (a record filled in Python may lack it); with it, it is carried.
    LtProblemDefinition shaded = loadExample("gto_geo.xml").def;
    shaded.eclipse = EclipseModel::Cylindrical;
    EXPECT_THROW(
        {
            try {
                TransferProblem::from(shaded);
            } catch (const LtException& e) {
                EXPECT_NE(std::string(e.what()).find("add <epoch>2000-03-22T00:00:00</epoch>"), std::string::npos);
                throw;
            }
        },
        LtException);
    setEpoch(shaded, "2000-03-22T00:00:00");
    EXPECT_EQ(TransferProblem::from(shaded).eclipse(), EclipseModel::Cylindrical);
    EXPECT_EQ(TransferProblem::from(shaded).epochDays(), 80.5);

    const LtProblemDefinition good = loadExample("gto_geo.xml").def;
    const TransferProblem problem = TransferProblem::from(good);
    EXPECT_EQ(problem.target, TargetKind::Orbit);
    EXPECT_EQ(problem.thruster.thrusterType, kTransferThrusterType);
    EXPECT_EQ(problem.thruster.Fth, good.spacecraft.propulsion.Fth);
}

TEST(TargetKind, EveryRecordValueRoundTripsAndAnUnknownOneIsRefused) {
    for (TerminalConstraintType t : {C_ENERGY, C_ORBIT, C_SMA_ECC_INC, C_SMA_ECC_INC_AOP, C_SMA_ECC_INC_RAAN})
        EXPECT_EQ(constraintTypeOf(targetKindOf(t)), t);
    testing::internal::CaptureStdout();
    EXPECT_THROW(targetKindOf(static_cast<TerminalConstraintType>(7)), LtException);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown constraint type!\n");
}

// The records hold theta twice; the problem layer reads initguess_duration only and writes both.
TEST(Unknowns, ThetaIsReadOnceAndTheStartVectorIsTheRecordsOne) {
    const Problem p = loadExample("gto_geo.xml");
    LtProblemContext ctx;
    ctx.initguess = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 99.0};  // initguess[6] is never read
    ctx.initguess_duration = 0.9;
    const Unknowns u = Unknowns::fromContext(ctx);
    EXPECT_EQ(u.theta, 0.9);
    EXPECT_EQ(u.costates[5], 0.6);
    LtProblemContext back;
    u.storeIn(back);
    EXPECT_EQ(back.initguess, (UnknownVector{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.9}));
    EXPECT_EQ(back.initguess_duration, 0.9);

    double mine[slot::Count], records[slot::Count];
    writeStartVector(mine, p.def, u);
    getInitialConditions(records, p.def, ctx);
    for (int k = 0; k < slot::Count; ++k) EXPECT_EQ(mine[k], records[k]) << k;
    const ConstStateVector v(mine);
    EXPECT_EQ(v.sma(), p.def.state0.equinoctial[0]);
    EXPECT_EQ(v.mass(), p.def.state0.mass);
    EXPECT_EQ(v.elementCostate(0), 0.1);
    EXPECT_EQ(v.massCostate(), 0.6);
    EXPECT_EQ(v.theta(), 0.9);
    EXPECT_EQ(v.longitude(), 0.0);
    EXPECT_EQ(v.hamiltonianDefect(), 0.0);
    EXPECT_EQ(v.time(), 0.0);
    EXPECT_FALSE(Unknowns().isGuess());
    EXPECT_TRUE(u.isGuess());
}
