// Residuals of the five terminal constraints on hand-built final vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shooting/ConstraintEnergy.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/ConstraintSmaEccInc.h"
#include "shooting/ConstraintSmaEccIncRaan.h"
#include "shooting/ConstraintSmaExEyInc.h"

using namespace lowthrust;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kMu = 3.986004418e14;
// The residuals are a few additions of O(1) numbers; the element conversions of State (Keplerian
// to equinoctial and back) lose a few ulps each.
constexpr double kResidualTol = 1e-12;

struct Target {
    const char* name;
    double a, e, i, aop, raan;
};

// A spread of targets, including a node of 270 deg (outside atan2's range) and near-equatorial
// and near-circular ones.
const std::vector<Target> kTargets = {
    {"gto-like", 24505.9e3, 0.725, 7.0 * kDeg, 178.0 * kDeg, 0.0 * kDeg},
    {"node 270", 26560e3, 0.3, 55.0 * kDeg, 40.0 * kDeg, 270.0 * kDeg},
    {"node 200, aop 300", 30000e3, 0.1, 20.0 * kDeg, 300.0 * kDeg, 200.0 * kDeg},
    {"small e and i", 42164e3, 1e-3, 0.5 * kDeg, 10.0 * kDeg, 120.0 * kDeg},
};

State makeTarget(const Target& t) { return State(t.a, t.e, t.i, t.aop, t.raan, 0.3, nullptr, kMu); }

// Final vector holding the target elements (a in length units), zero costates and defect.
std::vector<double> finalAt(const State& s, double lengthUnit) {
    std::vector<double> x(16, 0.0);
    x[0] = s.keplerian[0] / lengthUnit;
    for (int k = 1; k <= 4; ++k) x[k] = s.equinoctial[k];
    x[5] = 12.0;  // the true longitude is free in every constraint
    x[6] = 0.8;
    x[14] = 3.0;
    return x;
}

using Factory = std::function<std::unique_ptr<TerminalConstraintBase>()>;
struct Kind {
    const char* name;
    Factory make;
};
const std::vector<Kind> kKinds = {
    {"energy", [] { return std::make_unique<ConstraintEnergy>(); }},
    {"orbit", [] { return std::make_unique<ConstraintOrbit>(); }},
    {"sma-ecc-inc", [] { return std::make_unique<ConstraintSmaEccInc>(); }},
    {"sma-ecc-inc-aop", [] { return std::make_unique<ConstraintSmaExEyInc>(); }},
    {"sma-ecc-inc-raan", [] { return std::make_unique<ConstraintSmaEccIncRaan>(); }},
};

}  // namespace

TEST(TerminalConstraint, TargetWithZeroCostatesSatisfiesEveryKind) {
    const double lengthUnit = 42164e3;
    for (const Target& t : kTargets) {
        State s = makeTarget(t);
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(t.name) + " / " + kind.name);
            auto c = kind.make();
            EXPECT_EQ(c->constraintCount, 7);
            c->setReferenceState(s);
            c->setScaling(lengthUnit);
            std::vector<double> x = finalAt(s, lengthUnit);
            double g[7];
            ASSERT_TRUE(c->eval_g(1.0, x.data(), g));
            for (int k = 0; k < 7; ++k) EXPECT_NEAR(g[k], 0.0, kResidualTol) << "g[" << k << "]";
        }
    }
}

TEST(TerminalConstraint, ReferenceStateAndScaling) {
    State s = makeTarget(kTargets[1]);
    ConstraintOrbit orbit;
    orbit.setReferenceState(s);
    EXPECT_DOUBLE_EQ(orbit.targetSma, 26560e3);  // metres until the scaling is known
    EXPECT_DOUBLE_EQ(orbit.targetSmaMeters, 26560e3);
    EXPECT_DOUBLE_EQ(orbit.targetEx, s.equinoctial[1]);
    EXPECT_DOUBLE_EQ(orbit.targetHy, s.equinoctial[4]);
    EXPECT_DOUBLE_EQ(orbit.referenceState.keplerian[4], s.keplerian[4]);
    orbit.setScaling(13280e3);
    EXPECT_DOUBLE_EQ(orbit.targetSma, 2.0);

    ConstraintEnergy energy;
    energy.setReferenceState(s);
    EXPECT_DOUBLE_EQ(energy.targetSmaMeters, 26560e3);
    EXPECT_EQ(energy.targetSma, 0.0);  // only setScaling sets it
    EXPECT_EQ(energy.targetEx, 0.0);   // nothing else is copied
    energy.setScaling(26560e3);
    EXPECT_DOUBLE_EQ(energy.targetSma, 1.0);

    ConstraintSmaExEyInc aop;
    aop.setReferenceState(s);
    EXPECT_NEAR(aop.targetEcc2, 0.09, 1e-15);
    EXPECT_NEAR(aop.targetH2, std::pow(std::tan(27.5 * kDeg), 2), 1e-14);
    EXPECT_DOUBLE_EQ(aop.targetRaan, 270.0 * kDeg);  // the Keplerian node, as given
    // The argument of pericenter in the residual's own branch: atan2(ey, ex) - atan2(hy, hx)
    // = (310 deg - 360 deg) - (-90 deg) = 40 deg.
    EXPECT_NEAR(aop.targetAop, 40.0 * kDeg, 1e-12);
}

TEST(TerminalConstraint, EnergyIgnoresEccentricityAndInclination) {
    ConstraintEnergy c;
    State s = makeTarget(kTargets[0]);
    c.setReferenceState(s);
    c.setScaling(1e7);
    std::vector<double> x1(16, 0.0), x2(16, 0.0);
    x1[0] = x2[0] = 2.6;
    x2[1] = 0.3, x2[2] = -0.2, x2[3] = 0.1, x2[4] = 0.05;
    for (int k = 7; k < 14; ++k) x1[k] = x2[k] = 0.1 * k;
    double g1[7], g2[7];
    c.eval_g(1.0, x1.data(), g1);
    c.eval_g(1.0, x2.data(), g2);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(g1[k], g2[k]) << k;
    EXPECT_DOUBLE_EQ(g1[0], 2.6 - 2.45059);
    // Free elements: their costates are the residuals; then the defect and the mass costate.
    EXPECT_DOUBLE_EQ(g1[1], 0.8);
    EXPECT_DOUBLE_EQ(g1[4], 1.1);
    EXPECT_DOUBLE_EQ(g1[5], 1.2);
    EXPECT_DOUBLE_EQ(g1[6], 1.3);
}

TEST(TerminalConstraint, ArgumentOfPericenterResidualIsNotReduced) {
    // Target: longitude of pericenter -120 deg, node 150 deg, so aop = -270 deg in the residual's
    // branch. Final: pericenter longitude 150 deg, node 60 deg: aop = 90 deg, the same geometric
    // angle plus 2*pi.
    const double e = 0.2, t = 0.1;
    State target(std::vector<double>{1.0, e * std::cos(-120 * kDeg), e * std::sin(-120 * kDeg),
                                     t * std::cos(150 * kDeg), t * std::sin(150 * kDeg), 0.0}
                     .data(),
                 1.0, 1.0);
    ConstraintSmaExEyInc c;
    c.setReferenceState(target);
    c.setScaling(1.0);
    EXPECT_NEAR(c.targetAop, -270.0 * kDeg, 1e-12);
    std::vector<double> x(16, 0.0);
    x[0] = 1.0;
    x[1] = e * std::cos(150 * kDeg), x[2] = e * std::sin(150 * kDeg);
    x[3] = t * std::cos(60 * kDeg), x[4] = t * std::sin(60 * kDeg);
    double g[7];
    c.eval_g(1.0, x.data(), g);
    EXPECT_NEAR(g[2], 2.0 * kPi, 1e-12);
    EXPECT_NEAR(g[1], 0.0, 1e-15);
    EXPECT_NEAR(g[3], 0.0, 1e-15);
}

TEST(TerminalConstraint, RaanKindFixesInclinationVectorNotInclination) {
    State s = makeTarget(kTargets[2]);
    ConstraintSmaEccIncRaan c;
    c.setReferenceState(s);
    c.setScaling(1.0);
    EXPECT_DOUBLE_EQ(c.targetInc, 20.0 * kDeg);  // stored, but no residual reads it
    std::vector<double> x = finalAt(s, 1.0);
    double g[7], g2[7];
    c.eval_g(1.0, x.data(), g);
    c.targetInc = 1.0;
    c.eval_g(1.0, x.data(), g2);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(g[k], g2[k]) << k;
    x[3] += 1e-3;
    x[4] -= 2e-3;
    c.eval_g(1.0, x.data(), g);
    EXPECT_NEAR(g[2], 1e-3, 1e-15);
    EXPECT_NEAR(g[3], -2e-3, 1e-15);
}

// The costate residuals are transversality conditions: they vanish when the final costates are
// the gradient of any function of the fixed quantities alone (a multiplier combination of the
// fixed constraints), and not for a gradient that depends on a free angle.
TEST(TerminalConstraint, CostateResidualsAreTransversalityConditions) {
    const double ex = 0.12, ey = -0.05, hx = 0.03, hy = 0.2;  // hy away from zero on purpose
    const double e2 = ex * ex + ey * ey, h2 = hx * hx + hy * hy;
    // d/d(ex, ey) of atan2(ey, ex) and d/d(hx, hy) of atan2(hy, hx).
    const double dPomega[2] = {-ey / e2, ex / e2}, dOmega[2] = {-hy / h2, hx / h2};
    const double dInc = 2.0 / (1.0 + h2) / std::sqrt(h2);  // d(2 atan(h))/dh, times h/h
    auto finalWith = [&](double lex, double ley, double lhx, double lhy) {
        std::vector<double> x(16, 0.0);
        x[0] = 1.0, x[1] = ex, x[2] = ey, x[3] = hx, x[4] = hy, x[6] = 0.9;
        x[8] = lex, x[9] = ley, x[10] = lhx, x[11] = lhy;
        return x;
    };
    State s = makeTarget(kTargets[2]);
    double g[7];

    // Fixed a, e, i, aop: phi = 3 e^2 + 5 h^2 + 7 (pomega - Omega) leaves the free node.
    ConstraintSmaExEyInc aop;
    aop.setReferenceState(s);
    aop.setScaling(1.0);
    auto xa =
        finalWith(6 * ex + 7 * dPomega[0], 6 * ey + 7 * dPomega[1], 10 * hx - 7 * dOmega[0], 10 * hy - 7 * dOmega[1]);
    aop.eval_g(1.0, xa.data(), g);
    EXPECT_NEAR(g[4], 0.0, 1e-13);
    // A gradient along the node (phi = Omega) does not satisfy it, also with a final hy of 0.
    auto xn = finalWith(0, 0, dOmega[0], dOmega[1]);
    aop.eval_g(1.0, xn.data(), g);
    EXPECT_NEAR(g[4], 1.0, 1e-13);
    xn[4] = 0.0;
    xn[11] = 2.0;
    aop.eval_g(1.0, xn.data(), g);
    EXPECT_NEAR(g[4], hx * 2.0, 1e-15);

    // Fixed a, e, i: phi = 3 e^2 + 7 i; both angles free.
    ConstraintSmaEccInc inc;
    inc.setReferenceState(s);
    inc.setScaling(1.0);
    auto xi = finalWith(6 * ex, 6 * ey, 7 * dInc * hx, 7 * dInc * hy);
    inc.eval_g(1.0, xi.data(), g);
    EXPECT_NEAR(g[3], 0.0, 1e-13);
    EXPECT_NEAR(g[4], 0.0, 1e-13);
    auto xp = finalWith(dPomega[0], dPomega[1], 0, 0);  // phi = pomega: not free of the angle
    inc.eval_g(1.0, xp.data(), g);
    EXPECT_NEAR(g[3], 1.0, 1e-13);

    // Fixed a, e, hx, hy: any hx/hy costates, the eccentricity part must be radial.
    ConstraintSmaEccIncRaan raan;
    raan.setReferenceState(s);
    raan.setScaling(1.0);
    auto xr = finalWith(6 * ex, 6 * ey, 0.4, -0.7);
    raan.eval_g(1.0, xr.data(), g);
    EXPECT_NEAR(g[4], 0.0, 1e-15);
}

TEST(TerminalConstraint, NoAnalyticJacobian) {
    double x[16] = {}, jac[49];
    for (double& v : jac) v = -5.0;
    TerminalConstraintBase::Matrix7 m = TerminalConstraintBase::Matrix7::Zero();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_FALSE(kind.make()->eval_jac(x, x + 7, m, m, 0, 0, 7, 7, jac));
    }
    for (double v : jac) EXPECT_EQ(v, -5.0);
}
