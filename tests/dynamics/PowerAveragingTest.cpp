// The averaged rates of a thrust that follows the power of the arrays: the rates are the
// derivatives of the averaged Hamiltonian (the costate of time's included: the power changes with
// the Sun's distance and the arrays' age), a power constant in time keeps the minimum-time
// equations, and thrusters without power coast.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "core/Constants.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/SolarEphemeris.h"

// The counters of tests/common/AllocationCounter.h (included once per program, by
// AllocationTest.cpp, which replaces the allocation functions): the same inline variables.
namespace allocation_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
}  // namespace allocation_counter

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kLengthUnit = 42164137.0;
constexpr double kDeg = constants::kPi / 180.0;

PowerSettings gto1Power(DistanceLaw law, double degradation, bool next = false) {
    PowerSettings s;
    s.model.arrayKw = 5.0;
    s.model.law = law;
    s.model.degradation = degradation;
    if (next) {
        presetCurve("NEXT-high-Isp", s.curve);
        s.curve.count = 2;
        s.model.busKw = 0.3;
        s.model.margin = 0.05;
    } else {
        s.curve.simple = true;
        s.curve.efficiency = 0.55;
        s.curve.isp = 1800.0;
    }
    s.epochDays = utcEpochToDays("2000-01-03T00:00:00");
    return s;
}

// Dynamics on the reference thruster of the settings, in GEO units for a 1200 kg spacecraft, with
// the shadow of the model when one is given.
struct Powered {
    explicit Powered(const PowerSettings& s, EclipseModel shadow = EclipseModel::None)
        : dyn(kMu, 0.0, 6378137.0, reference(s)) {
        dyn.setScaling(kLengthUnit, kLengthUnit, 1200.0);
        if (shadow != EclipseModel::None) dyn.setEclipse(shadow, s.epochDays);
        dyn.setPower(&s);
    }
    static ThrusterData reference(const PowerSettings& s) {
        const OperatingPoint ref = referencePoint(s.model, s.curve);
        return ThrusterData(ref.thrustN, ref.thrustN / ref.massFlow);
    }
    // The 17 rates at x (16 entries) and lambda_t: the vector the dynamics read has the costate of
    // time as a 17th entry when they integrate it (a power that varies).
    void rates(const double* x, double lambdaT, double* f) {
        double y[17];
        std::copy(x, x + 16, y);
        y[16] = lambdaT;
        CommonVariables cv;
        dyn.ComputeCommonVariables(0.0, y, cv);
        cv.timeCostate = lambdaT;
        dyn.getDynamics(0.0, cv, f);
    }
    // -theta Hbar: the rate of entry 12.
    double minusThetaH(const double* x, double lambdaT) {
        double f[17];
        rates(x, lambdaT, f);
        return f[slot::HamiltonianDefect];
    }
    TDynamicsAveragedEquinoctial dyn;
};

// A GTO-like point (a in GEO radii, e 0.73, i 28.5 deg) with transfer-like costates, 40 days (in
// units of the time entry) after the epoch.
void gtoPoint(double* x, double timeEntry) {
    const double e = 0.7306, i = 28.5 * kDeg, argp = 0.3;
    const double v[16] = {0.58,
                          e * std::cos(argp),
                          e * std::sin(argp),
                          std::tan(0.5 * i),
                          0.02,
                          0.0,
                          0.97,
                          1.1,
                          0.35,
                          -0.3,
                          0.4,
                          0.12,
                          0.0,
                          -0.5,
                          0.8,
                          timeEntry};
    std::copy(v, v + 16, x);
}

// The GTO at 7 deg with its apogee towards -x (the equinox's shadow), the costates of gtoPoint.
void shadowedGtoPoint(double* x, double timeEntry) {
    gtoPoint(x, timeEntry);
    x[slot::Ex] = 0.7306;
    x[slot::Ey] = 0.0;
    x[slot::Hx] = std::tan(3.5 * kDeg);
    x[slot::Hy] = 0.0;
}

// Each of the states (a, ex, ey, hx, hy, m), the element and mass costates and the time is moved by
// +-h and the central difference of -theta Hbar (entry 12's rate) compared with the rates:
// d/dx_k = costate rate, d/dlambda_k = -(state rate), d/dt = the costate of time's rate, to
// tolerance times the largest rate.
void checkDerivatives(Powered& p, const double* x, double lambdaT, double tolerance) {
    double f[17];
    p.rates(x, lambdaT, f);
    double scale = 0.0;
    for (int j = 0; j < 17; ++j)
        if (j != slot::Longitude && j != slot::Time) scale = std::max(scale, std::fabs(f[j]));
    const auto difference = [&](int k, double h) {
        double up[16], down[16];
        std::copy(x, x + 16, up);
        std::copy(x, x + 16, down);
        up[k] += h;
        down[k] -= h;
        return (p.minusThetaH(up, lambdaT) - p.minusThetaH(down, lambdaT)) / (2.0 * h);
    };
    const auto expectNear = [&](double rate, double numeric, const char* what, int k) {
        EXPECT_NEAR(rate, numeric, tolerance * scale) << what << " " << k;
    };
    const int states[] = {slot::Sma, slot::Ex, slot::Ey, slot::Hx, slot::Hy, slot::Mass};
    const int costates[] = {slot::CostateSma, slot::CostateEx, slot::CostateEy,
                            slot::CostateHx,  slot::CostateHy, slot::CostateMass};
    for (int k = 0; k < 6; ++k) {
        expectNear(f[costates[k]], difference(states[k], 1e-6), "state", states[k]);
        expectNear(f[states[k]], -difference(costates[k], 1e-6), "costate", costates[k]);
    }
    EXPECT_NE(f[slot::TimeCostate], 0.0);
    expectNear(f[slot::TimeCostate], difference(slot::Time, 1e-5), "time", slot::Time);
}

// Sets lambda_m (x[13]) so that the switching function S = P/m - lambda_m C - C of the minimum
// propellant averages zero over the revolution: thrust arcs and coasts both.
void balanceSwitching(double* x, double C) {
    PropellantSettings settings;
    settings.massFlowFactor = C;
    settings.costWeight = C;
    const PropellantAveraging throttle(settings);
    double mean = 0.0;
    constexpr int kSamples = 64;
    for (int k = 0; k < kSamples; ++k) mean += throttle.switchingAt(x, constants::kTwoPi * k / kSamples) / kSamples;
    x[slot::CostateMass] += mean / C;
}

}  // namespace

// The nodes are fixed in the true longitude and the power is held over the revolution, so the rates
// are the exact derivatives of the 24-node sum: the only errors are the difference's, h^2 f'''/6 ~
// 1e-12 and eps f/h ~ 1e-10 at h = 1e-6 (the time, h = 1e-5 units = 0.001 day: the Sun's distance
// is the ephemeris', whose own rate is a difference good to 3e-9). Tolerance 1e-7 of the largest
// rate. Cases: the inverse-square law with degradation (simple form), the solar-cell law with two
// NEXT thrusters sharing the power (curve slopes in dtau/dt, dmu/dt), and lambda_t away from -1.
TEST(PowerAveraging, RatesAreTheDerivativesOfTheAveragedHamiltonian) {
    struct Case {
        const char* name;
        PowerSettings settings;
        double lambdaT;
    };
    const Case cases[] = {
        {"inverse square, 5 %/yr, simple form", gto1Power(DistanceLaw::InverseSquare, 5.0), -1.0},
        {"solar cell, 2 %/yr, two NEXT", gto1Power(DistanceLaw::SolarCell, 2.0, true), -0.93},
        {"none, 5 %/yr, two NEXT", gto1Power(DistanceLaw::None, 5.0, true), -1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Powered p(c.settings);
        double x[16];
        gtoPoint(x, 0.3);
        checkDerivatives(p, x, c.lambdaT, 1e-7);
    }
}

// The same check with the Earth's shadow, 2000-03-20 (the equinox; the epoch 19 days before): a
// GTO at 7 deg with its apogee in the shadow. The cylinder's umbra runs no thruster and its
// ends move with the elements and the Sun (the end terms at the level's thrust); the cones of a
// thrust in proportion to the power thrust at tau nu in the penumbra. The nodes of the sunlit arcs
// move with their ends, so the rates are the derivatives of the integral, not of the 24-node sum:
// they differ by the rule's error, measured for the shadow alone up to 7e-7 of the largest component
// (EclipseAveragingTest); measured here up to 1.1e-7 of the largest rate. Tolerance 1e-6 of the
// largest rate. Without the level's rates in the costate of time its check misses by a quarter of
// the rate.
TEST(PowerAveraging, WithTheShadowTheRatesAreTheDerivativesOfTheAveragedHamiltonian) {
    struct Case {
        const char* name;
        PowerSettings settings;
        EclipseModel shadow;
        double lambdaT;
    };
    PowerSettings cones = gto1Power(DistanceLaw::InverseSquare, 5.0);
    cones.model.margin = 0.05;
    const Case cases[] = {
        {"cylinder, inverse square, 5 %/yr, simple form", gto1Power(DistanceLaw::InverseSquare, 5.0),
         EclipseModel::Cylindrical, -1.0},
        {"cylinder, solar cell, 2 %/yr, two NEXT after bus and margin", gto1Power(DistanceLaw::SolarCell, 2.0, true),
         EclipseModel::Cylindrical, -0.93},
        {"cones, inverse square, 5 %/yr, simple form, margin", cones, EclipseModel::Conical, -1.1},
    };
    const double equinox = utcEpochToDays("2000-03-20T07:35:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerSettings s = c.settings;
        s.epochDays = equinox - 19.0;
        Powered p(s, c.shadow);
        ProblemScaling units;
        p.dyn.getScalingCoefficients(units);
        double x[17];  // the 16 entries and the costate of time, which the shadow integrates
        shadowedGtoPoint(x, 19.0 / (secondsPerTheta(units) / constants::kSecondsPerDay));
        x[16] = c.lambdaT;
        CommonVariables cv;
        p.dyn.ComputeCommonVariables(0.0, x, cv);
        EXPECT_GT(p.dyn.shadowFraction(cv), 0.2);
        checkDerivatives(p, x, c.lambdaT, 1e-6);
    }
}

// A thrust in proportion to the power (the simple form) has mu = tau: every thrust rate is the
// shadow's own at the full thrust times tau, node by node and end by end, so the states' rates with
// the cylinder are tau times those of the eclipse equations alone (to rounding, 1e-14 relative): the
// level reaches every sunlit arc and nothing thrusts in the umbra.
TEST(PowerAveraging, WithTheCylinderTheStatesMoveAtTheLevelTimesTheShadowsRates) {
    PowerSettings s = gto1Power(DistanceLaw::InverseSquare, 5.0);
    s.epochDays = utcEpochToDays("2000-03-20T07:35:00") - 19.0;
    Powered p(s, EclipseModel::Cylindrical);
    TDynamicsAveragedEquinoctial shadowOnly(kMu, 0.0, 6378137.0, Powered::reference(s));
    shadowOnly.setScaling(kLengthUnit, kLengthUnit, 1200.0);
    shadowOnly.setEclipse(EclipseModel::Cylindrical, s.epochDays);
    ProblemScaling units;
    p.dyn.getScalingCoefficients(units);
    const double unitDays = secondsPerTheta(units) / constants::kSecondsPerDay;
    double x[16];
    shadowedGtoPoint(x, 19.0 / unitDays);
    const PowerLevel level = PowerChain(s).levelAt(19.0, unitDays);
    EXPECT_NEAR(level.flow, level.thrust, 1e-15);
    // The Sun 0.4 % nearer than 1 AU at the equinox, the arrays 0.26 % older: tau = 1.0054.
    EXPECT_GT(std::fabs(level.thrust - 1.0), 0.004);

    double powered[17], alone[17], y[17];
    p.rates(x, -0.9, powered);
    std::copy(x, x + 16, y);
    y[16] = -0.9;
    CommonVariables cv;
    shadowOnly.ComputeCommonVariables(0.0, y, cv);
    cv.timeCostate = -0.9;
    shadowOnly.getDynamics(0.0, cv, alone);
    for (int j : {slot::Sma, slot::Ex, slot::Ey, slot::Hx, slot::Hy, slot::Mass})
        EXPECT_NEAR(powered[j], level.thrust * alone[j], 1e-14 * std::fabs(alone[j])) << j;
}

// The power falls as the arrays age: the thrust with it, so the costate of time grows (the later,
// the less a unit of time buys) only with degradation or distance; a power constant in time keeps
// the minimum-time equations (16 entries, the same rates to the bit as the reference thruster's).
TEST(PowerAveraging, ConstantPowerKeepsTheMinimumTimeEquations) {
    const PowerSettings constant = gto1Power(DistanceLaw::None, 0.0);
    Powered p(constant);
    EXPECT_FALSE(p.dyn.powerVaries());
    EXPECT_EQ(p.dyn.integratedSize(), 16);
    TDynamicsAveragedEquinoctial plain(kMu, 0.0, 6378137.0, Powered::reference(constant));
    plain.setScaling(kLengthUnit, kLengthUnit, 1200.0);
    double x[16], a[17] = {}, b[17] = {};
    gtoPoint(x, 0.3);
    p.rates(x, -1.0, a);
    CommonVariables cv;
    plain.ComputeCommonVariables(0.0, x, cv);
    plain.getDynamics(0.0, cv, b);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(a[j], b[j]) << j;

    Powered aging(gto1Power(DistanceLaw::None, 5.0));
    EXPECT_TRUE(aging.dyn.powerVaries());
    EXPECT_EQ(aging.dyn.integratedSize(), 17);
}

// Thrusters below Pmin coast: a 0.7 kW array with one NEXT (Pmin 0.638 kW after a 5 % margin: 0.665
// at the epoch) loses enough at 5 %/yr within a year and a half; the thrust part then vanishes and the
// states move only along the orbit (the coast's closed form), the mass stays.
TEST(PowerAveraging, ThrustersWithoutEnoughPowerCoast) {
    PowerSettings s = gto1Power(DistanceLaw::None, 5.0, true);
    s.model.arrayKw = 0.7;
    s.model.busKw = 0.0;
    s.curve.count = 1;
    PowerChain chain(s);
    const double unitDays = 10.0;
    EXPECT_EQ(chain.levelAt(0.0, unitDays).point.running, 1);
    const PowerLevel late = chain.levelAt(548.0, unitDays);
    EXPECT_EQ(late.point.running, 0);
    EXPECT_LT(late.availableKw, s.curve.pmin);
    Powered p(s);
    double x[16], f[17];
    ProblemScaling units;
    p.dyn.getScalingCoefficients(units);
    gtoPoint(x, 548.0 / (secondsPerTheta(units) / constants::kSecondsPerDay));
    p.rates(x, -1.0, f);
    for (int j : {slot::Sma, slot::Ex, slot::Ey, slot::Hx, slot::Hy, slot::Mass, slot::TimeCostate})
        EXPECT_EQ(f[j], 0.0) << j;
    EXPECT_GT(f[slot::Longitude], 0.0);
}

// Run at every step of the integration: the power chain allocates nothing (the Sun, the arrays,
// the operating point of two thrusters, the rates and the costate of time).
TEST(PowerAveraging, AllocatesNothing) {
    using allocation_counter::allocations;
    using allocation_counter::counting;
    Powered p(gto1Power(DistanceLaw::SolarCell, 2.0, true));
    double x[16], f[17];
    gtoPoint(x, 0.3);
    allocations = 0;
    counting = true;
    p.rates(x, -0.97, f);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

// The minimum propellant on the power chain: the throttle takes the fraction delta of the power
// available, so a node thrusts tau delta and burns mu delta, and the costate of time takes the
// level's rates through the envelope theorem (entries 12 and 13; docs/power-limited-thrust.md). The
// check of RatesAreTheDerivativesOfTheAveragedHamiltonian, with the switching function's roots
// moving with the state: the rates are those of the integral, within the rule's error (below 1e-6
// of the largest rate, as PropellantAveragingTest measures without the power). Tolerance 1e-6 of the
// largest rate. Cases: bang-bang and smoothed without a shadow (the time 40 days after the epoch,
// inverse-square law and 5 %/yr), bang-bang with the cylinder cutting the thrust arcs at the
// equinox (the end terms at the level), smoothed with the cones (the penumbra's nodes at tau nu and
// their dnu terms at tau h). Without the level's rates the time's check misses by its
// whole size.
TEST(PowerAveraging, MinimumPropellantRatesAreTheDerivativesOfTheAveragedHamiltonian) {
    struct Case {
        const char* name;
        double epsilon;
        EclipseModel shadow;
        double lambdaT;
    };
    const Case cases[] = {
        {"bang-bang", 0.0, EclipseModel::None, -0.4},
        {"smoothed", 0.05, EclipseModel::None, -0.6},
        {"bang-bang, cylinder", 0.0, EclipseModel::Cylindrical, -0.4},
        {"smoothed, cones", 0.05, EclipseModel::Conical, -0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerSettings s = gto1Power(DistanceLaw::InverseSquare, 5.0);
        const bool shadow = c.shadow != EclipseModel::None;
        if (shadow) s.epochDays = utcEpochToDays("2000-03-20T07:35:00") - 19.0;
        Powered p(s, c.shadow);
        p.dyn.setPropellantObjective(true, c.epsilon, false);
        ProblemScaling units;
        p.dyn.getScalingCoefficients(units);
        const double unitDays = secondsPerTheta(units) / constants::kSecondsPerDay;
        double x[16];
        if (shadow)
            shadowedGtoPoint(x, 19.0 / unitDays);
        else
            gtoPoint(x, 40.0 / unitDays);
        balanceSwitching(x, p.dyn.getMassFlowFactor());
        double y[17];
        std::copy(x, x + 16, y);
        y[16] = c.lambdaT;
        CommonVariables cv;
        p.dyn.ComputeCommonVariables(0.0, y, cv);
        const RevolutionFigures* figures = p.dyn.revolutionAt(cv);
        ASSERT_NE(figures, nullptr);
        EXPECT_GE(figures->switches, 2);
        EXPECT_GT(figures->thrustFraction, 0.1);
        EXPECT_LT(figures->thrustFraction, 0.9);
        checkDerivatives(p, x, c.lambdaT, 1e-6);
    }
}

// The composition itself, at a level held over the revolution: with mu/tau = r the node's
// Hamiltonian tau h(P/m - (lambda_m C + w) r) over the width epsilon C r is tau times the unpowered
// throttle's with C r and w r, so the rates at (tau, mu, lambda_t) are tau times those at
// (C r, w r, lambda_t / tau) (the coast lambda_t a^(3/2) scales with them), the kinematic entries
// 5, 14 and 15 apart. Equal to rounding (1e-13 of each entry's scale): the same sums, each term
// times tau. tau = mu = 1 is the unpowered throttle itself, which is what a power constant in time
// gives. Cases: a thrust in proportion to the power (mu = tau) and mu != tau, bang-bang, smoothed
// and with the cylinder.
TEST(PowerAveraging, MinimumPropellantAtALevelIsTheLevelTimesTheThrottleRates) {
    struct Case {
        const char* name;
        double tau, mu, epsilon;
        EclipseModel shadow;
    };
    const Case cases[] = {
        {"in proportion, bang-bang", 1.034, 1.034, 0.0, EclipseModel::None},
        {"mu != tau, smoothed", 0.93, 0.81, 0.05, EclipseModel::None},
        {"mu != tau, bang-bang, cylinder", 1.02, 1.07, 0.0, EclipseModel::Cylindrical},
    };
    constexpr double kC = 0.17, kW = 0.17, kLambdaT = -0.45;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double r = c.mu / c.tau;
        PropellantSettings settings;
        settings.massFlowFactor = kC;
        settings.costWeight = kW;
        settings.smoothing = c.epsilon;
        settings.eclipse = c.shadow;
        settings.radius = 6378137.0 / kLengthUnit;
        PropellantAveraging powered(settings);
        settings.massFlowFactor = kC * r;
        settings.costWeight = kW * r;
        PropellantAveraging plain(settings);
        double x[16];
        shadowedGtoPoint(x, 0.0);
        balanceSwitching(x, kC);
        const SunState sun;  // towards +x: the apogee in the shadow
        averaged::Level level;
        level.thrust = c.tau;
        level.flow = c.mu;
        double a[16], b[16], dA = 0.0, dB = 0.0;
        powered.rates(x, kLambdaT, sun, a, dA, nullptr, &level);
        plain.rates(x, kLambdaT / c.tau, sun, b, dB);
        EXPECT_GE(powered.figures().switches, 2);
        EXPECT_EQ(powered.figures().switches, plain.figures().switches);
        EXPECT_NEAR(powered.figures().thrustFraction, plain.figures().thrustFraction, 1e-13);
        if (c.shadow != EclipseModel::None) {
            EXPECT_GT(powered.shadowArcs().count, 1);
        }
        for (int j = 0; j < 16; ++j) {
            if (j == slot::Longitude || j == slot::Theta || j == slot::Time) {
                EXPECT_EQ(a[j], b[j]) << j;
                continue;
            }
            EXPECT_NEAR(a[j], c.tau * b[j], 1e-13 * std::max(1.0, std::fabs(a[j]))) << j;
        }
        EXPECT_NEAR(dA, c.tau * dB, 1e-13);
    }
}

// The continuation's start: a minimum-time extremal with the level (the throttle at full power,
// lambda_t^mt with Hbar = tau <Psi> + lambda_t^mt a^(3/2) = 0) scaled by k is a propellant extremal
// of the cost weight w = C when lambda_t = k lambda_t^mt + tau C (docs/power-limited-thrust.md):
// S = k Psi - C > 0 all round, so Hbar = tau <k Psi - C> + lambda_t a^(3/2) = 0. Without the level's
// tau in tau C (lambda_t = k lambda_t^mt + C) Hbar misses by (tau - 1) C a^(3/2), 1e-4 of its thrust
// part here, 1e8 times the tolerance: 1e-12 of the thrust part (the same sums, scaled).
TEST(PowerAveraging, ScaledMinimumTimeIsAPropellantExtremalAtTheLevel) {
    const PowerSettings s = gto1Power(DistanceLaw::InverseSquare, 5.0);
    Powered p(s);
    ProblemScaling units;
    p.dyn.getScalingCoefficients(units);
    const double unitDays = secondsPerTheta(units) / constants::kSecondsPerDay;
    double x[16];
    gtoPoint(x, 2.0 / unitDays);  // 5 January: the Sun near its closest
    const double tau = PowerChain(s).levelAt(2.0, unitDays).thrust;
    EXPECT_GT(tau, 1.03);
    const double a32 = x[slot::Sma] * std::sqrt(x[slot::Sma]), theta = x[slot::Theta];

    p.dyn.setPropellantObjective(true, 0.0, true);  // w = 0: the throttle at full power
    const double thrustPart = -p.minusThetaH(x, 0.0) / theta;
    const double lambdaMinimumTime = -thrustPart / a32;
    EXPECT_NEAR(p.minusThetaH(x, lambdaMinimumTime), 0.0, 1e-12 * thrustPart);

    p.dyn.setPropellantObjective(true, 0.0, false);  // w = C
    const double C = p.dyn.getMassFlowFactor(), k = 40.0;
    double scaled[16];
    std::copy(x, x + 16, scaled);
    for (int j :
         {slot::CostateSma, slot::CostateEx, slot::CostateEy, slot::CostateHx, slot::CostateHy, slot::CostateMass})
        scaled[j] *= k;
    double y[17];
    std::copy(scaled, scaled + 16, y);
    y[16] = k * lambdaMinimumTime + tau * C;
    CommonVariables cv;
    p.dyn.ComputeCommonVariables(0.0, y, cv);
    const RevolutionFigures* figures = p.dyn.revolutionAt(cv);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->switches, 0);
    EXPECT_DOUBLE_EQ(figures->thrustFraction, 1.0);
    EXPECT_NEAR(p.minusThetaH(scaled, k * lambdaMinimumTime + tau * C), 0.0, 1e-12 * k * thrustPart);
    EXPECT_NEAR(p.minusThetaH(scaled, k * lambdaMinimumTime + C), theta * (tau - 1.0) * C * a32,
                1e-12 * k * thrustPart);
}
