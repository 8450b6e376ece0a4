// The averaged shooting problem on a coplanar circle-to-circle raise: start vector, bounds,
// residual evaluation, the dry-mass floor and whole Newton solves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "mechanics/State.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintOrbit.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kGeo = 42164137.0;
constexpr double kMass = 1000.0;      // kg
constexpr double kThrust = 0.5;       // N
constexpr double kExhaust = 30000.0;  // m/s
constexpr double kA0 = 0.8 * kGeo;

// Solution of the raise from kA0 to GEO, to a few digits, as a starting guess.
constexpr double kGuess[7] = {0.7, 0.0, 0.0, 0.0, 0.0, -0.01, 0.13};

NonLinearEquationSolverOptions quietOptions(int nitmax) {
    NonLinearEquationSolverOptions o;
    o.mprerr = 0;
    o.mprmon = 0;
    o.mprsol = 0;
    o.nitmax = nitmax;
    return o;
}

// Circular equatorial start at kA0, circular equatorial target at GEO; the driver's bounds.
class CircleRaise : public testing::Test {
protected:
    void SetUp() override {
        ThrusterData thruster(kThrust, exhaust);
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(kMu, 0.0, 6378137.0, thruster);
        problem = std::make_unique<AveragedProblemNlp>(dynamics.get(), &constraint);
        double y[16] = {kA0, 0, 0, 0, 0, 0, kMass};
        problem->setInitialState(y);
        const double elements[6] = {kGeo, 0, 0, 0, 0, 0};
        State target(elements, kMass, kMu);
        problem->setFinalState(target);
        const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
        const double upper[7] = {1, 1, 1, 1, 1, 1, kMass / (kThrust / kExhaust)};
        problem->setBounds(lower, upper);
    }

    // Runs Solve from z and returns its code.
    int solve(double* z, int nitmax = 50) {
        double zscal[7] = {1, 1, 1, 1, 1, 1, 1};
        return problem->Solve(7, z, zscal, 1e-8, quietOptions(nitmax));
    }

    ProblemScaling scaling() const {
        ProblemScaling s;
        dynamics->getScalingCoefficients(s);
        return s;
    }

    double exhaust = kExhaust;
    ConstraintOrbit constraint;
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<AveragedProblemNlp> problem;
};

// The same raise with a 300 m/s exhaust velocity: 85 % of the mass is burnt long before the orbit
// escapes.
class ColdGasRaise : public CircleRaise {
protected:
    void SetUp() override {
        exhaust = 300.0;
        CircleRaise::SetUp();
    }
};

}  // namespace

TEST_F(CircleRaise, SolveFixesScalingAndStartVector) {
    double z[7];
    std::copy(kGuess, kGuess + 7, z);
    ASSERT_EQ(solve(z), 0);
    const ProblemScaling first = scaling();
    EXPECT_DOUBLE_EQ(first.lengthUnit, kGeo);
    EXPECT_DOUBLE_EQ(first.massUnit, kMass);
    EXPECT_DOUBLE_EQ(first.thrustRatio, kThrust / kMass * kGeo * kGeo / kMu);
    EXPECT_DOUBLE_EQ(constraint.targetSma, 1.0);
    EXPECT_DOUBLE_EQ(problem->initialSmaScaled, 0.8);
    EXPECT_DOUBLE_EQ(problem->initialMassScaled, 1.0);

    const double unknowns[7] = {1, 2, 3, 4, 5, 6, 7};
    double y[slot::Count];
    problem->setInitialBoundaryConditions(y, unknowns);
    const std::vector<double> expected = {0.8, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 0, 6, 7, 0, -1};
    EXPECT_EQ(std::vector<double>(y, y + slot::Count), expected);

    // A second solve from another guess derives the same scaling.
    double z2[7] = {0.5, 0.1, 0, 0, 0.1, 0, 0.2};
    solve(z2, 1);
    const ProblemScaling second = scaling();
    EXPECT_EQ(second.lengthUnit, first.lengthUnit);
    EXPECT_EQ(second.thrustRatio, first.thrustRatio);
    EXPECT_EQ(second.velocityUnit, first.velocityUnit);
}

TEST_F(CircleRaise, BoundsClampTheGuessOnce) {
    ProblemScaling s;
    s.lengthUnit = kGeo;
    s.muUnit = kMu;
    s.thrustRatio = 0.01;
    // Seconds of thrusting per unit of theta.
    const double f = std::sqrt(kGeo * kGeo * kGeo / kMu) / 0.01;
    double inside[7] = {0.5, -0.5, 0.0, 1.0, -1.0, 0.25, 0.3};
    double z[7];
    std::copy(inside, inside + 7, z);
    problem->applyBounds(s, z);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(z[i], inside[i]) << i;

    double outside[7] = {3.0, -3.0, 0, 0, 0, 0, 1e9};
    problem->applyBounds(s, outside);
    EXPECT_EQ(outside[0], 1.0);
    EXPECT_EQ(outside[1], -1.0);
    EXPECT_DOUBLE_EQ(outside[6], kMass / (kThrust / kExhaust) / f);
    // The duration bounds are first applied as they stand, then converted.
    double tiny[7] = {0, 0, 0, 0, 0, 0, -2.0};
    problem->applyBounds(s, tiny);
    EXPECT_EQ(tiny[6], 1e-6);
}

TEST_F(CircleRaise, ConvergesToTangentialThrust) {
    double z[7];
    std::copy(kGuess, kGuess + 7, z);
    ASSERT_EQ(solve(z), 0);
    // Circular throughout: the eccentricity and inclination costates stay zero, and the primer
    // vector is tangential with |p| = m (1 + lambda_m C), lambda_a 2 a^1.5 at the start.
    // The Newton iteration stops at a relative accuracy of 1e-8 on unknowns of order one.
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(z[i], 0.0, 1e-7) << i;
    EXPECT_GT(z[6], 0.0);
    double g[7];
    EXPECT_EQ(problem->Function(7, z, g), 0);
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(g[k], 0.0, 1e-8) << k;  // Newton tolerance 1e-8
}

TEST_F(ColdGasRaise, EvaluationFailsAtTheDryMassOrWithoutForwardTime) {
    double z[7] = {0.7, 0, 0, 0, 0, 0, 0.01};
    solve(z, 0);  // fixes the scaling; one step only
    double g[7] = {};
    // A transfer length of zero or below would run the equations backwards in time.
    for (double theta : {0.0, -0.1}) {
        double zb[7] = {0.7, 0, 0, 0, 0, 0, theta};
        EXPECT_EQ(problem->Function(7, zb, g), 1) << theta;
    }
    // Too long a transfer: without a floor the mass goes below 15 % of the start...
    double burn[7] = {0.7, 0, 0, 0, 0, 0, 0.1};
    EXPECT_EQ(problem->Function(7, burn, g), 0);
    double yf[16];
    problem->getPropagator()->getLastPoint(yf);
    EXPECT_LT(yf[6], 0.15);
    EXPECT_GT(yf[6], 0.0);
    // ... and only running out of mass stops it, by exception (the rates grow as 1/m until the
    // integrator gives up, or the dynamics reject a mass below 1e-14).
    double empty[7] = {0.7, 0, 0, 0, 0, 0, 0.2};
    EXPECT_THROW(problem->Function(7, empty, g), LtException);
    // With the dry-mass floor the same propagation stops at the floor and the evaluation fails.
    problem->setDryMass(0.15 * kMass);
    EXPECT_EQ(problem->Function(7, burn, g), 1);
    problem->getPropagator()->getLastPoint(yf);
    EXPECT_LT(yf[6], 0.15 + 0.02);  // the end of the step that crossed the floor
    EXPECT_GT(yf[6], 0.15 - 0.02);
    // From a guess that burns to the floor the Newton solver stops at once.
    double zs[7] = {0.7, 0, 0, 0, 0, 0, 0.1};
    EXPECT_EQ(solve(zs), 82);
    // A guess that stays above the floor but whose full steps would cross it: the damped
    // iteration retries shorter steps and converges.
    double zc[7] = {0.7, 0, 0, 0, 0, 0, 0.05};
    EXPECT_EQ(solve(zc), 0);
}

TEST_F(CircleRaise, NoPropellantIsReportedAndFails) {
    testing::internal::CaptureStdout();
    problem->setDryMass(kMass);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "AveragedProblemNlp: dry mass 1000 kg is not below the initial mass 1000 kg, no transfer "
              "is possible\n");
    double z[7];
    std::copy(kGuess, kGuess + 7, z);
    EXPECT_EQ(solve(z), 82);  // the evaluation at the guess fails
}

TEST_F(CircleRaise, JacobianOfNoTransferFailsAndMissingConstraintWritesNothing) {
    // A transfer length of zero is no transfer: no Jacobian, and nothing written.
    double jac[49];
    for (double& v : jac) v = 7.0;
    const double none[7] = {0.7, 0, 0, 0, 0, 0, 0.0};
    EXPECT_EQ(problem->Jacobian(7, 7, none, jac), -1);
    for (double v : jac) EXPECT_EQ(v, 7.0);
    const double z[7] = {0.7, 0, 0, 0, 0, 0, 0.13};

    AveragedProblemNlp bare(dynamics.get(), nullptr);
    double y[16] = {kA0, 0, 0, 0, 0, 0, kMass};
    bare.setInitialState(y);
    const double elements[6] = {kGeo, 0, 0, 0, 0, 0};
    State target(elements, kMass, kMu);
    bare.setFinalState(target);
    EXPECT_DOUBLE_EQ(bare.finalSma, kGeo);
    double zs[7];
    std::copy(kGuess, kGuess + 7, zs);
    double zscal[7] = {1, 1, 1, 1, 1, 1, 1};
    bare.Solve(7, zs, zscal, 1e-8, quietOptions(0));  // scaling only; residuals are garbage
    double g[7];
    for (double& v : g) v = -3.0;
    EXPECT_EQ(bare.Function(7, z, g), 0);
    for (double v : g) EXPECT_EQ(v, -3.0);
}

TEST_F(CircleRaise, TrajectoryStartsAtTheStartVectorAndReachesTheTarget) {
    double z[7];
    std::copy(kGuess, kGuess + 7, z);
    ASSERT_EQ(solve(z), 0);
    std::vector<double> times;
    std::vector<AveragedProblemNlp::Point14> points;
    EXPECT_EQ(problem->getTrajectory(z, times, points), 1);
    ASSERT_GE(points.size(), 3u);
    ASSERT_EQ(times.size(), points.size());
    EXPECT_DOUBLE_EQ(points.front()[0], 0.8);
    EXPECT_DOUBLE_EQ(points.front()[7], z[0]);
    EXPECT_NEAR(points.back()[0], 1.0, 1e-7);  // integration at 1e-9, Newton at 1e-8
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_GT(times.back(), 0.0);
}

TEST(DryMassEventDetector, MassAboveTheFloor) {
    DryMassEventDetector detector(0.15);
    EXPECT_EQ(detector.getTypeId(), "dry-mass-detector");
    EXPECT_EQ(detector.getName(), "");
    double y[16] = {};
    y[6] = 0.4;
    EXPECT_DOUBLE_EQ(detector.switchingFunction(0.3, y), 0.25);
    y[6] = 0.1;
    EXPECT_LT(detector.switchingFunction(0.3, y), 0.0);
}
