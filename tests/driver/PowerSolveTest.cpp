// Transfers whose thrust follows the power of the arrays: GTO-1 given by power with a constant power
// is the transfer of its thrust, the inverse-square law makes a January launch shorter than a July
// one, and the arrays' degradation lengthens every transfer, the longer ones the more; with the
// cylindrical shadow a constant power is its thrust's eclipse transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ExampleProblems.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

SolveResult solveQuietly(const LtProblemDefinition& def, const LtProblemContext& ctx) {
    log::ScopedSink quiet([](const log::Message&) {});
    SolveRequest request = SolveRequest::fromContext(ctx, false, GuessKind::Guess);
    request.multiStart = false;
    return solveProblem(TransferProblem::from(def), request);
}

// The problem with the distance law, the degradation, the epoch and the mass given.
example_problems::Problem variant(DistanceLaw law, double degradation, const std::string& epoch, double mass = 1200.0) {
    example_problems::Problem p = loadExample("gto1_power.xml");
    p.def.spacecraft.power.law = law;
    p.def.spacecraft.power.degradation = degradation;
    setEpoch(p.def, epoch);
    p.def.spacecraft.mass = mass;
    p.def.state0.mass = mass;
    return p;
}

double days(const SolveResult& r) { return r.solution.transferDuration; }

}  // namespace

// The same equations (a power constant in time is the reference thruster's), so the same transfer to
// the last bit; the tolerance 1e-9 relative would hold any rounding difference of the thrust's one
// formula.
namespace {

// The powered problem (5 kW, efficiency 0.55, Isp 1800 s) and the same given by its thrust solve to
// the same transfer, to 1e-9 relative; returns the powered solve.
SolveResult expectTheTransferOfItsThrust(const example_problems::Problem& powered) {
    example_problems::Problem thrust = powered;
    thrust.def.spacecraft.powered = false;
    thrust.def.spacecraft.propulsion.Fth = 2.0 * 0.55 * 5000.0 / (9.80665 * 1800.0);
    thrust.def.spacecraft.propulsion.g0Isp = 1800.0 * 9.80665;
    EXPECT_NEAR(thrust.def.spacecraft.propulsion.Fth, 0.311580, 5e-7);
    SolveResult a = solveQuietly(powered.def, powered.ctx);
    const SolveResult b = solveQuietly(thrust.def, thrust.ctx);
    EXPECT_TRUE(a.solved()) << a.figures.failure;
    EXPECT_TRUE(b.solved()) << b.figures.failure;
    if (!a.solved() || !b.solved()) return a;
    EXPECT_NEAR(days(a), days(b), 1e-9 * days(b));
    EXPECT_NEAR(a.solution.consumedMass, b.solution.consumedMass, 1e-9 * b.solution.consumedMass);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(a.solution.solution[i], b.solution.solution[i], 1e-9 * std::fabs(b.solution.solution[i]) + 1e-15)
            << i;
    return a;
}

}  // namespace

TEST(PowerSolve, ConstantPowerIsTheTransferOfItsThrust) {
    expectTheTransferOfItsThrust(variant(DistanceLaw::None, 0.0, "2000-01-03T00:00:00"));
}

// With the cylindrical shadow: a power constant in time is its reference thruster's eclipse
// transfer (the same equations: tau = 1 in sunlight, no thruster in the umbra), to 1e-9 relative as
// above. With the inverse-square law, launched on 1 June (the Sun 1.4 % farther than 1 AU and
// receding until July), the transfer is longer than with the power of 1 AU, by less than the 3.3 %
// of aphelion.
TEST(PowerSolve, InTheShadowConstantPowerIsTheEclipseTransferOfItsThrust) {
    example_problems::Problem powered = loadExample("gto1_power_eclipse.xml");
    ASSERT_EQ(powered.def.eclipse, EclipseModel::Cylindrical);
    const SolveResult distance = solveQuietly(powered.def, powered.ctx);
    ASSERT_TRUE(distance.solved()) << distance.figures.failure;

    powered.def.spacecraft.power.law = DistanceLaw::None;
    const SolveResult a = expectTheTransferOfItsThrust(powered);
    ASSERT_TRUE(a.solved());
    EXPECT_GT(days(distance), days(a));
    EXPECT_LT(days(distance) / days(a) - 1.0, 0.033);
}

// With the inverse-square law the thrust is 3.4 % above the 1 AU figure at perihelion (early
// January) and 3.3 % below it at aphelion (early July): a January launch is shorter. No eclipse
// model: the difference is the power's alone.
TEST(PowerSolve, JanuaryLaunchIsShorterThanJuly) {
    const example_problems::Problem january = variant(DistanceLaw::InverseSquare, 0.0, "2000-01-03T00:00:00");
    const example_problems::Problem july = variant(DistanceLaw::InverseSquare, 0.0, "2000-07-04T00:00:00");
    const example_problems::Problem flat = variant(DistanceLaw::None, 0.0, "2000-01-03T00:00:00");
    const SolveResult j = solveQuietly(january.def, january.ctx);
    const SolveResult l = solveQuietly(july.def, july.ctx);
    const SolveResult f = solveQuietly(flat.def, flat.ctx);
    ASSERT_TRUE(j.solved()) << j.figures.failure;
    ASSERT_TRUE(l.solved()) << l.figures.failure;
    ASSERT_TRUE(f.solved()) << f.figures.failure;
    EXPECT_LT(days(j), days(f));
    EXPECT_GT(days(l), days(f));
    // The thrust over the transfer's months is a few percent away from its 1 AU figure: so is the
    // duration (not more than the 3.4 % of the extremes).
    EXPECT_LT(days(f) / days(j) - 1.0, 0.035);
    EXPECT_LT(days(l) / days(f) - 1.0, 0.035);
}

// 5 % a year: each transfer is longer than with arrays that keep their power, and the longer one (a
// spacecraft twice as heavy) loses more, in days and in proportion.
TEST(PowerSolve, DegradationLengthensLongerTransfersMore) {
    double lost[2], ratio[2];
    const double masses[2] = {1200.0, 2400.0};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(masses[k]);
        example_problems::Problem fresh = variant(DistanceLaw::None, 0.0, "2000-01-03T00:00:00", masses[k]);
        example_problems::Problem aged = variant(DistanceLaw::None, 5.0, "2000-01-03T00:00:00", masses[k]);
        const SolveResult a = solveQuietly(fresh.def, fresh.ctx);
        ASSERT_TRUE(a.solved()) << a.figures.failure;
        // From the fresh transfer's solution.
        a.unknowns.storeIn(aged.ctx);
        const SolveResult b = solveQuietly(aged.def, aged.ctx);
        ASSERT_TRUE(b.solved()) << b.figures.failure;
        lost[k] = days(b) - days(a);
        ratio[k] = days(b) / days(a);
        EXPECT_GT(lost[k], 0.0);
    }
    EXPECT_GT(lost[1], lost[0]);
    EXPECT_GT(ratio[1], ratio[0]);
}
