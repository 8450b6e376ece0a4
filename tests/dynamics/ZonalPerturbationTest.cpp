/*
 * Tests ZonalPerturbation's averaged rates and sensitivities against secular J2 drifts written out
 * in this file. classicalDrifts turns a state (a, two eccentricity components, two tan(i/2)
 * components) into argument, node and mean drifts. zonalHamiltonian dots those drifts, mapped onto
 * element rates, with a costate. The tests cover order checks and scaling, hand-computed rates,
 * degenerate calls that must not write, and random orbits whose rates must match the drifts and
 * the Hamiltonian's central differences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/CorvaneException.h"
#include "dynamics/ZonalPerturbation.h"

using namespace lowthrust;

namespace {

const double kPi = std::acos(-1.0);

// Secular J2 drifts written straight from the classical formulas, in scaled units:
// k = 0.75 J R^2 sqrt(mu), D = a^3.5 eta^4, i = 2 atan |h|.
struct Drifts {
    double arg, node, mean;
};

Drifts classicalDrifts(const double* x, double k) {
    const double a = x[0], e2 = x[1] * x[1] + x[2] * x[2];
    const double eta = std::sqrt(1.0 - e2);
    // x[3] and x[4] are tan(i/2) times the cosine and sine of the node, so their length gives i
    // back; for example, tan(pi/6) gives i = 60 deg.
    const double i = 2.0 * std::atan(std::hypot(x[3], x[4]));
    const double D = std::pow(a, 3.5) * std::pow(eta, 4);
    const double c = std::cos(i);
    return {k * (5 * c * c - 1) / D, -2 * k * c / D, k * (3 * c * c - 1) * eta / D};
}

// Zonal Hamiltonian of the costate equations.
double zonalHamiltonian(const double* x, const double* l, double k) {
    const Drifts d = classicalDrifts(x, k);
    // The eccentricity vector turns at argument plus node rate, while the (x[3], x[4]) vector
    // turns at the node rate alone.
    const double peri = d.arg + d.node;
    return l[1] * (-x[2] * peri) + l[2] * (x[1] * peri) + l[3] * (-x[4] * d.node) + l[4] * (x[3] * d.node) +
           l[5] * d.mean;
}

}  // namespace

TEST(ZonalPerturbation, OrderOutsideTwoToSixThrows) {
    for (int order : {1, 7}) {
        try {
            ZonalPerturbation z(1e-3, order, 1.0, 1.0);
            FAIL() << order;
        } catch (const CorvaneException& e) {
            EXPECT_STREQ(e.message(), "Invalid order for zonal perturbation. 2 <= order <= 6.\n");
        }
    }
    // The coefficient is J R^2, so 1e-3 * 2^2 = 4e-3; setScaling with the same R and mu returns it
    // to 1e-3 and mu to 1.
    ZonalPerturbation z(1e-3, 2, 2.0, 5.0);
    EXPECT_DOUBLE_EQ(z.coefficient, 4e-3);
    z.setScaling(2.0, 5.0);
    EXPECT_DOUBLE_EQ(z.scaledCoefficient, 1e-3);
    EXPECT_DOUBLE_EQ(z.scaledMu, 1.0);
}

TEST(ZonalPerturbation, RatesAtSixtyAndNinetyDegrees) {
    constexpr double kTol = 1e-15;  // closed forms, a few roundings
    // k = 0.75 * J * R^2 * sqrt(mu) = 1e-3 with R = mu = 1.
    ZonalPerturbation z(4e-3 / 3.0, 2, 1.0, 1.0);

    // At i = 60 deg, a = 1 and e = 0, c = 0.5 and D = 1, so arg = 1e-3 (1.25 - 1), node = -2e-3 *
    // 0.5 and mean = 1e-3 (0.75 - 1).
    const double sixty[5] = {1.0, 0.0, 0.0, std::tan(kPi / 6), 0.0};
    double arg = 0, node = 0, mean = 0;
    z.getRate(sixty, arg, node, nullptr, nullptr);
    z.getLongitudeRate(sixty, mean, nullptr);
    EXPECT_NEAR(arg, 2.5e-4, kTol);
    EXPECT_NEAR(node, -1e-3, kTol);
    EXPECT_NEAR(mean, -2.5e-4, kTol);

    const double a = 1.3, e2 = 0.09;
    // A unit length of (x[3], x[4]) gives i = 90 deg and c = 0, so the node stops and the argument
    // drifts at -k/D.
    const double ninety[5] = {a, 0.3, 0.0, std::cos(0.4), std::sin(0.4)};
    z.getRate(ninety, arg, node, nullptr, nullptr);
    EXPECT_NEAR(node, 0.0, kTol);
    EXPECT_NEAR(arg, -1e-3 / (std::pow(a, 3.5) * (1 - e2) * (1 - e2)), kTol);
}

TEST(ZonalPerturbation, DegenerateCasesLeaveOutputUntouched) {
    const double state[7] = {1.0, 0.1, 0.0, 0.0, 0.0, 0.0, 1.0};
    const double inclined[7] = {1.0, 0.1, 0.0, 0.2, 0.1, 0.0, 1.0};
    const double costate[7] = {1, 1, 1, 1, 1, 1, 1};
    double out[16];
    std::fill(out, out + 16, 42.0);

    ZonalPerturbation equatorial(1e-3, 2, 1.0, 1.0);
    // With no inclination, or with J = 0, the averaged call returns false and leaves every output
    // at the sentinel 42.
    EXPECT_FALSE(equatorial.getAverageSensitivity(0.0, state, costate, out));
    ZonalPerturbation none(0.0, 2, 1.0, 1.0);
    EXPECT_FALSE(none.getAverageSensitivity(0.0, inclined, costate, out));
    double arg = 42.0, node = 42.0;
    none.getRate(inclined, arg, node, nullptr, nullptr);
    for (double v : out) EXPECT_EQ(v, 42.0);
    EXPECT_EQ(arg, 42.0);
    EXPECT_EQ(node, 42.0);

    // The instantaneous form also returns false here, but it zeroes the whole buffer.
    EXPECT_FALSE(equatorial.getInstantaneousSensitivity(0.3, inclined, costate, out));
    for (double v : out) EXPECT_EQ(v, 0.0);
}

TEST(ZonalPerturbation, AveragedRatesMatchClassicalDriftsAndDifferences) {
    constexpr double kFdTol = 1e-7;  // central differences with h = 1e-5: truncation ~1e-10
    constexpr double kStep = 1e-5;
    const double J = 1.2e-3, R = 0.9, mu = 1.1;
    const double k = 0.75 * J * R * R * std::sqrt(mu);
    ZonalPerturbation z(J, 2, R, mu);

    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double eccentricities[] = {0.0, 0.05, 0.3, 0.6, 0.8};
    // 63.4 deg lies near the critical inclination, where 5c^2 - 1, and so the argument drift,
    // nearly vanishes; 90 deg zeroes the node drift.
    const double inclinations[] = {1.0, 30.0, 63.4, 90.0, 120.0, 170.0};
    for (double e : eccentricities) {
        for (double incDeg : inclinations) {
            SCOPED_TRACE(testing::Message() << "e=" << e << " i=" << incDeg);
            const double raan = kPi * unit(rng), peri = kPi * unit(rng);
            const double t = std::tan(incDeg * kPi / 360.0);
            double x[7] = {1.0 + 0.5 * unit(rng),
                           e * std::cos(raan + peri),
                           e * std::sin(raan + peri),
                           t * std::cos(raan),
                           t * std::sin(raan),
                           0.0,
                           1.0};
            double l[7];
            for (double& v : l) v = unit(rng);

            double out[16];
            ASSERT_TRUE(z.getAverageSensitivity(0.0, x, l, out));
            const Drifts d = classicalDrifts(x, k);
            const double scale = std::fabs(d.arg) + std::fabs(d.node);
            EXPECT_NEAR(out[1], -x[2] * (d.arg + d.node), 1e-14 * scale);
            EXPECT_NEAR(out[2], x[1] * (d.arg + d.node), 1e-14 * scale);
            EXPECT_NEAR(out[3], -x[4] * d.node, 1e-14 * scale);
            EXPECT_NEAR(out[4], x[3] * d.node, 1e-14 * scale);
            // Slots 0, 5, 6 and 12 to 15 get no zonal contribution and must be exactly zero.
            for (int i : {0, 5, 6, 12, 13, 14, 15}) EXPECT_EQ(out[i], 0.0) << i;

            for (int c = 0; c < 5; ++c) {
                double xp[7], xm[7];
                std::copy(x, x + 7, xp);
                std::copy(x, x + 7, xm);
                xp[c] += kStep;
                xm[c] -= kStep;
                // Costate rates are minus the Hamiltonian's partials over the first five state
                // components.
                const double fd = -(zonalHamiltonian(xp, l, k) - zonalHamiltonian(xm, l, k)) / (2 * kStep);
                // max(k, |fd|) keeps the tolerance from collapsing where a partial is near zero.
                EXPECT_NEAR(out[7 + c], fd, kFdTol * std::max(k, std::fabs(fd))) << "costate " << c;
            }
        }
    }
}
