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

// Dynamics on the reference thruster of the settings, in GEO units for a 1200 kg spacecraft.
struct Powered {
    explicit Powered(const PowerSettings& s) : dyn(kMu, 0.0, 6378137.0, reference(s)) {
        dyn.setScaling(kLengthUnit, kMu, 1200.0);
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

}  // namespace

// Each of the states (a, ex, ey, hx, hy, m), the element and mass costates and the time is moved by
// +-h and the central difference of -theta Hbar (entry 12's rate) compared with the rates:
// d/dx_k = costate rate, d/dlambda_k = -(state rate), d/dt = the costate of time's rate. The nodes
// are fixed in the true longitude and the power is held over the revolution, so the rates are the
// exact derivatives of the 24-node sum: the only errors are the difference's, h^2 f'''/6 ~ 1e-12
// and eps f/h ~ 1e-10 at h = 1e-6 (the time, h = 1e-5 units = 0.001 day: the Sun's distance is the
// ephemeris', whose own rate is a difference good to 3e-9). Tolerance 1e-7 of the largest rate.
// Cases: the inverse-square law with degradation (simple form), the solar-cell law with two NEXT
// thrusters sharing the power (curve slopes in dtau/dt, dmu/dt), and lambda_t away from -1.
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
        double f[17];
        p.rates(x, c.lambdaT, f);
        double scale = 0.0;
        for (int j = 0; j < 17; ++j)
            if (j != slot::Longitude && j != slot::Time) scale = std::max(scale, std::fabs(f[j]));
        const auto difference = [&](int k, double h) {
            double up[16], down[16];
            std::copy(x, x + 16, up);
            std::copy(x, x + 16, down);
            up[k] += h;
            down[k] -= h;
            return (p.minusThetaH(up, c.lambdaT) - p.minusThetaH(down, c.lambdaT)) / (2.0 * h);
        };
        const int states[] = {slot::Sma, slot::Ex, slot::Ey, slot::Hx, slot::Hy, slot::Mass};
        const int costates[] = {slot::CostateSma, slot::CostateEx, slot::CostateEy,
                                slot::CostateHx,  slot::CostateHy, slot::CostateMass};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(f[costates[k]], difference(states[k], 1e-6), 1e-7 * scale) << "state " << states[k];
            EXPECT_NEAR(f[states[k]], -difference(costates[k], 1e-6), 1e-7 * scale) << "costate " << costates[k];
        }
        EXPECT_NE(f[slot::TimeCostate], 0.0);
        EXPECT_NEAR(f[slot::TimeCostate], difference(slot::Time, 1e-5), 1e-7 * scale);
    }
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
    plain.setScaling(kLengthUnit, kMu, 1200.0);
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
