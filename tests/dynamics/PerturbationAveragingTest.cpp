// The averaged rates of the Moon, the Sun and the drag: the costate rates and the costate of time
// are the derivatives of the averaged Hamiltonian (alone, and added to the shadow's rates in the
// averaged dynamics), the state rates are the Gauss equations of the forces at an independent
// Cartesian state, the decay of a circular orbit by drag is the classical one, and a perigee under
// the floor is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <Eigen/Geometry>

#include "averaging/ArcQuadrature.h"
#include "core/LtException.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/ExponentialAtmosphere.h"
#include "environment/SolarEphemeris.h"
#include "mechanics/State.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kRadius = 6378137.0;
constexpr double kDeg = M_PI / 180.0;

// The units of a 1,200 kg spacecraft with 0.3 N, length unit L [m].
ProblemScaling unitsOf(double lengthUnit) { return scalingFor(lengthUnit, kMu, 1200.0, 0.3); }

// The 16-entry vector: a [length units], e, i, argument of pericentre, node (deg), mass, a
// transfer-like costate, theta and time.
struct Vector16 {
    double x[16];
};
Vector16 makeVector(double a, double e, double i, double argp, double node, double time) {
    const double t = std::tan(0.5 * i * kDeg);
    return Vector16{{a, e * std::cos((argp + node) * kDeg), e * std::sin((argp + node) * kDeg),
                     t * std::cos(node * kDeg), t * std::sin(node * kDeg), 0.0, 0.93, 1.1, 0.35, -0.3, 0.4, 0.12, 0.0,
                     -0.5, 20.0, time}};
}

struct Rates {
    double d[16];
    double dLambdaT;
};
Rates ratesAt(const PerturbationAveraging& model, const double* x) {
    Rates r{};
    model.addRates(x, r.d, r.dLambdaT);
    return r;
}
// The forces' part of the averaged Hamiltonian theta Hbar: entry 12 moves by its opposite.
double hamiltonian(const PerturbationAveraging& model, const double* x) {
    return -ratesAt(model, x).d[slot::HamiltonianDefect];
}

struct Case {
    const char* name;
    Perturbations forces;
    double lengthUnit;           // m
    double a, e, i, argp, node;  // length units, -, deg
    double costateTolerance;     // relative to the largest costate rate
};

Perturbations bodies() {
    Perturbations p;
    p.moon = p.sun = true;
    p.epochDays = utcEpochToDays("2025-03-01T00:00:00");
    return p;
}
Perturbations drag() {
    Perturbations p;
    p.drag = true;
    p.area = 20.0;
    p.dragCoefficient = 2.2;
    p.epochDays = utcEpochToDays("2025-03-01T00:00:00");
    return p;
}
Perturbations all() {
    Perturbations p = drag();
    p.moon = p.sun = true;
    return p;
}

const Case kCases[] = {
    {"GTO, Moon and Sun", bodies(), 42164e3, 0.58, 0.71, 27.0, 178.0, 10.0, 1e-6},
    {"GEO, Moon and Sun", bodies(), 42164e3, 1.0, 0.0004, 0.05, 40.0, 100.0, 1e-6},
    {"LEO 420 km, drag whole revolution", drag(), 6778e3, 1.003, 0.001, 51.6, 30.0, 60.0, 1e-6},
    // The arc's nodes move with the perigee and the arc's width; the rates are the derivatives of
    // the integral, which the 24 nodes hold to the kinks of the density (its scale height changes
    // at each band's base): 3e-4 of the rates here.
    {"GTO 270 km perigee, all, drag on an arc", all(), 42164e3, 0.58, 0.72815, 7.0, 178.0, 10.0, 1e-3},
};

}  // namespace

TEST(PerturbationAveraging, RatesAreTheDerivativesOfTheAveragedHamiltonian) {
    // The state rates are dHbar/dlambda, the costate rates -dHbar/dx, the mass costate -dHbar/dm and
    // the costate of time -dHbar/dt, against central differences with steps 1e-5 of each entry's
    // scale (1e-6 for the time: its unit is months): truncation ~1e-10, rounding ~1e-11 relative;
    // the drag's arc ends move with the state by what holds under 1e-9 of the integral. The orbits
    // keep clear of the altitudes where the density's table changes band (it is not continuous). The agreement asked: 1e-6 of the largest rate of the
    // group (entries near zero compare to the group's scale), but for the drag on an arc (below).
    for (const Case& c : kCases) {
        const PerturbationAveraging model(c.forces, unitsOf(c.lengthUnit), kRadius);
        Vector16 v = makeVector(c.a, c.e, c.i, c.argp, c.node, 3.7);
        const Rates r = ratesAt(model, v.x);
        const auto derivative = [&](int entry, double step) {
            Vector16 up = v, down = v;
            up.x[entry] += step;
            down.x[entry] -= step;
            return (hamiltonian(model, up.x) - hamiltonian(model, down.x)) / (2.0 * step);
        };
        double stateScale = 0.0, costateScale = 0.0;
        for (int k = 0; k < 5; ++k) {
            stateScale = std::max(stateScale, std::fabs(r.d[k]));
            costateScale = std::max(costateScale, std::fabs(r.d[slot::CostateSma + k]));
        }
        for (int k = 0; k < 5; ++k) {
            const double elementStep = 1e-5 * (k == 0 ? c.a : 0.1);
            EXPECT_NEAR(r.d[k], derivative(slot::CostateSma + k, 1e-5), 1e-6 * stateScale) << c.name << " state " << k;
            EXPECT_NEAR(r.d[slot::CostateSma + k], -derivative(k, elementStep), c.costateTolerance * costateScale)
                << c.name << " costate " << k;
        }
        EXPECT_NEAR(r.d[slot::CostateMass], -derivative(slot::Mass, 1e-5), 1e-6 * costateScale)
            << c.name << " mass costate";
        EXPECT_NEAR(r.dLambdaT, -derivative(slot::Time, 1e-6), 1e-6 * std::fabs(r.dLambdaT) + 1e-14 * costateScale)
            << c.name << " costate of time";
    }
}

TEST(PerturbationAveraging, StateRatesAreTheGaussEquationsOfTheForces) {
    // The mean over the revolution of the Gauss equations in the tangential, normal and out-of-plane
    // frame (the velocity, the orbit normal) at the Cartesian state of the mechanics' conversion,
    // the forces' acceleration evaluated there: an independent frame and position. 1e-9 of the
    // largest rate: rounding of two different sums.
    for (const Case& c : kCases) {
        const ProblemScaling units = unitsOf(c.lengthUnit);
        const PerturbationAveraging model(c.forces, units, kRadius);
        if (c.forces.drag && c.forces.moon) continue;  // the drag's own arc rule: the other cases cover it
        const Vector16 v = makeVector(c.a, c.e, c.i, c.argp, c.node, 3.7);
        const Rates r = ratesAt(model, v.x);
        BodyState bodies[2];
        const int count = model.bodiesAt(v.x[slot::Time], bodies);
        double expected[5] = {0, 0, 0, 0, 0};
        const double a = v.x[0], ex = v.x[1], ey = v.x[2], hx = v.x[3], hy = v.x[4];
        const double eta = std::sqrt(1.0 - ex * ex - ey * ey), sp = std::sqrt(a) * eta, s2 = 1.0 + hx * hx + hy * hy;
        for (int i = 0; i < 24; ++i) {
            const double L = M_PI * revolutionNode(i);  // the rule of the averaged rates
            const double values[6] = {a, ex, ey, hx, hy, L};
            const State state(values, 1.0, 1.0);
            const Eigen::Vector3d f =
                model.acceleration(state.position, state.velocity, v.x[slot::Mass], bodies, count);
            const Eigen::Vector3d T = state.velocity.normalized();
            const Eigen::Vector3d W = state.position.cross(state.velocity).normalized();
            const Eigen::Vector3d N = W.cross(T);
            const double uT = f.dot(T), uN = f.dot(N), uW = f.dot(W);
            const double cL = std::cos(L), sL = std::sin(L), w = 1.0 + ex * cL + ey * sL;
            const double q = std::sqrt(1.0 + 2.0 * ex * cL + 2.0 * ey * sL + ex * ex + ey * ey);
            const double k = hx * sL - hy * cL;
            const double Nx = 2.0 * ex * ey * cL - (ex * ex - ey * ey) * sL + 2.0 * ey + sL;
            const double Ny = 2.0 * ex * ey * sL + (ex * ex - ey * ey) * cL + 2.0 * ex + cL;
            // The Gauss matrix of EquinoctialGauss.h, gravitational parameter 1.
            const double rates[5] = {2.0 * a * std::sqrt(a) * q / eta * uT,
                                     2.0 * sp * (ex + cL) / q * uT - sp * Nx / (q * w) * uN - sp * ey * k / w * uW,
                                     2.0 * sp * (ey + sL) / q * uT + sp * Ny / (q * w) * uN + sp * ex * k / w * uW,
                                     sp * s2 * cL / (2.0 * w) * uW, sp * s2 * sL / (2.0 * w) * uW};
            const double weight = revolutionWeight(i) * v.x[slot::Theta] / units.thrustRatio * a * std::sqrt(a) * eta *
                                  eta * eta / (w * w);
            for (int j = 0; j < 5; ++j) expected[j] += weight * rates[j];
        }
        double scale = 0.0;
        for (const double e : expected) scale = std::max(scale, std::fabs(e));
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(r.d[j], expected[j], 1e-9 * scale) << c.name << " element " << j;
    }
}

TEST(PerturbationAveraging, CircularDecayByDragIsTheClassicalOne) {
    // A circular 300 km orbit loses 2 pi rho a^2 C_d A / m per revolution in air at rest. The air
    // turns with the Earth: on a polar orbit its velocity is across the track and adds under 0.1 %;
    // on an equatorial one the relative speed is v - omega r, the decay (1 - omega r / v)^2 of it.
    // 1 %: the formula's own first order in the eccentricity and the density's variation.
    const double lengthUnit = kRadius + 300e3;
    const ProblemScaling units = unitsOf(lengthUnit);
    const Perturbations p = drag();
    const PerturbationAveraging model(p, units, kRadius);
    const double rho = atmosphereDensity(300e3);
    const double classical = -2.0 * M_PI * rho * lengthUnit * lengthUnit * p.dragCoefficient * p.area / 1200.0;
    const double v = std::sqrt(kMu / lengthUnit), omegaR = kEarthRotationRate * lengthUnit;
    struct Inclination {
        double deg, factor;
    };
    for (const Inclination& inc : {Inclination{90.0, 1.0}, Inclination{0.0, std::pow(1.0 - omegaR / v, 2)}}) {
        Vector16 x = makeVector(1.0, 0.0, inc.deg, 0.0, 0.0, 0.0);
        x.x[slot::Mass] = 1.0;
        const Rates r = ratesAt(model, x.x);
        // d a / dtau per the longitude theta / thrust ratio swept per unit of tau.
        const double perRevolution = 2.0 * M_PI * r.d[slot::Sma] * units.thrustRatio / x.x[slot::Theta] * lengthUnit;
        EXPECT_NEAR(perRevolution, classical * inc.factor, 0.01 * std::fabs(classical)) << inc.deg;
    }
}

TEST(PerturbationAveraging, PerigeeUnderTheFloorIsRefusedWithTheDay) {
    const PerturbationAveraging model(drag(), unitsOf(6778e3), kRadius);
    Vector16 x = makeVector((kRadius + 90e3) / 6778e3, 0.0, 51.6, 0.0, 0.0, 0.0);
    // Entry 15 in days: one unit lasts secondsPerTheta.
    x.x[slot::Time] = 12.5 * 86400.0 / secondsPerTheta(unitsOf(6778e3));
    try {
        Rates r{};
        model.addRates(x.x, r.d, r.dLambdaT);
        FAIL() << "no error";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("below 100 km"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("day 12.5"), std::string::npos) << e.what();
    }
}

TEST(PerturbationAveraging, WithTheShadowTheRatesAreTheDerivativesOfTheAveragedHamiltonian) {
    // The averaged dynamics with a shadow and the forces together (J2 off: its secular rates are
    // not a revolution's mean): entry 12 accumulates -theta Hbar of both, and every rate is its
    // derivative, against central differences as above (step 1e-6 of each entry; the time's moves
    // the Sun, the shadow's arc ends and the bodies). The shadow's arcs keep their number across the
    // stencil, so Hbar is smooth there. Tolerance 1e-6 of the gradient's largest component, as for
    // each part alone: the 24-node sums' derivatives differ from those of the integrals by the rules'
    // error (the shadow's nodes move with its arc ends).
    struct Combined {
        const char* name;
        EclipseModel model;
        Perturbations forces;
        double lengthUnit;
        double a, e, i, argp, node;
        const char* epoch;
    };
    Perturbations bodiesAtEquinox = bodies(), dragAtEquinox = drag();
    bodiesAtEquinox.epochDays = dragAtEquinox.epochDays = utcEpochToDays("2000-03-20T07:35:00");
    const Combined cases[] = {
        {"GTO, apogee in the cylinder's shadow, Moon and Sun", EclipseModel::Cylindrical, bodiesAtEquinox, 42164e3,
         0.5786, 0.7306, 7.0, 0.0, 0.0, "2000-03-20T07:35:00"},
        {"GTO, apogee in the cones' shadow, Moon and Sun", EclipseModel::Conical, bodiesAtEquinox, 42164e3, 0.5786,
         0.7306, 7.0, 0.0, 0.0, "2000-03-20T07:35:00"},
        {"LEO 420 km in the cylinder's shadow, drag", EclipseModel::Cylindrical, dragAtEquinox, 6778e3, 1.003, 0.001,
         51.6, 30.0, 60.0, "2000-03-20T07:35:00"},
    };
    for (const Combined& c : cases) {
        SCOPED_TRACE(c.name);
        TDynamicsAveragedEquinoctial dyn(kMu, 0.0, kRadius, ThrusterData(0.3, 1800.0 * 9.80665));
        dyn.setScaling(c.lengthUnit, c.lengthUnit, 1200.0);
        dyn.setEclipse(c.model, utcEpochToDays(c.epoch));
        dyn.setPerturbations(c.forces);
        ASSERT_EQ(dyn.integratedSize(), slot::TimeCostate + 1);
        const Vector16 v = makeVector(c.a, c.e, c.i, c.argp, c.node, 0.02);
        double x[17];
        std::copy(v.x, v.x + 16, x);
        x[slot::TimeCostate] = -0.97;
        const auto rates = [&](const double* at, double* f) {
            CommonVariables cv;
            dyn.ComputeCommonVariables(0.0, at, cv);
            dyn.getDynamics(0.0, cv, f);
            return dyn.shadowFraction(cv);
        };
        double f[17];
        const double shadow = rates(x, f);
        EXPECT_GT(shadow, 0.0);
        const double theta = x[slot::Theta];
        // (entry moved, the rate that is theta dHbar/d(entry), its sign)
        struct Pair {
            int entry, rate;
            double sign;
        };
        const Pair pairs[] = {{0, 7, -1}, {1, 8, -1}, {2, 9, -1}, {3, 10, -1}, {4, 11, -1}, {6, 13, -1}, {7, 0, 1},
                              {8, 1, 1},  {9, 2, 1},  {10, 3, 1}, {11, 4, 1},  {13, 6, 1},  {16, 15, 1}, {15, 16, -1}};
        constexpr int kPairs = static_cast<int>(sizeof pairs / sizeof pairs[0]);
        double analytic[kPairs], numeric[kPairs], largest = 0.0;
        for (int k = 0; k < kPairs; ++k) {
            const double h = 1e-6;
            double up[17], down[17], fUp[17], fDown[17];
            std::copy(x, x + 17, up);
            std::copy(x, x + 17, down);
            up[pairs[k].entry] += h;
            down[pairs[k].entry] -= h;
            EXPECT_EQ(rates(up, fUp) > 0.0, true);
            EXPECT_EQ(rates(down, fDown) > 0.0, true);
            numeric[k] = (fDown[slot::HamiltonianDefect] - fUp[slot::HamiltonianDefect]) / (2.0 * h * theta);
            analytic[k] = pairs[k].sign * f[pairs[k].rate] / theta;
            largest = std::max(largest, std::fabs(analytic[k]));
        }
        for (int k = 0; k < kPairs; ++k)
            EXPECT_NEAR(numeric[k], analytic[k], 1e-6 * largest)
                << "entry " << pairs[k].entry << ": " << (numeric[k] - analytic[k]) / largest;
    }
}
