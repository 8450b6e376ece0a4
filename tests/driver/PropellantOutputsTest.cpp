// The outputs of a minimum-propellant solution: the trajectory rows' throttle (0 on the coast arcs
// of the switching function, the steering off there) and duty cycle, and the verification flight
// that switches the thrust at the roots of the switching function along the osculating flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/ExampleProblems.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/PropellantTransfer.h"
#include "driver/VerificationFlight.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "propagation/TrajectoryFile.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

constexpr double kPi = 3.141592653589793;

// The GTO solved for minimum time, then for minimum propellant at each factor of its time.
struct GtoPropellant {
    example_problems::Problem example = loadExample("gto_geo.xml");
    TransferProblem problem = TransferProblem::from(example.def);
    SolveResult minimumTime;
    double minimumDays() const { return minimumTime.solution.transferDuration; }

    GtoPropellant() {
        log::ScopedSink quiet([](const log::Message&) {});
        minimumTime = solveProblem(problem, SolveRequest::fromContext(example.ctx, false, GuessKind::Guess));
    }
    PropellantResult solveAt(double factor) const {
        log::ScopedSink quiet([](const log::Message&) {});
        PropellantRequest request;
        request.durationDays = factor * minimumDays();
        request.minimumTime = minimumTime.unknowns;
        request.minimumTimeDays = minimumDays();
        return solvePropellant(problem, request);
    }
};

const GtoPropellant& gto() {
    static const GtoPropellant solved;
    return solved;
}

std::size_t columnOf(const TrajectoryTable& table, const std::string& title) {
    for (std::size_t j = 0; j < table.columns(); ++j)
        if (table.titles[j] == title) return j;
    ADD_FAILURE() << "no column " << title;
    return 0;
}

bool hasColumn(const TrajectoryTable& table, const std::string& title) {
    for (const std::string& t : table.titles)
        if (t == title) return true;
    return false;
}

// x mod 2 pi into [0, 2 pi).
double wrapPositive(double x) {
    const double y = std::fmod(x, 2.0 * kPi);
    return y < 0.0 ? y + 2.0 * kPi : y;
}

}  // namespace

TEST(PropellantOutputs, TrajectoryRowsCoastExactlyOnTheSwitchingFunctionsCoastArcs) {
    const GtoPropellant& g = gto();
    ASSERT_TRUE(g.minimumTime.solved()) << g.minimumTime.figures.failure;
    const PropellantResult r = g.solveAt(1.5);
    ASSERT_TRUE(r.solved()) << r.failure;

    ASSERT_EQ(r.figures.smoothing, 0.0) << "bang-bang expected at 1.5x";

    LtProblemContext ctx = g.example.ctx;
    ctx.outputFormat = D_AVERAGED_EQUINOCTIAL;
    ctx.outputCostates = true;
    ctx.outputNbOfPoints = 40;
    PropagationSettings settings;
    settings.absoluteTolerance = settings.relativeTolerance = 1e-10;
    const ProblemScaling& units = g.problem.units;
    const TrajectoryTable table =
        propagatePropellantTrajectory(g.example.def, ctx, r.unknowns, r.figures.smoothing, units, settings);

    // The minimum-time rows have neither column (their files are as before).
    EXPECT_FALSE(hasColumn(propagateTrajectory(g.example.def, ctx, units, settings), "throttle[-]"));

    const std::size_t a = columnOf(table, "a[m]"), lsma = columnOf(table, "lsma[scaled]");
    const std::size_t throttle = columnOf(table, "throttle[-]"), duty = columnOf(table, "duty[-]");
    const std::size_t magnitude = columnOf(table, "|u|[-]"), uT = columnOf(table, "uT[-]");

    // The revolution's coast arcs, from the roots of S found in the eccentric longitude: the row's
    // throttle, S evaluated at the row's true longitude, must be 0 exactly inside them.
    TDynamicsAveragedEquinoctial dynamics(g.example.def.mu, g.example.def.cj2, g.example.def.radius,
                                          g.problem.thruster);
    dynamics.setScalingCoefficients(units);
    dynamics.setPropellantObjective(true, r.figures.smoothing);
    std::size_t coast = 0, checked = 0;
    double dutyIntegral = 0.0;
    for (std::size_t k = 0; k < table.rows(); ++k) {
        CommonVariables cv;
        for (int i = 0; i < 7; ++i) cv.state[i] = table.at(k, a + static_cast<std::size_t>(i));
        for (int i = 0; i < 7; ++i) cv.costate[i] = table.at(k, lsma + static_cast<std::size_t>(i));
        cv.state[0] /= units.lengthUnit;
        cv.state[6] /= units.massUnit;
        const RevolutionFigures* revolution = dynamics.revolutionAt(cv);
        ASSERT_NE(revolution, nullptr);
        const double L = table.at(k, a + 5);
        bool inside = revolution->coastThroughout;
        double nearestEnd = revolution->coastThroughout ? kPi : 2.0 * kPi;
        for (int c = 0; c < revolution->coastCount && !revolution->coastThroughout; ++c) {
            const CoastArc& arc = revolution->coast[c];
            const double into = wrapPositive(L - arc.beginL), length = arc.endL - arc.beginL;
            inside = inside || into < length;
            nearestEnd = std::min({nearestEnd, into, 2.0 * kPi - into, std::fabs(into - length)});
        }
        const double delta = table.at(k, throttle);
        if (delta == 0.0) ++coast;
        // Rows within 1e-7 rad of a root are left out: there the two routes (the root refined in F
        // to 1e-14, S at L) may round to different sides, S crossing at a slope of order 1.
        if (nearestEnd > 1e-7) {
            ++checked;
            EXPECT_EQ(delta, inside ? 0.0 : 1.0) << "row " << k << " L " << L;
        }
        // The steering shows the thrust off on the coast rows, on elsewhere.
        if (delta == 0.0) {
            EXPECT_EQ(table.at(k, magnitude), 0.0) << k;
            EXPECT_EQ(table.at(k, uT), 0.0) << k;
        } else {
            EXPECT_GT(table.at(k, magnitude), 0.0) << k;
        }
        if (k > 0)
            dutyIntegral += 0.5 * (table.at(k, duty) + table.at(k - 1, duty)) * (table.at(k, 0) - table.at(k - 1, 0));
    }
    EXPECT_GT(checked, table.rows() * 9 / 10);
    // A substantial part of the rows coast (the duty cycle is about one half at 1.5x).
    EXPECT_GT(coast, table.rows() / 5) << coast << " of " << table.rows();
    EXPECT_LT(coast, table.rows() * 4 / 5) << coast << " of " << table.rows();
    // The time mean of the rows' duty is the solution's: the trapezoidal rule over rows a fraction of
    // a revolution apart, on a duty that changes over tens of revolutions, errs by far below 1e-2.
    EXPECT_NEAR(dutyIntegral / (table.at(table.rows() - 1, 0) - table.at(0, 0)), r.figures.dutyCycle, 1e-2);
}

TEST(PropellantOutputs, FlightSwitchesAtTheRootsAndKeepsToTheAveragedSolution) {
    const GtoPropellant& g = gto();
    ASSERT_TRUE(g.minimumTime.solved()) << g.minimumTime.figures.failure;
    const PropellantResult r = g.solveAt(1.25);
    ASSERT_TRUE(r.solved()) << r.failure;

    FlightRequest request;
    request.unknowns = r.unknowns;
    request.objective = Objective::minimumPropellant(g.problem.definition.durationDays);
    request.settings.pointsPerRevolution = 0;
    // The solution's own throttle (the continuation may stop at a small smoothing), and the same
    // unknowns bang-bang: the thrust switched at the roots of S found as events of the flight.
    for (double smoothing : {r.figures.smoothing, 0.0}) {
        request.objective.smoothing = smoothing;
        const FlightReport flight = flyProblem(g.problem, request);
        std::printf(
            "smoothing %g: switches %ld in %.1f revolutions, mean miss in a %.3g, propellant %.3f kg "
            "(averaged %.3f), thrust ratio %.3g\n",
            smoothing, flight.throttleSwitches, flight.revolutions, flight.meanMiss.aRelative, flight.propellantKg,
            flight.averagedPropellantKg, flight.thrustRatio);
        if (smoothing == 0.0) {
            // Two roots of S per revolution that coasts (the coast arc's ends), most of them coasting.
            EXPECT_GT(flight.throttleSwitches, static_cast<long>(flight.revolutions));
            EXPECT_EQ(flight.throttleSwitches % 2, 0);
        } else {
            EXPECT_EQ(flight.throttleSwitches, 0);  // a continuous throttle: no events
        }
        // The mean elements of the last revolution against the averaged solution: the averaging's
        // error is at most of the order of the thrust ratio; measured 8e-6 (the last revolutions
        // near GEO), so 1e-4 leaves a factor 12 and still fails a flight whose switches are
        // misplaced by a fraction of the coast arcs.
        EXPECT_LT(std::fabs(flight.meanMiss.aRelative), 1e-4) << smoothing;
        // The propellant flown follows the averaged one (measured 3.7e-4 relative; a flight that
        // never coasted would burn the minimum-time 176.6 kg).
        EXPECT_NEAR(flight.propellantKg, flight.averagedPropellantKg, 2e-3 * flight.averagedPropellantKg);
    }

    // The indirect flight has the minimum-time costate equations: refused with the reason.
    request.mode = FlightMode::Indirect;
    try {
        flyProblem(g.problem, request);
        ADD_FAILURE() << "the indirect flight of the throttle flew";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("throttle"), std::string::npos) << e.what();
    }
}
