// Minimum propellant for a fixed duration: at the minimum time it is the minimum-time transfer,
// longer durations burn strictly less, and a coplanar circle raise burns what the rocket equation
// gives for the spiral's velocity change whatever the duration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ExampleProblems.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/PropellantTransfer.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

struct MinimumTime {
    TransferProblem problem;
    SolveResult solve;
    double days() const { return solve.solution.transferDuration; }
    double propellant() const { return problem.initialMass() - solve.solution.finalState[6]; }
};

MinimumTime solveMinimumTime(const example_problems::Problem& p) {
    log::ScopedSink quiet([](const log::Message&) {});
    MinimumTime m{TransferProblem::from(p.def), SolveResult()};
    m.solve = solveProblem(m.problem, SolveRequest::fromContext(p.ctx, false, GuessKind::Guess));
    return m;
}

PropellantResult solveFor(const MinimumTime& m, double days) {
    log::ScopedSink quiet([](const log::Message&) {});
    PropellantRequest request;
    request.durationDays = days;
    request.minimumTime = m.solve.unknowns;
    request.minimumTimeDays = m.days();
    return solvePropellant(m.problem, request);
}

}  // namespace

TEST(PropellantTransfer, GtoBurnsTheMinimumTimePropellantAtTheMinimumTimeAndLessWhenLonger) {
    const MinimumTime m = solveMinimumTime(loadExample("gto_geo.xml"));
    ASSERT_TRUE(m.solve.solved()) << m.solve.figures.failure;

    // At the minimum time: the minimum-time transfer, flown with the throttle's rule (nodes on arcs
    // in the eccentric longitude) instead of the 24-node one; the two rules differ by about 1.5e-5
    // on this orbit, hence 5e-5 relative.
    const PropellantResult atMinimum = solveFor(m, m.days());
    ASSERT_TRUE(atMinimum.solved()) << atMinimum.failure;
    EXPECT_NEAR(atMinimum.figures.propellantKg, m.propellant(), 5e-5 * m.propellant());
    EXPECT_NEAR(atMinimum.figures.dutyCycle, 1.0, 5e-5);

    double previous = atMinimum.figures.propellantKg;
    for (double factor : {1.25, 1.5}) {
        const PropellantResult r = solveFor(m, factor * m.days());
        ASSERT_TRUE(r.solved()) << factor << ": " << r.failure;
        EXPECT_LT(r.figures.propellantKg, previous - 1.0) << factor;  // strictly less, by kilograms
        previous = r.figures.propellantKg;
        EXPECT_DOUBLE_EQ(r.figures.durationDays, factor * m.days());
        EXPECT_LT(r.figures.dutyCycle, 0.9) << factor;
        EXPECT_NEAR(r.figures.thrustDays + r.figures.coastDays, r.figures.durationDays, 1e-9 * r.figures.durationDays);
        EXPECT_LT(r.figures.residualNorm, 1e-6) << factor;
        EXPECT_LE(r.figures.smoothing, 1e-3) << factor;    // bang-bang, or within 1e-3 ln 2 C s_f of it
        EXPECT_LT(r.unknowns.timeCostate, 0.0) << factor;  // more time never costs propellant
    }
}

TEST(PropellantTransfer, CircleRaiseBurnsTheRocketEquationOfTheSpiralAtAnyDuration) {
    // Coplanar circles, 30,000 km to GEO: the tangential thrust of a circle changes a alone, so every
    // throttle history of the same velocity change V0 - V1 arrives, and the propellant is
    // m0 (1 - exp(-(V0 - V1) / ve)) at every duration from the minimum time on.
    example_problems::Problem p = loadExample("gto_geo.xml");
    const double start[6] = {30000e3, 0.0, 0.0, 0.0, 0.0, 0.0};
    p.def.state0 = State(start, p.def.spacecraft.mass, p.def.mu);
    p.ctx.initGuessMultiStart = false;
    const double guess[7] = {0.8, 0.0, 0.0, 0.0, 0.0, -0.5, 0.25};
    p.ctx.setInitialGuess(guess);
    const MinimumTime m = solveMinimumTime(p);
    ASSERT_TRUE(m.solve.solved()) << m.solve.figures.failure;

    const double v0 = std::sqrt(p.def.mu / 30000e3), v1 = std::sqrt(p.def.mu / p.def.statef.keplerian[0]);
    const double ve = p.def.spacecraft.propulsion.g0Isp;
    const double rocket = p.def.spacecraft.mass * (1.0 - std::exp(-(v0 - v1) / ve));
    // The averaged spiral reproduces the rocket equation to the integration's 1e-9 and the rule's
    // error on a circle (none to speak of): 1e-6 relative.
    EXPECT_NEAR(m.propellant(), rocket, 1e-6 * rocket);
    for (double factor : {1.2, 1.6}) {
        const PropellantResult r = solveFor(m, factor * m.days());
        ASSERT_TRUE(r.solved()) << factor << ": " << r.failure;
        EXPECT_NEAR(r.figures.propellantKg, rocket, 1e-5 * rocket) << factor;
        EXPECT_LT(r.figures.dutyCycle, 1.0 / factor + 0.01) << factor;
    }
}

TEST(PropellantTransfer, ADurationBelowTheMinimumTimeIsRefusedWithTheMinimum) {
    TransferProblem problem = TransferProblem::from(loadExample("gto_geo.xml").def);
    PropellantRequest request;
    request.durationDays = 90.0;
    request.minimumTimeDays = 103.0759;
    const PropellantResult r = solvePropellant(problem, request);
    EXPECT_EQ(r.outcome, PropellantOutcome::TooShort);
    EXPECT_EQ(r.failure, "no transfer in 90 days: the minimum time is 103.1 days");
}

TEST(PropellantTransfer, WithEclipsesTheThrustArcsAreSunlitAndTheTradeHolds) {
    // The GTO at the March equinox with the cylindrical shadow: the thrust arcs are those where the
    // switching function allows and the Sun is seen; a longer duration still burns less than the
    // minimum time with the same shadow.
    example_problems::Problem p = loadExample("gto_geo.xml");
    p.def.eclipse = EclipseModel::Cylindrical;
    setEpoch(p.def, "2000-03-20T07:35:00");
    const MinimumTime m = solveMinimumTime(p);
    ASSERT_TRUE(m.solve.solved()) << m.solve.figures.failure;
    const PropellantResult r = solveFor(m, 1.25 * m.days());
    ASSERT_TRUE(r.solved()) << r.failure;
    EXPECT_LT(r.figures.propellantKg, m.propellant() - 1.0);
    EXPECT_LT(r.figures.residualNorm, 1e-6);
    EXPECT_LT(r.figures.dutyCycle, 0.8);
}
