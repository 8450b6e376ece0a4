// The limit on the points of the trajectory cache. Found by fuzzing the numeric entry points
// (fuzz/FuzzNumeric.cpp; the input is fuzz/regressions/numeric/trajectory-points-per-step): a
// target of a = 2e-139 m makes the thrust ratio about 1e-296, so that one integration step sweeps
// countless revolutions, and at 12 points per orbit the step's loop stored points until the time
// or the memory ran out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/LtException.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "propagation/StateNumericalPropagator.h"

using namespace lowthrust;

namespace {

// The averaged dynamics in the solve's scaling (length unit = the target's a, mass unit = the
// mass) and a start vector: a/lengthUnit, ex, ey, hx, hy, L, m/massUnit, the costates and theta.
struct Flight {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<MinTimeOptimalControl> control;
    std::unique_ptr<StateNumericalPropagator> propagator;
    double y0[16] = {};

    Flight(double mu, double j2, double lengthUnit, double thrust, double g0Isp, double mass,
           const double (&start)[16]) {
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(mu, j2, 3132812.5, ThrusterData(thrust, g0Isp));
        dynamics->setScaling(lengthUnit, lengthUnit, mass);
        control = std::make_unique<MinTimeOptimalControl>(dynamics.get(), MIN_TIME);
        propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), control.get(), ODE_DOPRI5);
        propagator->settol(1e-6, 1e-6);
        propagator->SetNumberOfPointsPerOrbit(12);
        std::copy(start, start + 16, y0);
    }
};

}  // namespace

TEST(TrajectoryPointLimit, StepSweepingCountlessRevolutionsIsRefusedAtOnce) {
    // The fuzzer's problem as decoded: a, ex, ey, hx, hy of the start, the guess, and the
    // target's a = 2.0087766792234922e-139 m as the length unit.
    const double sma = 2.0087766792234922e-139;
    const double start[16] = {2.0087766792234922e-139 / sma,
                              1.32070917430363e-139,
                              -1.5135755758806314e-139,
                              1.0043883405318678e-139,
                              2.0175918753443994e-278,
                              0.0,
                              1.0,
                              -1.0,
                              -0.99999999999975031,
                              2.0087766792234922e-139,
                              2.0087766792234922e-139,
                              2.0087771503258318e-139,
                              0.0,
                              -0.20790190751457993,
                              2.0087766792234922e-139,
                              0.0};
    Flight f(240609142780303.97, 6.8003027990926055e-09, sma, 0.001, 1000.0, 10.0, start);
    log::ScopedSink quiet([](const log::Message&) {});
    try {
        f.propagator->Solve(0.0, f.y0, 1.0, D_EQUINOCTIAL);
        FAIL() << "the propagation stored its points";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("points per orbit"), std::string::npos) << e.what();
    }
    std::vector<double> t, L;
    std::vector<TrajectoryPoint> points;
    EXPECT_LE(f.propagator->getTrajectoryPoints(t, L, points), 1);
}

TEST(TrajectoryPointLimit, LimitCountsEveryStoredPoint) {
    // GTO to GEO in the GEO scaling, thrust ratio about 1e-3: theta = 0.05 sweeps some eight
    // revolutions, about 95 points at 12 per orbit.
    const double start[16] = {
        24396137.0 / 42164137.0, -0.7278, 0.0254, 0.0612, 0.0, 0.0, 1.0, -1.0, 0.5, 0.0, 0.2, 0.0, 0.0, 0.1, 0.05, 0.0};
    log::ScopedSink quiet([](const log::Message&) {});
    for (const double limit : {50.0, 200.0}) {
        Flight f(3.986004418e14, 0.0, 42164137.0, 0.35, 1800.0 * 9.80665, 1500.0, start);
        f.propagator->setMaxStoredPoints(limit);
        std::vector<double> t, L;
        std::vector<TrajectoryPoint> points;
        if (limit < 95.0) {
            EXPECT_THROW(f.propagator->Solve(0.0, f.y0, 1.0, D_EQUINOCTIAL), LtException);
            EXPECT_LE(f.propagator->getTrajectoryPoints(t, L, points), 50);
        } else {
            EXPECT_EQ(f.propagator->Solve(0.0, f.y0, 1.0, D_EQUINOCTIAL), 1);
            EXPECT_GT(f.propagator->getTrajectoryPoints(t, L, points), 80);
            EXPECT_LE(points.size(), 200u);
        }
    }
}
