#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/LtException.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"

using namespace lowthrust;

namespace {

const double kPi = std::acos(-1.0);
constexpr double kMu = 3.986004418e14;
constexpr double kJ2 = 1.08262668e-3;
constexpr double kRadius = 6378137.0;

double weightSum(const TDynamicsAveragedEquinoctial& d) {
    double s = 0;
    for (int i = 0; i < d.nodeCount; ++i) s += d.weights[i];
    return s;
}

// Vector (a, ex, ey, hx, hy, L, m, costates, theta, s) with the given elements and costates.
void makeVector(const double* elements, const double* costates, double theta, double* x) {
    std::copy(elements, elements + 7, x);
    std::copy(costates, costates + 7, x + 7);
    x[14] = theta;
    x[15] = 0.0;
}

}  // namespace

TEST(AveragedDynamics, QuadratureTableAndModelType) {
    TDynamicsAveragedEquinoctial dyn(kMu, 0.0, kRadius, ThrusterData(0.5, 30000.0));
    EXPECT_EQ(dyn.GetModelType(), D_AVERAGED_EQUINOCTIAL);
    EXPECT_EQ(dyn.nodeCount, 24);
    EXPECT_EQ(dyn.dimension, 16);
    // The one 24-node table of averaging/, nodes descending and symmetric, weights summing to one
    // (to the rounding of 24 doubles).
    EXPECT_EQ(dyn.nodes[0], 0.9951872199970213);
    EXPECT_EQ(dyn.nodes[23], -0.9951872199970213);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(dyn.nodes[i], -dyn.nodes[23 - i]);
        EXPECT_EQ(dyn.weights[i], dyn.weights[23 - i]);
    }
    EXPECT_EQ(dyn.weights[22], 0.028531388628933663 / 2);
    EXPECT_NEAR(weightSum(dyn), 1.0, 4e-16);
    EXPECT_EQ(dyn.workRecord.transferAngle, 1.0);
}

TEST(AveragedDynamics, CircularEquatorialOrbit) {
    constexpr double kTol = 1e-14;       // sums of 24 terms of order 0.1
    constexpr double kCancelTol = 1e-9;  // the stored table integrates cos L and sin L to a few 1e-9
    TDynamicsAveragedEquinoctial dyn(kMu, kJ2, kRadius, ThrusterData(0.5, 30000.0));
    dyn.setScaling(7e6, 7e6, 1000.0);
    const double el[7] = {1, 0, 0, 0, 0, 0, 1};
    const double co[7] = {1, 0, 0, 0, 0, 0, 0};
    double x[16], f[16];
    makeVector(el, co, 0.1, x);
    CommonVariables cv;
    dyn.ComputeCommonVariables(0.0, x, cv);
    dyn.getDynamics(0.0, cv, f);

    const double sw = weightSum(dyn);
    EXPECT_NEAR(f[0], 0.2 * sw, kTol);
    EXPECT_NEAR(f[5], 0.1 * sw, kTol);
    EXPECT_NEAR(f[15], 0.1 * sw, kTol);
    EXPECT_LT(std::fabs(f[1]), kCancelTol);
    EXPECT_LT(std::fabs(f[2]), kCancelTol);
    EXPECT_EQ(f[3], 0.0);
    EXPECT_EQ(f[4], 0.0);
    EXPECT_EQ(f[14], 0.0);
    EXPECT_NEAR(f[6], -0.1 * sw * dyn.getMassFlowFactor(), kTol);
    EXPECT_NEAR(dyn.GetJacobean(0.3, cv), 0.1, kTol);
}

// The averaged rates are theta times the weighted sum of (rate)/(dL/dt) at the 24 stored nodes,
// checked against the instantaneous model, and for a smooth control they are the revolution mean:
// compared with a 4096-point rectangle rule, spectrally accurate for smooth periodic integrands.
TEST(AveragedDynamics, RatesAreTheRevolutionMeanOfTheInstantaneousRates) {
    TDynamicsAveragedEquinoctial averaged(kMu, 0.0, kRadius, ThrusterData(0.5, 30000.0));
    TDynamicsEquinoctial instantaneous(kMu, 0.0, kRadius, ThrusterData(0.5, 30000.0));
    averaged.setScaling(2.4e7, 2.4e7, 1500.0);
    instantaneous.setScaling(2.4e7, 2.4e7, 1500.0);

    const double el[7] = {0.45, 0.02, -0.015, 0.08, 0.06, 2.0, 0.9};
    const double theta = 3.0;
    struct Case {
        const char* name;
        double costates[7];
        double meanTol;  // distance of the 24-node rule from the revolution mean
    };
    const Case cases[] = {
        // Mostly along the velocity: the direction turns slowly, 24 nodes resolve it (and the
        // stored weights exceed one by 2e-9).
        {"smooth", {1.0, -0.03, 0.02, 0.05, -0.01, 0.05, -0.2}, 1e-8},
        // Strong out-of-plane costates: the direction turns quickly near the nodes of the primer,
        // the 24-node rule is only good to ~1e-4 there.
        {"fast turning", {0.7, -0.3, 0.2, 0.4, -0.1, 0.05, -0.2}, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x[16], f[16];
        makeVector(el, c.costates, theta, x);
        CommonVariables cv;
        averaged.ComputeCommonVariables(0.0, x, cv);
        averaged.getDynamics(0.0, cv, f);

        CommonVariables icv;
        instantaneous.ComputeCommonVariables(0.0, x, icv);
        double nodeSum[16] = {};
        for (int i = 0; i < 24; ++i) {
            double q[16];
            instantaneous.getDynamics(3.141592653589793 * averaged.nodes[i], icv, q);
            for (int j = 0; j < 16; ++j) nodeSum[j] += averaged.weights[i] * theta * q[j] / q[5];
        }
        // The control law is left as after the last node.
        EXPECT_NEAR(averaged.control->primerNorm, instantaneous.control->primerNorm,
                    1e-15 * instantaneous.control->primerNorm);
        constexpr int kPoints = 4096;
        double mean[16] = {};
        for (int n = 0; n < kPoints; ++n) {
            double q[16];
            instantaneous.getDynamics(-kPi + 2 * kPi * n / kPoints, icv, q);
            for (int j = 0; j < 16; ++j) mean[j] += theta * q[j] / q[5] / kPoints;
        }
        constexpr double kSameSumTol = 1e-14;  // the same 24 products, summed in another order
        for (int j = 0; j < 16; ++j) {
            SCOPED_TRACE(j);
            const double scale = std::max(1.0, std::fabs(mean[j]));
            EXPECT_NEAR(f[j], nodeSum[j], kSameSumTol * scale);
            EXPECT_NEAR(f[j], mean[j], c.meanTol * scale);
        }

        // The public integrand gives the same sum, and neither tau nor the longitude entry matters.
        double sum[16] = {};
        averaged.workRecord = cv;
        for (int i = 0; i < 24; ++i) {
            double g[16];
            averaged.integrand(3.141592653589793 * averaged.nodes[i], g);
            for (int j = 0; j < 16; ++j) sum[j] += averaged.weights[i] * g[j];
        }
        double avg[16];
        averaged.average(-kPi, kPi, avg);  // the quadrature base's mean over [-pi, pi]
        x[5] = -1.3;
        double f2[16];
        averaged.ComputeCommonVariables(0.7, x, cv);
        averaged.getDynamics(0.7, cv, f2);
        for (int j = 0; j < 16; ++j) {
            EXPECT_NEAR(sum[j], f[j], kSameSumTol * std::max(1.0, std::fabs(f[j])));
            EXPECT_NEAR(avg[j], f[j], kSameSumTol * std::max(1.0, std::fabs(f[j])));
            EXPECT_EQ(f2[j], f[j]);
        }
    }
}

// The rates depend on the caller's record alone; what an evaluation leaves on the object is the work
// record (cv at the last node's longitude) and the control law's primer norm.
TEST(AveragedDynamics, EvaluationReadsOnlyItsRecordAndLeavesTheWorkRecord) {
    TDynamicsAveragedEquinoctial dyn(kMu, kJ2, kRadius, ThrusterData(0.5, 30000.0));
    dyn.setScaling(2.4e7, 2.4e7, 1500.0);
    const double el[7] = {0.45, 0.02, -0.015, 0.08, 0.06, 2.0, 0.9};
    const double co[7] = {0.7, -0.3, 0.2, 0.4, -0.1, 0.05, -0.2};
    double x[16], f[16], again[16];
    makeVector(el, co, 3.0, x);
    CommonVariables cv;
    dyn.ComputeCommonVariables(0.0, x, cv);
    dyn.getDynamics(0.0, cv, f);

    const CommonVariables& w = dyn.workRecord;
    EXPECT_EQ(w.state[5], 3.141592653589793 * dyn.nodes[23]);
    for (int i = 0; i < 7; ++i) {
        if (i != 5) {
            EXPECT_EQ(w.state[i], cv.state[i]) << i;
        }
        EXPECT_EQ(w.costate[i], cv.costate[i]) << i;
    }
    EXPECT_EQ(w.transferAngle, cv.transferAngle);
    EXPECT_EQ(w.time, cv.time);

    // Stale values in the object's evaluation state do not reach the rates (same operations, so
    // the same bits).
    dyn.workRecord.state[0] = 5.0;
    dyn.workRecord.costate[1] = 9.0;
    dyn.workRecord.transferAngle = 99.0;
    dyn.control->primerNorm = -1.0;
    dyn.getDynamics(0.0, cv, again);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(again[j], f[j]) << j;
}

// On a circular inclined orbit the J2 part of the node drift must equal the classical
// dOmega/dt = -1.5 n J2 (R/a)^2 cos i, converted to the averaged independent variable through the
// elapsed time per unit tau (entry 15 over the thrust ratio, in Keplerian time units).
TEST(AveragedDynamics, J2AddsTheClassicalSecularDrift) {
    const double a = 7.0e6, inc = 51.6 * kPi / 180, raan = 0.7;
    TDynamicsAveragedEquinoctial withJ2(kMu, kJ2, kRadius, ThrusterData(0.5, 30000.0));
    TDynamicsAveragedEquinoctial without(kMu, 0.0, kRadius, ThrusterData(0.5, 30000.0));
    withJ2.setScaling(a, a, 1000.0);
    without.setScaling(a, a, 1000.0);

    const double t = std::tan(inc / 2);
    const double el[7] = {1.0, 0.0, 0.0, t * std::cos(raan), t * std::sin(raan), 0.0, 1.0};
    const double co[7] = {0.3, 0.1, -0.2, 0.5, 0.4, 0.0, 0.1};
    double x[16], fj[16], f0[16];
    makeVector(el, co, 5.0, x);
    CommonVariables cv;
    withJ2.ComputeCommonVariables(0.0, x, cv);
    withJ2.getDynamics(0.0, cv, fj);
    without.ComputeCommonVariables(0.0, x, cv);
    without.getDynamics(0.0, cv, f0);

    ProblemScaling s;
    withJ2.getScalingCoefficients(s);
    const double n = std::sqrt(kMu / (a * a * a));                                           // [1/s]
    const double nodeRate = -1.5 * n * kJ2 * (kRadius / a) * (kRadius / a) * std::cos(inc);  // [rad/s]
    const double timeUnit = s.lengthUnit / s.velocityUnit;                                   // [s]
    const double secondsPerTau = f0[15] / s.thrustRatio * timeUnit;
    // Both sides agree up to the 2e-9 excess of the stored weights.
    constexpr double kTol = 1e-8;
    const double expectedHx = -el[4] * nodeRate * secondsPerTau;
    const double expectedHy = el[3] * nodeRate * secondsPerTau;
    EXPECT_NEAR(fj[3] - f0[3], expectedHx, kTol * std::fabs(expectedHx));
    EXPECT_NEAR(fj[4] - f0[4], expectedHy, kTol * std::fabs(expectedHy));
    for (int j : {0, 5, 6, 12, 13, 14, 15}) EXPECT_EQ(fj[j], f0[j]) << j;
    EXPECT_NE(fj[7], f0[7]);

    // Equatorial orbit: the zonal step adds nothing.
    const double flat[7] = {1.0, 0.01, 0.0, 0.0, 0.0, 0.0, 1.0};
    makeVector(flat, co, 5.0, x);
    withJ2.ComputeCommonVariables(0.0, x, cv);
    withJ2.getDynamics(0.0, cv, fj);
    without.ComputeCommonVariables(0.0, x, cv);
    without.getDynamics(0.0, cv, f0);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(fj[j], f0[j]) << j;
}

TEST(AveragedDynamics, InstantaneousFailuresPassThrough) {
    TDynamicsAveragedEquinoctial dyn(kMu, kJ2, kRadius, ThrusterData(0.5, 30000.0));
    dyn.setScaling(7e6, 7e6, 1000.0);
    const double el[7] = {1.0, 1.1, 0.0, 0.0, 0.0, 0.0, 1.0};
    const double co[7] = {1, 0, 0, 0, 0, 0, 0};
    double x[16], f[16];
    makeVector(el, co, 1.0, x);
    CommonVariables cv;
    dyn.ComputeCommonVariables(0.0, x, cv);
    testing::internal::CaptureStdout();
    try {
        dyn.getDynamics(0.0, cv, f);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        // The first node, at L = pi * 0.9951872200862402, raises it.
        EXPECT_STREQ(e.what(),
                     "Command is not valid for hyperbolic orbit!.\n   sma = 1.000000, ex=1.100000, ey=0.000000, "
                     "hx=0.000000, hy=0.000000, L=3.126473\n");
    }
    for (double v : f) EXPECT_EQ(v, 0.0);

    const double circular[7] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    const double none[7] = {0, 0, 0, 0, 0, 0.5, 0.1};
    makeVector(circular, none, 1.0, x);
    dyn.ComputeCommonVariables(0.0, x, cv);
    try {
        dyn.getDynamics(0.0, cv, f);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(),
                     "Command contains NaN!.\n   sma = 1.000000, ex=0.000000, ey=0.000000, hx=0.000000, hy=0.000000, "
                     "L=3.126473\n   lambda = 0.000000 0.000000 0.000000 0.000000 0.000000 0.500000\n    f = "
                     "[0.000000 -0.000000 0.000000]\n");  // 0 * Ny - 0 * Nx with Ny < 0 at this node
    }
    testing::internal::GetCapturedStdout();
}
