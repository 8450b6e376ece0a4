// Solves with the thrust off in the Earth's shadow: an orbit that never meets the shadow gives the
// eclipse-free numbers bit for bit, and the GTO example at an equinox is a longer transfer whose
// solution is an extremal of the equations with the costate of time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "averaging/OrbitArcs.h"
#include "common/ExampleProblems.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ShootingSetup.h"
#include "driver/TransferSearch.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/ShadowModel.h"
#include "environment/SolarEphemeris.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "propagation/StateNumericalPropagator.h"
#include "propagation/TrajectoryFile.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

SolveResult solveQuietly(const LtProblemDefinition& def, const LtProblemContext& ctx) {
    log::ScopedSink quiet([](const log::Message&) {});
    return solveProblem(TransferProblem::from(def), SolveRequest::fromContext(ctx, false, GuessKind::Guess));
}

// The largest |Hbar| / a^(3/2) at 21 points along the solution x of def (the averaged Hamiltonian,
// entry 12's rate being -theta Hbar, against the coast part a^(3/2), the size of each of the two
// terms that cancel), and the costate of time negative at each of them. The propagation is cut
// into 20 pieces to read lambda_t between them.
double worstHamiltonian(const LtProblemDefinition& def, const Unknowns& x, double tolerance = 1e-10) {
    const TransferProblem problem = TransferProblem::from(def);
    TDynamicsAveragedEquinoctial dynamics(def.mu, def.cj2, def.radius, problem.thruster);
    dynamics.setEclipse(problem.eclipse(), problem.epochDays());
    dynamics.setScalingCoefficients(problem.units);
    StateNumericalPropagator propagator(&dynamics, nullptr, ODE_DOPRI5);
    propagator.settol(tolerance, tolerance);
    double y[slot::Count];
    writeStartVector(y, def, x);
    const StateVector v(y);
    v.sma() /= problem.units.lengthUnit;
    v.mass() /= problem.units.massUnit;
    constexpr int kPieces = 20;
    double worst = 0.0;
    for (int k = 0; k <= kPieces; ++k) {
        if (k > 0) {
            EXPECT_EQ(
                propagator.Solve((k - 1.0) / kPieces, y, double(k) / kPieces, static_cast<DYNAMICALMODEL_TYPE>(0)), 1);
            propagator.getLastPoint(y);
        }
        CommonVariables cv;
        dynamics.ComputeCommonVariables(double(k) / kPieces, y, cv);
        double rates[slot::Count];
        dynamics.getDynamics(double(k) / kPieces, cv, rates);
        const double hbar = -rates[slot::HamiltonianDefect] / v.theta();
        worst = std::fmax(worst, std::fabs(hbar) / std::pow(v.sma(), 1.5));
        EXPECT_LT(v.timeCostate(), 0.0) << k;
    }
    return worst;
}

}  // namespace

TEST(EclipseSolve, AnOrbitThatNeverMeetsTheShadowGivesTheEclipseFreeNumbers) {
    // Equatorial, circular, 30,000 km to GEO from the June solstice: the Sun 23.4 deg above the
    // equator puts the shadow's axis 12,000 km (at 30,000 km) to 17,000 km (at GEO) below the plane
    // of the orbit, beyond the Earth's 6,378 km radius, for the whole transfer.
    example_problems::Problem p = loadExample("gto_geo.xml");
    const double start[6] = {30000e3, 0.0, 0.0, 0.0, 0.0, 0.0};
    p.def.state0 = State(start, p.def.spacecraft.mass, p.def.mu);
    p.ctx.initGuessMultiStart = false;
    const double guess[7] = {0.8, 0.0, 0.0, 0.0, 0.0, -0.5, 0.25};  // theta from ((a_f/a_0)^2 - 1)/4
    p.ctx.setInitialGuess(guess);
    const SolveResult plain = solveQuietly(p.def, p.ctx);
    ASSERT_TRUE(plain.solved()) << plain.figures.failure;

    p.def.eclipse = EclipseModel::Cylindrical;
    setEpoch(p.def, "2000-06-21T00:00:00");
    const SolveResult shaded = solveQuietly(p.def, p.ctx);
    ASSERT_TRUE(shaded.solved()) << shaded.figures.failure;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(shaded.solution.solution[i], plain.solution.solution[i]) << i;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(shaded.solution.finalState[i], plain.solution.finalState[i]) << i;
    EXPECT_EQ(shaded.figures.residualNorm, plain.figures.residualNorm);
    EXPECT_EQ(shaded.figures.iterations, plain.figures.iterations);
    // The durations come from different entries (time, propellant) but describe the same flight.
    EXPECT_NEAR(shaded.solution.transferDuration, plain.solution.transferDuration,
                1e-9 * plain.solution.transferDuration);
    EXPECT_EQ(shaded.figures.shadowDays, 0.0);
    EXPECT_EQ(shaded.figures.eclipseRevolutions, 0);
}

TEST(EclipseSolve, GtoAtTheEquinoxIsALongerExtremal) {
    example_problems::Problem p = loadExample("gto_geo.xml");
    p.ctx.initGuessMultiStart = false;
    const SolveResult plain = solveQuietly(p.def, p.ctx);
    ASSERT_TRUE(plain.solved()) << plain.figures.failure;

    p.def.eclipse = EclipseModel::Cylindrical;
    setEpoch(p.def, "2000-03-20T07:35:00");  // the March equinox of 2000
    const SolveResult shaded = solveQuietly(p.def, p.ctx);
    ASSERT_TRUE(shaded.solved()) << shaded.figures.failure;
    // Measured: 103.94 days against 103.08 without the shadow (+0.86 day, 0.8 %), 1.70 days coasting
    // in the shadow over 93 revolutions. At this date the apogee (aop + raan = 178 deg from the
    // equinox direction) points almost at the Sun, so the shadow falls near the perigee and is
    // crossed fast; the steering recovers about half of the time lost. The band holds the figure
    // against tolerance-level changes and fails for a shadow that is ignored (0) or doubled.
    const double longer = shaded.solution.transferDuration - plain.solution.transferDuration;
    EXPECT_GT(longer, 0.5);
    EXPECT_LT(longer, 1.5);
    EXPECT_GT(shaded.figures.shadowDays, 0.0);
    EXPECT_GT(shaded.figures.eclipseRevolutions, 0);
    EXPECT_LT(shaded.figures.residualNorm, 1e-6);  // the Newton tolerance of the example, 1e-8, with margin

    // The trajectory gains the column shadow[-] (the fraction of the row's revolution in the shadow)
    // only with an eclipse model; its integral over time is the report's shadow time.
    LtProblemContext solved = p.ctx;
    shaded.unknowns.storeIn(solved);
    solved.outputNbOfPoints = 24;
    const TrajectoryTable table = propagateTrajectory(p.def, solved, TransferProblem::from(p.def).units, {});
    ASSERT_EQ(table.titles.back(), "shadow[-]");
    double days = 0.0, most = 0.0;
    for (std::size_t r = 1; r < table.rows(); ++r) {
        const double f = table.at(r, table.columns() - 1);
        EXPECT_TRUE(f >= 0.0 && f < 0.1) << r;  // a GTO's shadow is a few per cent of its revolution
        most = std::fmax(most, f);
        days += 0.5 * (f + table.at(r - 1, table.columns() - 1)) * (table.at(r, 0) - table.at(r - 1, 0));
    }
    EXPECT_GT(most, 0.0);
    // The same propagation at the integrator's default tolerance instead of the solve's: 1e-3 day.
    EXPECT_NEAR(days, shaded.figures.shadowDays, 1e-3);
    LtProblemDefinition plainDef = p.def;
    plainDef.eclipse = EclipseModel::None;
    EXPECT_NE(propagateTrajectory(plainDef, solved, TransferProblem::from(plainDef).units, {}).titles.back(),
              "shadow[-]");

    // The steering columns show the thrust off where the row's point is in the shadow: the point
    // from the row's Keplerian columns (L the true longitude), the Sun at the row's date.
    const std::size_t throttle = 15, uT = 16;  // t, six elements, mass, seven costates, then |u|
    ASSERT_EQ(table.titles[throttle], "|u|[-]");
    ASSERT_EQ(table.titles[uT], "uT[-]");
    int dark = 0;
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const double deg = 3.141592653589793 / 180.0;
        const double a = table.at(r, 1), e = table.at(r, 2), half = 0.5 * table.at(r, 3) * deg;
        const double raan = table.at(r, 5) * deg, varpi = table.at(r, 4) * deg + raan, L = table.at(r, 6) * deg;
        const double el[5] = {a, e * std::cos(varpi), e * std::sin(varpi), std::tan(half) * std::cos(raan),
                              std::tan(half) * std::sin(raan)};
        const EquinoctialFrame frame = equinoctialFrame(el[3], el[4]);
        const double radius = a * (1.0 - e * e) / (1.0 + el[1] * std::cos(L) + el[2] * std::sin(L));
        const Eigen::Vector3d position = radius * (std::cos(L) * frame.f + std::sin(L) * frame.g);
        const SunPosition sun = sunPosition(p.def.epoch + table.at(r, 0));
        const bool shadow = inCylindricalShadow(position, sun.direction, p.def.radius);
        dark += shadow ? 1 : 0;
        EXPECT_EQ(table.at(r, throttle) == 0.0, shadow) << r;
        if (shadow) {
            for (std::size_t c = uT; c < uT + 5; ++c) EXPECT_EQ(table.at(r, c), 0.0) << r;
        } else {
            EXPECT_NEAR(std::hypot(table.at(r, uT), table.at(r, uT + 1), table.at(r, uT + 2)), 1.0, 1e-12) << r;
        }
    }
    // 24 rows per revolution, about one in thirty in the shadow at the perigee.
    EXPECT_GT(dark, 20);

    // Along the solution: the averaged Hamiltonian stays zero and the costate of time negative.
    const double worst = worstHamiltonian(p.def, shaded.unknowns);
    // Measured 7.5e-7: the rates are the exact derivatives of the integral Hbar, its 24-node sum
    // differs by the rule's error (docs/eclipse-averaging.md, below 7e-7 of the gradient). With the
    // costate of time held at -1 the same check gives 1.5e-3.
    EXPECT_LT(worst, 1e-5);
}

TEST(EclipseSolve, SeptemberGtoWithoutAGuessIsTheGuessExtremal) {
    // The September equinox puts the GTO's apogee in the shadow. Without a guess the search solves
    // the problem without the shadow and continues its extremals into it, or, when that walk stops,
    // takes the direct starts; either way the answer is the extremal the example's guess converges
    // to, and it is kept without a warning. (Which route gets there depends on the residuals to
    // 1e-9: the continuation's Newton steps stop on their roughness.)
    example_problems::Problem p = loadExample("gto_geo.xml");
    p.def.eclipse = EclipseModel::Cylindrical;
    setEpoch(p.def, "2000-09-22T17:27:00");
    const SolveResult fromGuess = solveQuietly(p.def, p.ctx);
    ASSERT_TRUE(fromGuess.solved()) << fromGuess.figures.failure;

    int warnings = 0;
    SearchResult found;
    {
        log::ScopedSink counting([&](const log::Message& m) {
            if (m.level == log::Level::Warning || m.level == log::Level::Error) ++warnings;
        });
        SearchRequest request;
        request.options.jobs = 2;
        request.polish = SolveRequest::fromContext(p.ctx, false, GuessKind::Extremal);
        found = searchProblem(TransferProblem::from(p.def), request);
    }
    ASSERT_EQ(found.outcome, SearchOutcome::Solved);
    EXPECT_TRUE(found.report.route == "shadow continuation" || found.report.route == "direct") << found.report.route;
    EXPECT_EQ(warnings, 0);
    // The same extremal: the residuals' roughness (1e-7) limits the agreement to about 1e-6.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(found.solve.unknowns.costates[i], fromGuess.unknowns.costates[i], 1e-5) << i;
    EXPECT_NEAR(found.solve.solution.transferDuration, fromGuess.solution.transferDuration, 1e-5);
    EXPECT_GT(found.solve.solution.transferDuration, 107.0);  // 107.49 days, against 103.08 without shadow
    EXPECT_LT(found.solve.figures.residualNorm, kRoughResidualNorm);
}

// A Newton iteration that stops short of the target ("converged slowly", or a stall) is no
// solution: the solve fails and its reason names the miss in metres, eccentricity and degrees.
// Both cases stop at residual norms of 2.5e-4 and 3.2e-5 with the difference Jacobians: 8.3 km and
// 570 m short of GEO, far outside the tolerance (42 m), so the test does not hang on the figures.
TEST(EclipseSolve, AStopShortOfTheTargetIsAFailureThatNamesTheMiss) {
    struct Case {
        const char* example;
        const char* epoch;
        EclipseModel model;
    };
    const Case cases[] = {
        {"leo_geo.xml", "2000-03-20T00:00:00", EclipseModel::Cylindrical},
        {"gto_geo_eclipse.xml", "2024-09-22T12:44:00", EclipseModel::Conical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        example_problems::Problem p = loadExample(c.example);
        p.ctx.initGuessMultiStart = false;
        p.def.eclipse = c.model;
        setEpoch(p.def, c.epoch);
        const SolveResult r = solveQuietly(p.def, p.ctx);
        if (r.solved()) {
            // A better Newton iteration may reach the target: then it must be on it.
            ASSERT_TRUE(r.figures.hasMiss);
            EXPECT_TRUE(r.figures.miss.within(TerminalTolerance(), p.def.statef.keplerian[0]));
            continue;
        }
        EXPECT_EQ(r.outcome, SolveOutcome::NotConverged);
        ASSERT_TRUE(r.figures.hasMiss);
        EXPECT_GT(std::fabs(r.figures.miss.aMetres), 100.0);
        EXPECT_NE(r.figures.failure.find("misses its target: a -"), std::string::npos) << r.figures.failure;
    }
}
