/*
 * Checks the equinoctial low-thrust dynamics against formulas written out independently in this
 * file. Each test packs a 16-entry vector (five elements, longitude L, mass, seven costates,
 * transfer angle, time) and builds a TDynamicsEquinoctial with an NEP thruster, usually scaled so
 * that mu is 1. It then calls ComputeCommonVariables to fill a CommonVariables record before
 * getDynamics, which takes only that record. Reference values come from a term-by-term Gauss
 * matrix, the Kepler longitude rate and the thrust part of the Hamiltonian. They are compared in
 * closed form on circular orbits and by central differences on random orbits, while thrownMessage
 * turns refusals into strings whose exact wording is asserted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "core/LtException.h"
#include "dynamics/TDynamicsEquinoctial.h"

using namespace lowthrust;

namespace {

const double kPi = std::acos(-1.0);
// Earth's standard gravitational parameter in m^3/s^2.
constexpr double kMu = 3.986004418e14;

// Thrust 0.5 N and exhaust velocity 30000 m/s; DynamicsBase shows this record carries type code
// 31.
ThrusterData nepRecord() { return ThrusterData(0.5, 30000.0); }

// Gauss matrix of (a, ex, ey, hx, hy) in the (T, N, W) frame, mu = 1, written term by term from the
// classical equations (independent of the grouped form used by the library).
void gaussMatrix(const double* el, double L, double G[5][3]) {
    const double a = el[0], ex = el[1], ey = el[2], hx = el[3], hy = el[4];
    const double cL = std::cos(L), sL = std::sin(L);
    // With mu = 1, sqrt(a) * eta is sqrt(p), p = a(1 - e^2), the factor in every row but the
    // first; e^2 >= 1 makes eta NaN.
    const double e2 = ex * ex + ey * ey, eta = std::sqrt(1 - e2), r = std::sqrt(a) * eta;
    // w is p over the radius, so it is 1 on any circular orbit.
    const double w = 1 + ex * cL + ey * sL;
    // q is the speed in units of sqrt(mu/p); at e = 0 it is 1, which makes the a-row entry exactly
    // 2 when a = 1.
    const double q = std::sqrt(1 + 2 * ex * cL + 2 * ey * sL + e2);
    // s2 and k carry the out-of-plane coupling; only the W column uses them.
    const double s2 = 1 + hx * hx + hy * hy, k = hx * sL - hy * cL;
    const double Nx = 2 * ex * ey * cL - (ex * ex - ey * ey) * sL + 2 * ey + sL;
    const double Ny = 2 * ex * ey * sL + (ex * ex - ey * ey) * cL + 2 * ex + cL;
    // Columns are T, N, W. The a row has only a tangential entry, and the hx, hy rows have only W
    // entries.
    const double rows[5][3] = {
        {2 * a * std::sqrt(a) * q / eta, 0, 0},
        {2 * r * (ex + cL) / q, -r * Nx / (q * w), -r * ey * k / w},
        {2 * r * (ey + sL) / q, r * Ny / (q * w), r * ex * k / w},
        {0, 0, r * s2 * cL / (2 * w)},
        {0, 0, r * s2 * sL / (2 * w)},
    };
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) G[i][j] = rows[i][j];
}

// Unthrusted dL/dt with mu = 1: w^2 / p^1.5. At a = 1, e = 0 it is exactly 1.
double keplerRate(const double* el, double L) {
    const double e2 = el[1] * el[1] + el[2] * el[2];
    const double w = 1 + el[1] * std::cos(L) + el[2] * std::sin(L);
    return w * w / (std::pow(el[0], 1.5) * std::pow(1 - e2, 1.5));
}

// Thrust part of the Hamiltonian, Psi = lambda^T G u / m - lambda_m C, for a fixed direction u.
double psi(const double* x, double L, const double* u, double C) {
    double G[5][3];
    gaussMatrix(x, L, G);
    double s = 0;
    // Costates of the five elements sit in x[7..11]; lambda_L and lambda_m follow at x[12] and
    // x[13].
    for (int i = 0; i < 5; ++i) s += x[7 + i] * (G[i][0] * u[0] + G[i][1] * u[1] + G[i][2] * u[2]);
    return s / x[6] - x[13] * C;
}

// 16-entry vector from Keplerian-like elements (a, e, i, raan, argp) at longitude L.
void makeVector(double a, double e, double inc, double raan, double argp, double L, double m, double* x) {
    // hx, hy are tan(i/2) along the node direction; ex, ey point along raan + argp. Inclinations
    // past 90 degrees give tan(i/2) > 1.
    const double t = std::tan(inc / 2);
    const double v[7] = {
        a, e * std::cos(raan + argp), e * std::sin(raan + argp), t * std::cos(raan), t * std::sin(raan), L, m};
    // Zeroing first leaves every costate and the time at 0; the transfer angle slot x[14] is then
    // set to 1.
    std::fill(x, x + 16, 0.0);
    std::copy(v, v + 7, x);
    x[14] = 1.0;
}

// Only LtException is caught. The "<no exception>" text makes an EXPECT_EQ fail with a readable
// value. Captured stdout is dropped, which keeps anything the call prints out of the test log.
std::string thrownMessage(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    std::string message = "<no exception>";
    try {
        f();
    } catch (const LtException& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStdout();
    return message;
}

class EquinoctialDynamics : public testing::Test {
protected:
    // Zonal coefficient 0, length unit 7e6 m, mass unit 1000 kg.
    EquinoctialDynamics() : dyn(kMu, 0.0, 6378137.0, nepRecord()) { dyn.setScaling(7e6, 7e6, 1000.0); }

    // ComputeCommonVariables must fill cv first, because getDynamics reads the state only from cv.
    void rates(double L, const double* x, double* dxdt) {
        dyn.ComputeCommonVariables(L, x, cv);
        dyn.getDynamics(L, cv, dxdt);
    }

    TDynamicsEquinoctial dyn;
    CommonVariables cv;
};

}  // namespace

TEST(DynamicsBase, GravitationalConstantForcesAndThruster) {
    TDynamicsEquinoctial dyn(kMu, 0.0, 1.0, nepRecord());
    EXPECT_EQ(dyn.GetModelType(), D_EQUINOCTIAL);
    EXPECT_EQ(dyn.GetObjectiveFunction(), MIN_TIME);
    EXPECT_EQ(dyn.propulsionType, 31);
    EXPECT_NE(dyn.getFrame(), nullptr);
    EXPECT_EQ(dyn.getGravitationalConstant().first, kMu);
    EXPECT_EQ(dyn.getGravitationalConstant().second, kMu);
    // Scaling changes only the working value (second); the physical value (first) stays kMu.
    dyn.scaleGravitationalConstant(1.0 / kMu);
    EXPECT_DOUBLE_EQ(dyn.getGravitationalConstant().second, 1.0);
    EXPECT_EQ(dyn.getGravitationalConstant().first, kMu);

    Force force;
    dyn.addForce(&force);
    // Pushing onto this copy must leave the model's list at one force.
    std::vector<Force*> copy = dyn.getForces();
    copy.push_back(&force);
    EXPECT_EQ(dyn.getForces().size(), 1u);
    dyn.clearForces();
    EXPECT_TRUE(dyn.getForces().empty());

    // Type 32 is refused while the dynamics constructs its thruster, not later.
    ThrusterData sep = nepRecord();
    sep.thrusterType = 32;
    EXPECT_EQ(thrownMessage([&] { TDynamicsEquinoctial bad(kMu, 0.0, 1.0, sep); }),
              "SEP thruster is not implemented!\n");
}

TEST_F(EquinoctialDynamics, ThrustAmplitudeAndMassChecks) {
    const double state[7] = {1.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.8};
    const double costate[7] = {1, 0, 0, 0, 0, 0, 0};
    double throttle = 0, ratio = 0;
    // For this NEP record, both the throttle and the thrust ratio come back as exactly 1.
    dyn.getThrustAmplitude(0.0, state, costate, throttle, ratio);
    EXPECT_EQ(throttle, 1.0);
    EXPECT_EQ(ratio, 1.0);

    double light[7] = {1.0, 0.1, 0.0, 0.0, 0.0, 0.0, 1e-15};
    EXPECT_EQ(thrownMessage([&] { dyn.getThrustAmplitude(0.0, light, costate, throttle, ratio); }),
              "TDynamicsEquinoctial: mass is zero!");

    // The record keeps time, t, state and costate of the failed point.
    double x[16];
    makeVector(1.0, 0.1, 0.2, 0.0, 0.0, 0.3, 1e-15, x);
    x[7] = 5.0;
    x[15] = 9.0;
    // A tiny, a negative and a NaN mass are all refused, so the check is not an equality with
    // zero.
    for (double mass : {1e-15, -1.0, std::nan("")}) {
        x[6] = mass;
        EXPECT_EQ(thrownMessage([&] { dyn.ComputeCommonVariables(2.0, x, cv); }),
                  "TDynamicsEquinoctial: mass is zero!");
    }
    // These fields hold the failed point even though ComputeCommonVariables threw, so the record
    // is written before the mass check.
    EXPECT_EQ(cv.time, 9.0);
    EXPECT_EQ(cv.t, 2.0);
    EXPECT_EQ(cv.costate[0], 5.0);
    EXPECT_EQ(cv.state[0], 1.0);

    x[6] = 1e-15;
    x[5] = 1.0;
    EXPECT_EQ(thrownMessage([&] { dyn.SetInitialConditions(x); }),
              "TDynamicsEquinoctial: mass is zero in SetInitialConditions!");
    EXPECT_EQ(dyn.initialConditions[0], 1.0);  // copied before the check
    // Slots 5 and 15 read 0 although x holds 1 and 9: L and time are not taken from the input.
    EXPECT_EQ(dyn.initialConditions[5], 0.0);
    EXPECT_EQ(dyn.initialConditions[15], 0.0);
    EXPECT_EQ(thrownMessage([&] { dyn.SetInitialConditions(nullptr); }),
              "TDynamicsEquinoctial: initial condition vector is NULL in SetInitialConditions!");
}

TEST_F(EquinoctialDynamics, RecordAndInitialConditions) {
    double x[16];
    // Distinct values 0.1..1.6 make each slot-to-field mapping visible; for example, x[12] = 1.3
    // must land in elementCostates[5].
    for (int i = 0; i < 16; ++i) x[i] = 0.1 * (i + 1);
    EXPECT_TRUE(dyn.ComputeCommonVariables(3.0, x, cv));
    EXPECT_EQ(cv.time, x[15]);
    EXPECT_EQ(cv.elements[5], x[5]);
    EXPECT_EQ(cv.elementCostates[5], x[12]);
    EXPECT_EQ(cv.massCostate, x[13]);
    EXPECT_EQ(cv.mass, x[6]);
    EXPECT_EQ(cv.transferAngle, x[14]);
    // The record's thrust is the dimensionless thrust ratio, not newtons.
    EXPECT_DOUBLE_EQ(cv.thrust, dyn.scaling.thrustRatio);
    // Working thrust over working exhaust velocity: thrustRatio * C per Keplerian time unit.
    EXPECT_DOUBLE_EQ(cv.massFlowRate, dyn.scaling.thrustRatio * dyn.getMassFlowFactor());
    EXPECT_EQ(cv.exhaustVelocity, dyn.getThruster()->g0Isp);

    // 3 is no named objective; after Init the objective reads MIN_TIME again.
    dyn.SetObjectiveFunction(static_cast<OBJECTIVE_TYPE>(3));
    dyn.Init(x, nepRecord());
    EXPECT_EQ(dyn.GetObjectiveFunction(), MIN_TIME);
    // Init copies the transfer angle but, like SetInitialConditions, leaves slot 5 at 0.
    EXPECT_EQ(dyn.initialConditions[14], x[14]);
    EXPECT_EQ(dyn.initialConditions[5], 0.0);
    EXPECT_EQ(dyn.getThruster()->thrust, 0.5);  // Init returns the thruster to physical values
}

TEST(EquinoctialScaling, SetScalingMakesMuOneAndThrustEpsilon) {
    TDynamicsEquinoctial dyn(kMu, 1.08e-3, 6378137.0, nepRecord());
    EXPECT_EQ(dyn.getThruster()->thrust, 0.5);
    const double a = 4.2e7, m = 2000.0;
    // Length unit a = 4.2e7 m and mass unit 2000 kg; every value checked below follows from these
    // two and kMu.
    dyn.setScaling(a / 2, a, m);

    ProblemScaling s;
    // Preset to 17 to show that getScalingCoefficients does not write timeUnit.
    s.timeUnit = 17.0;
    dyn.getScalingCoefficients(s);
    // Thrust acceleration over gravity at a: 0.5 N / 2000 kg = 2.5e-4, times a^2 / mu ≈ 4.425,
    // gives eps ≈ 1.106e-3.
    const double eps = a * a / kMu * 0.5 / m;
    EXPECT_EQ(s.lengthUnit, a);
    EXPECT_EQ(s.muUnit, kMu);
    EXPECT_EQ(s.massUnit, m);
    // sqrt(mu / a) ≈ 3081 m/s.
    EXPECT_DOUBLE_EQ(s.velocityUnit, std::sqrt(kMu / a));
    EXPECT_DOUBLE_EQ(s.thrustRatio, eps);
    EXPECT_EQ(s.timeUnit, 17.0);
    EXPECT_DOUBLE_EQ(dyn.getGravitationalConstant().second, 1.0);
    EXPECT_DOUBLE_EQ(dyn.getThruster()->thrust, eps);
    // Exhaust velocity in velocity units: 30000 / 3081 ≈ 9.74.
    EXPECT_DOUBLE_EQ(dyn.getThruster()->g0Isp, 30000.0 / std::sqrt(kMu / a));
    // The zonal coefficient scales by (R/a)^2 ≈ 0.02306, giving about 2.49e-5.
    EXPECT_DOUBLE_EQ(dyn.getZonal()->scaledCoefficient, 1.08e-3 * 6378137.0 * 6378137.0 / (a * a));

    double x[16];
    makeVector(1.0, 0.1, 0.3, 0.2, 0.1, 0.4, 1.0, x);
    x[7] = 1.0;
    double f[16];
    CommonVariables cv;
    dyn.ComputeCommonVariables(0.4, x, cv);
    dyn.getDynamics(0.4, cv, f);
    // The mass rate is -V/ve ≈ -0.1027, independent of the thrust ratio eps.
    EXPECT_DOUBLE_EQ(f[6], -std::sqrt(kMu / a) / 30000.0);

    // Copying the coefficients gives the same model.
    TDynamicsEquinoctial other(kMu, 1.08e-3, 6378137.0, nepRecord());
    // Feeding back the exported coefficients reproduces the scaled thrust and the mass-flow factor
    // exactly.
    other.setScalingCoefficients(s);
    EXPECT_EQ(other.getMassFlowFactor(), dyn.getMassFlowFactor());
    EXPECT_EQ(other.getThruster()->thrust, dyn.getThruster()->thrust);
}

TEST(EquinoctialScaling, InvalidUnitsAreRejectedAndNothingChanges) {
    TDynamicsEquinoctial dyn(kMu, 0.0, 1.0, nepRecord());
    dyn.setScaling(7e6, 7e6, 1000.0);
    const double thrust = dyn.getThruster()->thrust;

    // A zero first unit and a negative length unit are refused.
    EXPECT_NE(thrownMessage([&] { dyn.setScaling(0.0, -1.0, 1000.0); }).find("cannot scale the problem"),
              std::string::npos);
    EXPECT_NE(thrownMessage([&] { dyn.setScaling(7e6, 7e6, 0.0); }).find("the mass (0 kg)"), std::string::npos);
    ProblemScaling bad;
    bad.velocityUnit = std::nan("");
    EXPECT_NE(thrownMessage([&] { dyn.setScalingCoefficients(bad); }).find("invalid scaling"), std::string::npos);
    // The three failed calls leave the earlier scaling and the working thrust untouched.
    EXPECT_EQ(dyn.scaling.lengthUnit, 7e6);
    EXPECT_EQ(dyn.getThruster()->thrust, thrust);

    // A zero mu is accepted at construction and refused only when scaling.
    TDynamicsEquinoctial noMu(0.0, 0.0, 1.0, nepRecord());
    EXPECT_NE(thrownMessage([&] { noMu.setScaling(7e6, 7e6, 1000.0); }).find("gravitational parameter (0"),
              std::string::npos);
    TDynamicsEquinoctial noThrust(kMu, 0.0, 1.0, ThrusterData(0.0, 30000.0));
    EXPECT_NE(thrownMessage([&] { noThrust.setScaling(7e6, 7e6, 1000.0); }).find("the thrust (0 N)"),
              std::string::npos);
}

TEST(EquinoctialRates, CircularEquatorialOrbit) {
    constexpr double kTol = 1e-14;  // closed forms at e = 0, i = 0: a few roundings
    TDynamicsEquinoctial dyn(kMu, 0.0, 1.0, nepRecord());
    dyn.setScaling(7e6, 7e6, 1000.0);
    const double C = dyn.getMassFlowFactor();
    for (double L : {0.0, 0.7, 2.5, -1.9}) {
        SCOPED_TRACE(L);
        double x[16];
        makeVector(1.0, 0.0, 0.0, 0.0, 0.0, L, 1.0, x);
        // Only lambda_a = 1 and lambda_m = 0.3 are nonzero. The primer is then the a row, (2, 0,
        // 0), so u = (1, 0, 0) and P = 2.
        x[7] = 1.0;
        x[13] = 0.3;
        CommonVariables cv;
        dyn.ComputeCommonVariables(L, x, cv);
        const Eigen::Vector3d u = dyn.GetOptimalControlDirection(cv);
        EXPECT_NEAR((u - Eigen::Vector3d(1, 0, 0)).norm(), 0.0, kTol);
        double f[16];
        dyn.getDynamics(L, cv, f);
        EXPECT_NEAR(dyn.control->primerNorm, 2.0, kTol);
        // f = G u / m with m = 1: da = 2, dex = 2 cos L, dey = 2 sin L, and zero W components.
        EXPECT_NEAR(f[0], 2.0, kTol);
        EXPECT_NEAR(f[1], 2 * std::cos(L), kTol);
        EXPECT_NEAR(f[2], 2 * std::sin(L), kTol);
        EXPECT_NEAR(f[3], 0.0, kTol);
        EXPECT_NEAR(f[4], 0.0, kTol);
        EXPECT_NEAR(f[5], 1.0, kTol);
        EXPECT_EQ(f[6], -C);
        // lambda_L rate g = 1 + lambda_m C - P/m = 1 + 0.3 C - 2.
        EXPECT_NEAR(f[12], 1.0 + 0.3 * C - 2.0, kTol);
        // lambda_m rate P / m^2 = 2 / 1.
        EXPECT_NEAR(f[13], 2.0, kTol);
        // The transfer angle does not move, and time advances at rate 1.
        EXPECT_EQ(f[14], 0.0);
        EXPECT_EQ(f[15], 1.0);

        // Hamiltonian along the optimal direction: P/m + lambda_L Ldot - lambda_m C.
        const double costate[7] = {1, 0, 0, 0, 0, 0.5, 0.3};
        EXPECT_NEAR(dyn.GetHamiltonian(x, costate, u), 2.0 + 0.5 - 0.3 * C, kTol);
    }
}

// The costate rates are the exact partials of -Psi (direction held fixed) plus g * d ln(1/Ldot)/dx,
// checked against central differences of the classical Gauss matrix; the state rates are G u / m.
TEST(EquinoctialRates, CostateRatesMatchCentralDifferences) {
    constexpr double kFdTol = 1e-7;      // relative; h = 1e-5 gives truncation ~1e-10, rounding ~1e-11
    constexpr double kStateTol = 1e-13;  // same formula, grouped differently
    constexpr double kStep = 1e-5;
    TDynamicsEquinoctial dyn(kMu, 0.0, 1.0, nepRecord());
    dyn.setScaling(7e6, 7e6, 1000.0);
    const double C = dyn.getMassFlowFactor();

    // A fixed seed makes the sixteen cases the same on every run.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Orbit {
        double e, incDeg;
    };
    // Eccentricities span 0 to 0.8 and inclinations span prograde, polar and retrograde, including
    // the degenerate e = 0 and i = 0 cases.
    const Orbit orbits[] = {{0.0, 0.0}, {0.0, 28.5},  {0.01, 0.0},  {0.05, 51.6}, {0.1, 98.0}, {0.2, 63.4},
                            {0.3, 5.0}, {0.4, 120.0}, {0.5, 90.0},  {0.6, 170.0}, {0.7, 30.0}, {0.8, 150.0},
                            {0.8, 0.0}, {0.75, 45.0}, {0.25, 135.}, {0.65, 10.0}};
    int caseIndex = 0;
    for (const Orbit& o : orbits) {
        const double L = kPi * unit(rng);
        double x[16];
        // a lies in (0.2, 1.8) and mass in (0.3, 1.0); raan and argp take any angle.
        makeVector(1.0 + 0.8 * unit(rng), o.e, o.incDeg * kPi / 180, kPi * unit(rng), kPi * unit(rng), L,
                   0.65 + 0.35 * unit(rng), x);
        for (int i = 7; i < 14; ++i) x[i] = unit(rng);
        SCOPED_TRACE(testing::Message() << "case " << caseIndex++ << " e=" << o.e << " i=" << o.incDeg << " L=" << L);

        CommonVariables cv;
        dyn.ComputeCommonVariables(L, x, cv);
        double f[16];
        dyn.getDynamics(L, cv, f);

        // Optimal direction from the classical matrix.
        double G[5][3];
        gaussMatrix(x, L, G);
        double p[3] = {0, 0, 0};
        // Primer p = G^T lambda over the element costates; the optimal direction is p / |p|.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j) p[j] += x[7 + i] * G[i][j];
        const double P = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double uOpt[3] = {p[0] / P, p[1] / P, p[2] / P};
        EXPECT_NEAR(dyn.control->primerNorm, P, kStateTol * P);

        // A second, non-optimal direction exercises every column of the partials separately.
        double uOther[3] = {unit(rng), unit(rng), unit(rng)};
        const double n = std::sqrt(uOther[0] * uOther[0] + uOther[1] * uOther[1] + uOther[2] * uOther[2]);
        for (double& v : uOther) v /= n;

        for (const double* u : {static_cast<const double*>(uOpt), static_cast<const double*>(uOther)}) {
            // For the first direction f comes from getDynamics. Only the second recomputes it with
            // getKeplerianOde and the direction held fixed.
            if (u == uOther) dyn.getKeplerianOde(L, cv, Eigen::Vector3d(u[0], u[1], u[2]), f);
            // g keeps the optimal P for both directions, as the library's lambda_L and lambda_m
            // rates are expected to.
            const double g = 1 + x[13] * C - P / x[6];
            for (int i = 0; i < 5; ++i) {
                const double expected = (G[i][0] * u[0] + G[i][1] * u[1] + G[i][2] * u[2]) / x[6];
                // The tolerance is absolute for values under 1 and relative above.
                EXPECT_NEAR(f[i], expected, kStateTol * std::max(1.0, std::fabs(expected))) << "state " << i;
            }
            EXPECT_NEAR(f[5], keplerRate(x, L), kStateTol * f[5]);
            EXPECT_EQ(f[6], -C);
            EXPECT_NEAR(f[12], g, kStateTol * std::max(1.0, std::fabs(g)));
            EXPECT_NEAR(f[13], P / (x[6] * x[6]), kStateTol * f[13]);

            // Only the five elements are perturbed; L and mass are not differenced.
            for (int k = 0; k < 5; ++k) {
                double xp[16], xm[16];
                std::copy(x, x + 16, xp);
                std::copy(x, x + 16, xm);
                xp[k] += kStep;
                xm[k] -= kStep;
                const double dPsi = (psi(xp, L, u, C) - psi(xm, L, u, C)) / (2 * kStep);
                // Derivative of ln(1/Ldot), which is the log of dt/dL.
                const double dLnTime =
                    (std::log(1 / keplerRate(xp, L)) - std::log(1 / keplerRate(xm, L))) / (2 * kStep);
                const double expected = -dPsi + g * dLnTime;
                EXPECT_NEAR(f[7 + k], expected, kFdTol * std::max(1.0, std::fabs(expected))) << "costate " << k;
            }
        }
    }
}

TEST(EquinoctialRates, ControlFailureMessages) {
    TDynamicsEquinoctial dyn(kMu, 0.0, 1.0, nepRecord());
    dyn.setScaling(7e6, 7e6, 1000.0);
    CommonVariables cv;
    double f[16];
    double x[16];

    // Every costate is zero, so the primer is zero and the command comes out NaN, as the expected
    // message states.
    makeVector(1.0, 0.0, 0.0, 0.0, 0.0, 0.5, 1.0, x);
    dyn.ComputeCommonVariables(0.5, x, cv);
    EXPECT_EQ(thrownMessage([&] { dyn.getDynamics(0.5, cv, f); }),
              "Command contains NaN!.\n   sma = 1.000000, ex=0.000000, ey=0.000000, hx=0.000000, hy=0.000000, "
              "L=0.500000\n   lambda = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n    f = [0.000000 "
              "0.000000 0.000000]\n");

    // e^2 = 1^2 + 0.2 = 1.2, so the orbit is hyperbolic; ey prints as 0.447214. Later x[7] = 1
    // keeps the primer nonzero.
    makeVector(2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, x);
    x[1] = 1.0;
    x[2] = std::sqrt(0.2);  // e^2 = 1.2
    x[7] = 1.0;
    dyn.ComputeCommonVariables(0.25, x, cv);
    EXPECT_EQ(thrownMessage([&] { dyn.getDynamics(0.25, cv, f); }),
              "Command is not valid for hyperbolic orbit!.\n   sma = 2.000000, ex=1.000000, ey=0.447214, "
              "hx=0.000000, hy=0.000000, L=0.250000\n");
    // The first 44 characters are the first line, newline included. The control object alone
    // refuses the same vector.
    EXPECT_EQ(thrownMessage([&] { dyn.control->GetOptimalControlDirection(x); }).substr(0, 44),
              "Command is not valid for hyperbolic orbit!.\n");

    // Very long numbers: the message is cut to 254 characters.
    makeVector(1e200, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, x);
    x[1] = 2.0;
    dyn.ComputeCommonVariables(0.0, x, cv);
    const std::string cut = thrownMessage([&] { dyn.getDynamics(0.0, cv, f); });
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut.substr(0, 53), "Command is not valid for hyperbolic orbit!.\n   sma = ");

    makeVector(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, x);
    // The element costates x[7..11] are zero again for the NaN path. lambda_L = -1e300 prints
    // about 300 digits inside the lambda line and forces the cut.
    for (int i = 7; i < 13; ++i) x[i] = 0.0;
    x[12] = -1e300;
    dyn.ComputeCommonVariables(0.0, x, cv);
    const std::string nanCut = thrownMessage([&] { dyn.getDynamics(0.0, cv, f); });
    EXPECT_EQ(nanCut.size(), 254u);
    EXPECT_EQ(nanCut.substr(0, 22), "Command contains NaN!.");
}
