// The averaged minimum-propellant rates: the costate rates are the derivatives of the averaged
// Hamiltonian (bang-bang and smoothed, with and without a shadow), a revolution thrusting
// throughout gives the minimum-time rates, where the thrust arcs sit, and no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "core/LtException.h"
#include "dynamics/PropellantAveraging.h"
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
constexpr double kLengthUnit = 42164e3;  // m, GEO radius
constexpr double kRadius = 6378137.0 / kLengthUnit;
constexpr double kDeg = M_PI / 180.0;
constexpr double kC = 0.26;  // C: 30 km/s exhaust at GEO's 3.07 km/s unit

struct Vector16 {
    double x[16];
};

// a [GEO radii], e, i, argument of pericentre + node, node (deg); the element costates; mass 0.9;
// theta 20; lambda_m set by withLevel.
Vector16 makeVector(double a, double e, double i, double lonPer, double node, const double (&lambda)[5]) {
    return Vector16{{a, e * std::cos(lonPer * kDeg), e * std::sin(lonPer * kDeg),
                     std::tan(0.5 * i * kDeg) * std::cos(node * kDeg), std::tan(0.5 * i * kDeg) * std::sin(node * kDeg),
                     0.0, 0.9, lambda[0], lambda[1], lambda[2], lambda[3], lambda[4], 0.0, 0.0, 20.0, 0.0}};
}

// P/m at the true longitude L.
double primerOverMass(const double* x, double L) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    equinoctial::PointTerms t;
    equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
    equinoctial::PrimerTerms pr;
    equinoctial::computePrimer(o, t, x + 7, pr);
    return std::sqrt(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]) * o.invM;
}

// lambda_m such that S = P/m - lambda_m C - w is zero at the level min + fraction (max - min) of
// P/m over the revolution (fraction < 0: S > 0 throughout; > 1: S < 0 throughout).
Vector16 withLevel(Vector16 v, double fraction, double w) {
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 3600; ++k) {
        const double pm = primerOverMass(v.x, -M_PI + k * M_PI / 1800.0);
        lo = std::min(lo, pm);
        hi = std::max(hi, pm);
    }
    v.x[13] = (lo + fraction * (hi - lo) - w) / kC;
    return v;
}

PropellantSettings settings(double epsilon, EclipseModel model = EclipseModel::None, int panels = 4) {
    PropellantSettings s;
    s.massFlowFactor = kC;
    s.costWeight = kC;  // lambda_0 = 1
    s.smoothing = epsilon;
    s.panels = panels;
    s.eclipse = model;
    s.radius = kRadius;
    s.sunRadius = kSunRadius / kLengthUnit;
    return s;
}

struct Evaluation {
    double f[16];
    double dLambdaT;
};

Evaluation evaluate(PropellantAveraging& p, const double* x, double lambdaT, const SunState& sun) {
    Evaluation r{};
    p.rates(x, lambdaT, sun, r.f, r.dLambdaT);
    return r;
}

double hamiltonian(PropellantAveraging& p, const double* x, double lambdaT, const SunState& sun) {
    return -evaluate(p, x, lambdaT, sun).f[12] / x[14];
}

// The Sun in the equator along +x at 1 AU, moving as the real one does at the March equinox.
SunState equinoxSun() {
    SunState s = sunStateAt(utcEpochToDays("2000-03-20T07:35:00"), kLengthUnit, 2.0);
    s.direction = Eigen::Vector3d::UnitX();
    return s;
}

const double kDominantA[5] = {1.0, 0.05, -0.04, 0.03, 0.02};  // thrust around the pericentre
const double kDominantH[5] = {0.1, 0.05, -0.04, 1.2, 0.3};    // out of plane: two thrust arcs (nodes)

}  // namespace

// dHbar/dx and dHbar/dlambda against central differences of Hbar (entry 12 / -theta), step h =
// 1e-5: Hbar is twice differentiable also at epsilon = 0 (its integrand max(S, 0) has a kink that
// moves smoothly), so truncation h^2 Hbar'''/6 and rounding eps Hbar/h stay near 1e-10 relative.
// The rates are derivatives of the integral Hbar; those of its quadrature differ by the rule's error
// (the bang-bang nodes move with the roots, all of them with e in the eccentric longitude), at
// these eccentricities (up to 0.3) far below the tolerance: 1e-6 of the gradient's largest component.
// With a cylindrical shadow cutting a thrust arc, the shadow ends' Leibniz terms (jump delta S /
// Ldot) are needed: without them those rows fail by orders of magnitude; lambda_t's rate is checked
// against a difference of the Sun along its motion (step 1e-3 time units), to the same 1e-6 of the
// largest component (its own size is 1e-3 of that: the rule's error is relative to the gradient).
TEST(PropellantAveraging, RatesAreTheDerivativesOfTheAveragedHamiltonian) {
    struct Case {
        const char* name;
        Vector16 v;
        double epsilon;
        EclipseModel model;
        int thrustArcs;  // expected roots / 2 (bang-bang), -1 unchecked
    };
    const Vector16 eccentric = withLevel(makeVector(0.6, 0.3, 10.0, 0.0, 20.0, kDominantA), 0.5, kC);
    const Vector16 inclined = withLevel(makeVector(0.8, 0.1, 28.0, 60.0, 30.0, kDominantH), 0.6, kC);
    // Pericentre on the night side (Sun along +x), in the shadow, inside the thrust arc around it.
    const Vector16 shadowed = withLevel(makeVector(0.6, 0.3, 5.0, 180.0, 0.0, kDominantA), 0.5, kC);
    const Case cases[] = {
        {"one thrust arc, bang-bang", eccentric, 0.0, EclipseModel::None, 1},
        {"one thrust arc, smoothed", eccentric, 0.05, EclipseModel::None, -1},
        {"two thrust arcs, bang-bang", inclined, 0.0, EclipseModel::None, 2},
        {"two thrust arcs, smoothed", inclined, 0.05, EclipseModel::None, -1},
        {"thrust arc across the shadow, bang-bang, cylinder", shadowed, 0.0, EclipseModel::Cylindrical, 1},
        {"thrust arc across the shadow, smoothed, cylinder", shadowed, 0.05, EclipseModel::Cylindrical, -1},
        {"thrust arc across the shadow, bang-bang, cones", shadowed, 0.0, EclipseModel::Conical, 1},
        {"thrust arc across the shadow, smoothed, cones", shadowed, 0.05, EclipseModel::Conical, -1},
    };
    // Six degrees south of the equator: the shadow's duration changes with the Sun's declination
    // (at the equinox it is stationary and dHbar/dt nearly vanishes).
    SunState sun = equinoxSun();
    sun.direction = Eigen::Vector3d(std::cos(6.0 * kDeg), 0.0, -std::sin(6.0 * kDeg));
    sun.directionRate -= sun.directionRate.dot(sun.direction) * sun.direction;  // a unit vector's rate
    constexpr double kStep = 1e-5;
    const double lambdaT = -0.8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropellantAveraging prop(settings(c.epsilon, c.model));
        const double* x = c.v.x;
        const Evaluation at = evaluate(prop, x, lambdaT, sun);
        const int switches = prop.figures().switches;
        if (c.thrustArcs >= 0) {
            EXPECT_EQ(switches, 2 * c.thrustArcs);
        }
        if (c.model != EclipseModel::None) {
            EXPECT_GT(prop.shadowArcs().count, 1);
        }
        EXPECT_GT(prop.figures().thrustFraction, 0.05);
        EXPECT_LT(prop.figures().thrustFraction, 0.95);
        // (variable index in x, rate giving dHbar/dvariable, its sign)
        struct Pair {
            int var, rate;
            double sign;
        };
        const Pair pairs[] = {{0, 7, -1}, {1, 8, -1}, {2, 9, -1}, {3, 10, -1}, {4, 11, -1}, {6, 13, -1},
                              {7, 0, 1},  {8, 1, 1},  {9, 2, 1},  {10, 3, 1},  {11, 4, 1},  {13, 6, 1}};
        constexpr int n = sizeof(pairs) / sizeof(pairs[0]);
        double analytic[n], numeric[n], largest = 0.0;
        for (int k = 0; k < n; ++k) {
            double up[16], down[16];
            std::copy(x, x + 16, up);
            std::copy(x, x + 16, down);
            up[pairs[k].var] += kStep;
            down[pairs[k].var] -= kStep;
            const double hUp = hamiltonian(prop, up, lambdaT, sun);
            EXPECT_EQ(prop.figures().switches, switches);
            const double hDown = hamiltonian(prop, down, lambdaT, sun);
            EXPECT_EQ(prop.figures().switches, switches);
            numeric[k] = (hUp - hDown) / (2.0 * kStep);
            analytic[k] = pairs[k].sign * at.f[pairs[k].rate] / x[14];
            largest = std::max(largest, std::fabs(analytic[k]));
        }
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(numeric[k], analytic[k], 1e-6 * largest)
                << "variable " << pairs[k].var << ": " << (numeric[k] - analytic[k]) / largest;
        if (c.model != EclipseModel::None) {
            constexpr double kTimeStep = 1e-3;
            SunState later = sun, earlier = sun;
            later.direction = (sun.direction + kTimeStep * sun.directionRate).normalized();
            earlier.direction = (sun.direction - kTimeStep * sun.directionRate).normalized();
            later.distance += kTimeStep * sun.distanceRate;
            earlier.distance -= kTimeStep * sun.distanceRate;
            const double numericT =
                (hamiltonian(prop, x, lambdaT, later) - hamiltonian(prop, x, lambdaT, earlier)) / (2.0 * kTimeStep);
            EXPECT_NE(at.dLambdaT, 0.0);
            EXPECT_GT(std::fabs(at.dLambdaT / x[14]), 1e-4 * largest);
            EXPECT_NEAR(numericT, -at.dLambdaT / x[14], 1e-6 * largest);
        }
    }
}

// Where S > 0 all round (bang-bang) the throttle is 1 everywhere and the rates are the minimum-time
// averaged rates (no J2) for the costate of time lambda_t = w - 1: the fuel-optimal and the
// time-optimal extremals coincide at the minimum time, for any cost multiplier lambda_0 = w/C up to
// min P/m / C (here w = C with lambda_t = C - 1, and w = 0 with lambda_t = -1). The minimum-time
// rates use the stored 24-node table in L, whose weights sum to 1 + 2e-9, these a rule in F:
// tolerance 1e-8 of each entry's scale. Both rules are otherwise exact to rounding here (e <= 0.3,
// a primer that stays away from zero); where the primer's direction turns fast (a small P) the rule
// in L is not: with costates (1, 0.2, -0.3, 0.4, 0.1) at e = 0.3 it misses by 1e-4 of the scale.
TEST(PropellantAveraging, ThrustThroughoutGivesTheMinimumTimeRates) {
    TDynamicsAveragedEquinoctial dyn(kMu, 0.0, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.setScaling(kLengthUnit, kLengthUnit, 1000.0);
    const double C = dyn.getMassFlowFactor();
    const double mixed[5] = {1.0, 0.1, -0.1, 0.2, 0.1};
    for (const Vector16& base :
         {makeVector(0.6, 0.3, 10.0, 40.0, 20.0, kDominantA), makeVector(0.8, 0.1, 28.0, 60.0, 30.0, mixed)})
        for (double w : {C, 0.0}) {
            Vector16 v = base;
            v.x[13] = -0.5;  // lambda_m < 0, as along a minimum-time extremal: S > P/m - w > 0
            PropellantSettings s = settings(0.0);
            s.massFlowFactor = C;
            s.costWeight = w;
            PropellantAveraging prop(s);
            const Evaluation fuel = evaluate(prop, v.x, w - 1.0, SunState{});
            EXPECT_EQ(prop.figures().switches, 0);
            EXPECT_EQ(prop.figures().coastCount, 0);
            EXPECT_NEAR(prop.figures().thrustFraction, 1.0, 1e-14);
            CommonVariables cv;
            dyn.ComputeCommonVariables(0.0, v.x, cv);
            double time[16];
            dyn.getDynamics(0.0, cv, time);
            double scale = 0.0;
            for (double r : time) scale = std::max(scale, std::fabs(r));
            for (int j = 0; j < 16; ++j) EXPECT_NEAR(fuel.f[j], time[j], 1e-8 * scale) << "entry " << j << ", w " << w;
        }
}

// A circular orbit with only the costate of a: P = |lambda_a| 2 a^(3/2) is the same all round, so
// S is constant: thrust throughout or coast throughout, with no root. On the coast the elements and
// the mass stay, and only the time and the coast part lambda_t a^(3/2) remain.
TEST(PropellantAveraging, CircularOrbitWithACostateOfAOnlyThrustsAllOrNothing) {
    const double onlyA[5] = {0.7, 0.0, 0.0, 0.0, 0.0};
    for (double epsilon : {0.0, 0.05})
        for (double fraction : {-0.5, 2.0}) {
            SCOPED_TRACE("epsilon " + std::to_string(epsilon) + ", level " + std::to_string(fraction));
            Vector16 v = makeVector(0.5, 0.0, 0.0, 0.0, 0.0, onlyA);
            const double level = primerOverMass(v.x, 0.0);
            v.x[13] = (level * (fraction < 0.0 ? 0.5 : 1.5) - kC) / kC;
            PropellantAveraging prop(settings(epsilon));
            const Evaluation r = evaluate(prop, v.x, -0.5, SunState{});
            const bool thrust = fraction < 0.0;
            EXPECT_EQ(prop.figures().switches, 0);
            EXPECT_EQ(prop.figures().coastThroughout, !thrust);
            // The throttle of the constant S: 1 or 0 at epsilon = 0, the logistic of S/(epsilon C) else.
            const double S = level - v.x[13] * kC - kC;
            const double delta = PropellantAveraging::throttle(S, epsilon * kC);
            EXPECT_EQ(delta == 1.0, thrust && epsilon == 0.0);
            EXPECT_NEAR(prop.figures().thrustFraction, delta, 1e-14);
            EXPECT_NEAR(r.f[6], -v.x[14] * kC * delta * std::pow(0.5, 1.5), 1e-13);
            if (!thrust && epsilon == 0.0) {
                for (int j : {0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 13}) EXPECT_EQ(r.f[j], 0.0) << "entry " << j;
            }
        }
}

// An eccentric orbit with a dominant costate of a: the thrust goes where a grows most per unit of
// propellant. da/dt = 2 a^2 v T / mu (T the tangential acceleration): the same propellant buys the
// most energy where the speed is highest, at the pericentre (the Oberth effect). So the one thrust
// arc is centred on the pericentre and the coast on the apocentre (mean anomaly pi; exactly so
// with lambda_a alone, the switching function being even about the apsides; within 0.2 rad with
// the small costates of e and h beside it). The reported ends
// are roots of S (|S| at them below 1e-12 of P/m), and the coast's time share is larger than its
// share of longitude (the orbit is slow there).
TEST(PropellantAveraging, DominantCostateOfAThrustsAroundThePericentre) {
    const double onlyA[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    for (double lonPer : {0.0, 70.0, -150.0})
        for (bool alone : {true, false}) {
            SCOPED_TRACE("pericentre at " + std::to_string(lonPer) + (alone ? ", lambda_a alone" : ""));
            const Vector16 w = withLevel(makeVector(0.6, 0.5, 10.0, lonPer, 20.0, alone ? onlyA : kDominantA), 0.5, kC);
            PropellantAveraging prop(settings(0.0));
            evaluate(prop, w.x, -0.5, SunState{});
            const RevolutionFigures& f = prop.figures();
            ASSERT_EQ(f.switches, 2);
            ASSERT_EQ(f.coastCount, 1);
            const CoastArc& coast = f.coast[0];
            const double tolerance = alone ? 1e-9 : 0.2;  // rad
            EXPECT_NEAR(std::fabs(coast.centreMeanAnomaly), M_PI, tolerance);
            const double scale = primerOverMass(w.x, lonPer * kDeg);
            for (double L : {coast.beginL, coast.endL})
                EXPECT_NEAR(primerOverMass(w.x, L) - w.x[13] * kC - kC, 0.0, 1e-12 * scale);
            // The apocentre (lonPer + 180 deg) lies inside the coast arc.
            const double apo = std::remainder(lonPer * kDeg + M_PI - coast.beginL, 2.0 * M_PI);
            EXPECT_GT(apo < 0.0 ? apo + 2.0 * M_PI : apo, 0.0);
            EXPECT_LT(apo < 0.0 ? apo + 2.0 * M_PI : apo, coast.endL - coast.beginL);
            EXPECT_LT(f.thrustFraction, 1.0 - (coast.endL - coast.beginL) / (2.0 * M_PI));
        }
}

// The smoothed rates tend to the bang-bang ones as epsilon -> 0: h(S) - max(S, 0) is at most
// epsilon C ln 2 and nonzero over a width of order epsilon C / |S'| about each root, so the rates
// differ by O(epsilon^2) plus the rule's error across that width (16 panels of 24 nodes). At
// epsilon = 1e-3 the measured gap is below 1e-4 of each entry's scale (tolerance 1e-3), and it
// shrinks from epsilon = 1e-2 (the path the continuation takes).
TEST(PropellantAveraging, SmoothedRatesTendToTheBangBangRates) {
    const Vector16 v = withLevel(makeVector(0.8, 0.1, 28.0, 60.0, 30.0, kDominantH), 0.6, kC);
    PropellantAveraging bang(settings(0.0));
    const Evaluation limit = evaluate(bang, v.x, -0.8, SunState{});
    double scale = 0.0;
    for (double r : limit.f) scale = std::max(scale, std::fabs(r));
    double previous = 1e300;
    for (double epsilon : {1e-2, 1e-3}) {
        PropellantAveraging smooth(settings(epsilon, EclipseModel::None, PropellantAveraging::kMaxPanels));
        const Evaluation r = evaluate(smooth, v.x, -0.8, SunState{});
        double gap = 0.0;
        for (int j = 0; j < 16; ++j) gap = std::max(gap, std::fabs(r.f[j] - limit.f[j]));
        EXPECT_LT(gap, previous);
        previous = gap;
        EXPECT_EQ(smooth.figures().switches, bang.figures().switches);
        EXPECT_NEAR(smooth.figures().thrustFraction, bang.figures().thrustFraction, 50.0 * epsilon);
    }
    EXPECT_LT(previous, 1e-3 * scale);
}

TEST(PropellantAveraging, RefusesSettingsOutOfRangeAndHyperbolicOrbits) {
    struct Case {
        const char* name;
        PropellantSettings s;
    };
    Case cases[] = {{"C = 0", settings(0.0)},
                    {"w < 0", settings(0.0)},
                    {"epsilon < 0", settings(0.0)},
                    {"epsilon NaN", settings(0.0)},
                    {"no panel", settings(0.1)},
                    {"too many panels", settings(0.1)},
                    {"cylinder without radius", settings(0.0, EclipseModel::Cylindrical)},
                    {"cones without the Sun's radius", settings(0.0, EclipseModel::Conical)}};
    cases[0].s.massFlowFactor = 0.0;
    cases[1].s.costWeight = -1e-3;
    cases[2].s.smoothing = -1e-9;
    cases[3].s.smoothing = std::nan("");
    cases[4].s.panels = 0;
    cases[5].s.panels = PropellantAveraging::kMaxPanels + 1;
    cases[6].s.radius = 0.0;
    cases[7].s.sunRadius = 0.0;
    for (const Case& c : cases) EXPECT_THROW(PropellantAveraging p(c.s), LtException) << c.name;
    PropellantAveraging prop(settings(0.0));
    EXPECT_THROW(prop.setSmoothing(-1.0), LtException);
    Vector16 v = withLevel(makeVector(0.6, 0.3, 10.0, 0.0, 20.0, kDominantA), 0.5, kC);
    v.x[1] = 1.2;
    double f[16], dLambdaT = 0.0;
    EXPECT_THROW(prop.rates(v.x, -1.0, SunState{}, f, dLambdaT), LtException);
}

// Run at every step of the integration: no allocation, bang-bang or smoothed, in or out of a shadow.
TEST(PropellantAveraging, AllocatesNothing) {
    using allocation_counter::allocations;
    using allocation_counter::counting;
    PropellantAveraging bang(settings(0.0, EclipseModel::Cylindrical));
    PropellantAveraging smooth(settings(0.05, EclipseModel::Conical));
    const Vector16 v = withLevel(makeVector(0.6, 0.3, 5.0, 180.0, 0.0, kDominantA), 0.5, kC);
    const SunState sun = equinoxSun();
    double f[16], dLambdaT = 0.0;
    allocations = 0;
    counting = true;
    bang.rates(v.x, -0.8, sun, f, dLambdaT);
    smooth.rates(v.x, -0.8, sun, f, dLambdaT);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}
