/*
 * Checks that State keeps its Keplerian, equinoctial and modified equinoctial element sets and its
 * Cartesian position and velocity in agreement. Each test builds a State from one representation
 * and compares the others against closed forms, KeplerianOrbit, or a second State built the other
 * way. Random samples come from fixed seeds and drive the round trips and the one-period
 * propagation. The helpers compare element sets with angle wrapping and relative tolerances.
 * Setters, scaling, and the exceptions and console output of failing conversions are checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/CorvaneException.h"
#include "core/LtException.h"
#include "mechanics/KeplerianOrbit.h"
#include "mechanics/State.h"
#include "primitives/GenericDate.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;  // Earth [m^3/s^2]
constexpr double kPi = 3.14159265358979323846;
// Angles and dimensionless elements after one or two anomaly conversions: a few ulps of the
// largest angle involved (up to ~4*pi), with margin.
constexpr double kAngleTol = 1e-12;
// Lengths [m] and speeds [m/s] relative to their magnitude after element <-> Cartesian round trips.
constexpr double kRelTol = 1e-12;

// Keplerian inputs in the order State's element constructor takes them: semi-major axis [m],
// eccentricity, inclination, argument of pericenter, right ascension of node and mean anomaly
// [rad].
struct Kepler {
    double a, e, i, aop, raan, M;
};

// Elliptic, prograde, not exactly circular or equatorial samples (the angles are then defined).
Kepler randomElements(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Ranges: a in [7e6, 4.7e7) m, e in [0.001, 0.801), i in [0.01, 3.01) rad, aop in [0, 2pi),
    // and raan and M in [-pi, pi).
    return {7e6 + 4e7 * u(rng), 0.001 + 0.8 * u(rng),   0.01 + 3.0 * u(rng),
            2 * kPi * u(rng),   2 * kPi * u(rng) - kPi, 2 * kPi * u(rng) - kPi};
}

// std::remainder maps a difference into [-pi, pi], so angles that differ by whole turns compare as
// zero; for example 6.2 - 0 wraps to about -0.083.
double wrap(double angle) { return std::remainder(angle, 2 * kPi); }

// Indices 1 to 5 must match bit for bit between the two sets. Index 0 of the modified set is p =
// a(1 - ex^2 - ey^2), checked relative to a; for example a = 3e7 and e = 0.1 give p = 2.97e7.
void expectConsistent(const State& s) {
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.modifiedEquinoctial[k], s.equinoctial[k]) << k;
    const double ex = s.equinoctial[1];
    const double ey = s.equinoctial[2];
    EXPECT_NEAR(s.modifiedEquinoctial[0], s.equinoctial[0] * (1 - ex * ex - ey * ey), s.equinoctial[0] * kRelTol);
}

// The semi-major axis is compared relative to a's value, the longitude at index 5 after wrapping,
// and the other elements absolutely. Position and velocity are compared relative to the norms of
// a.
void expectSameOrbit(const State& a, const State& b) {
    for (int k = 0; k < 6; ++k) {
        const double scale = k == 0 ? a.equinoctial[0] : 1.0;
        const double diff = k == 5 ? wrap(a.equinoctial[k] - b.equinoctial[k]) : a.equinoctial[k] - b.equinoctial[k];
        EXPECT_NEAR(diff / scale, 0.0, kAngleTol) << "equinoctial " << k;
    }
    EXPECT_NEAR((a.position - b.position).norm() / a.position.norm(), 0.0, kRelTol);
    EXPECT_NEAR((a.velocity - b.velocity).norm() / a.velocity.norm(), 0.0, kRelTol);
}

}  // namespace

TEST(State, DefaultIsAllZero) {
    const State s;
    EXPECT_EQ(s.frame, nullptr);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.epoch, 0.0);
    EXPECT_EQ(s.mass, 0.0);
    EXPECT_TRUE(s.position.isZero(0.0));
    // The check is on the sum of each Keplerian and equinoctial pair.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.keplerian[k] + s.equinoctial[k], 0.0);
}

TEST(State, CircularEquatorialOrbit) {
    const double a = 7e6;
    // The arguments are a, e, i, aop, raan, M, a null frame and mu. With every angle zero the body
    // sits on +x and moves along +y at sqrt(mu/a), about 7546 m/s for a = 7e6 m.
    const State s(a, 0, 0, 0, 0, 0, nullptr, kMu);
    EXPECT_EQ(s.type, 63);
    EXPECT_EQ(s.mass, 0.0);
    EXPECT_NEAR(s.position.x(), a, a * kRelTol);
    EXPECT_NEAR(s.position.y(), 0.0, a * kRelTol);
    EXPECT_NEAR(s.velocity.y(), std::sqrt(kMu / a), std::sqrt(kMu / a) * kRelTol);
    // An absolute bound, since this component is only rounding noise around zero.
    EXPECT_NEAR(s.velocity.x(), 0.0, 1e-6);
    // With zero eccentricity, p equals a exactly.
    EXPECT_EQ(s.modifiedEquinoctial[0], a);
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.equinoctial[k], 0.0) << k;
}

TEST(State, EquinoctialConstructorDerivesKeplerianAndCartesian) {
    // The values are a, ex, ey, hx, hy and L. Here e = hypot(0.3, -0.4) = 0.5, i = 2
    // atan(hypot(hx, hy)), raan = atan2(hy, hx) and aop = atan2(ey, ex) - raan, as the checks
    // below state.
    const double values[6] = {2.4e7, 0.3, -0.4, 0.1, 0.05, 1.2};
    const State s(values, 1500.0, kMu);
    EXPECT_EQ(s.type, D_EQUINOCTIAL);
    EXPECT_EQ(s.mass, 1500.0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.equinoctial[k], values[k]);
    expectConsistent(s);
    EXPECT_EQ(s.getSma(), 2.4e7);
    EXPECT_DOUBLE_EQ(s.getEccentricity(), 0.5);
    EXPECT_DOUBLE_EQ(s.getInclination(), 2 * std::atan(std::hypot(0.1, 0.05)));
    EXPECT_DOUBLE_EQ(s.getRightAscensionOfAscendingNode(), std::atan2(0.05, 0.1));
    EXPECT_DOUBLE_EQ(s.getArgumentOfPericenter(), std::atan2(-0.4, 0.3) - std::atan2(0.05, 0.1));
    // The sixth Keplerian entry is the mean anomaly of the true anomaly L - aop - raan.
    const double v = 1.2 - s.getArgumentOfPericenter() - s.getRightAscensionOfAscendingNode();
    // An independent KeplerianOrbit, built from the true anomaly, supplies the reference mean
    // anomaly and position.
    const KeplerianOrbit orbit(2.4e7, 0.5, s.getInclination(), s.getArgumentOfPericenter(),
                               s.getRightAscensionOfAscendingNode(), v, TRUE_ANOMALY, nullptr, GenericDate(), kMu);
    EXPECT_NEAR(wrap(s.keplerian[5] - orbit.getMeanAnomaly()), 0.0, kAngleTol);
    const Eigen::Vector3d p = orbit.getCartesianCoordinates().getPosition();
    EXPECT_NEAR((s.position - p).norm() / p.norm(), 0.0, kRelTol);
}

TEST(State, RoundTripsBetweenRepresentations) {
    // The fixed seed makes the 200 samples the same on every run.
    std::mt19937 rng(42);
    for (int n = 0; n < 200; ++n) {
        const Kepler k = randomElements(rng);
        SCOPED_TRACE("sample " + std::to_string(n));
        const State kep(k.a, k.e, k.i, k.aop, k.raan, k.M, nullptr, kMu);
        expectConsistent(kep);

        // Equinoctial elements back to Keplerian: the mean anomaly is recovered.
        const State equi(kep.equinoctial.data(), 10.0, kMu);
        // Only aop + raan and raan are checked on their own, so aop is compared through their sum.
        EXPECT_NEAR(equi.keplerian[0] / k.a, 1.0, kRelTol);
        EXPECT_NEAR(equi.keplerian[1], k.e, kAngleTol);
        EXPECT_NEAR(equi.keplerian[2], k.i, kAngleTol);
        EXPECT_NEAR(wrap(equi.keplerian[3] + equi.keplerian[4] - k.aop - k.raan), 0.0, kAngleTol);
        EXPECT_NEAR(wrap(equi.keplerian[4] - k.raan), 0.0, kAngleTol);
        EXPECT_NEAR(wrap(equi.keplerian[5] - k.M), 0.0, kAngleTol);
        expectSameOrbit(kep, equi);

        // Position and velocity back to every element set.
        State::Vector6 pv;
        // The comma initializer stacks position over velocity into one 6-vector.
        pv << kep.position, kep.velocity;
        // The Cartesian constructor yields the same type value, 63, as the element constructor,
        // and stores the given mass.
        const State cart(D_CARTESIAN, pv, 20.0, kMu);
        EXPECT_EQ(cart.type, 63);
        EXPECT_EQ(cart.mass, 20.0);
        expectConsistent(cart);
        expectSameOrbit(kep, cart);
        EXPECT_NEAR(wrap(cart.keplerian[5] - k.M), 0.0, kAngleTol);

        // Modified equinoctial elements, and the type-selected constructor.
        const State::Vector6 mee = State::Vector6::Map(kep.modifiedEquinoctial.data());
        expectSameOrbit(kep, State(D_EQUINOCTIAL, mee, 0.0, kMu));
        const double kepValues[6] = {k.a, k.e, k.i, k.aop, k.raan, k.M};
        expectSameOrbit(kep, State(D_KEPLERIAN, kepValues, 0.0, kMu));
        expectSameOrbit(kep, State(D_EQUINOCTIAL, kep.equinoctial.data(), 0.0, kMu));
    }
}

TEST(State, PropagateOverOnePeriodReturnsToTheStart) {
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        const Kepler k = randomElements(rng);
        SCOPED_TRACE("sample " + std::to_string(n));
        State s(k.a, k.e, k.i, k.aop, k.raan, k.M, nullptr, kMu);
        // The epoch is set before the copy, so start carries it too.
        s.setEpoch(3.25);
        const State start = s;
        // T = 2pi sqrt(a^3/mu) in days; for example a = 7e6 m gives about 5828 s, or 0.0675 days.
        const double periodDays = 2 * kPi * std::sqrt(k.a * k.a * k.a / kMu) / 86400.0;

        s.PropagateToDate(s.epoch, kMu);  // to its own epoch: nothing moves
        expectSameOrbit(start, s);

        // The target is measured from the unchanged epoch, so this is exactly one period after the
        // start.
        s.PropagateToDate(s.epoch + periodDays, kMu);
        EXPECT_EQ(s.epoch, 3.25);  // the epoch is never changed
        expectConsistent(s);
        expectSameOrbit(start, s);
        EXPECT_NEAR(wrap(s.keplerian[5] - k.M), 0.0, kAngleTol);
        EXPECT_GE(s.keplerian[5], -kPi);  // reduced to [-pi, pi)
        EXPECT_LT(s.keplerian[5], kPi);

        // Because the epoch stays at 3.25, this target is half a period after the start, not after
        // the state reached by the previous call.
        s.PropagateToDate(s.epoch + 0.5 * periodDays, kMu);  // half a period: half a turn of M
        EXPECT_NEAR(wrap(s.keplerian[5] - k.M - kPi), 0.0, kAngleTol);
    }
}

TEST(State, SettersKeepTheEquinoctialSetsConsistent) {
    // With e = 0.1, p = 0.99a; after setSma, p becomes 0.99 * 3e7, as checked below.
    State s(2e7, 0.1, 0.3, 0.4, 0.5, 0.6, nullptr, kMu);
    const double L = s.equinoctial[5];
    s.setSma(3e7);
    EXPECT_EQ(s.getSma(), 3e7);
    EXPECT_EQ(s.equinoctial[0], 3e7);
    EXPECT_EQ(s.modifiedEquinoctial[0], (1 - 0.01) * 3e7);
    s.setEccentricity(0.2);
    s.setInclination(1.0);
    s.setArgumentOfPericenter(-0.7);
    s.setRightAscensionOfAscendingNode(2.0);
    expectConsistent(s);
    EXPECT_EQ(s.getEccentricity(), 0.2);
    EXPECT_EQ(s.getInclination(), 1.0);
    EXPECT_EQ(s.getArgumentOfPericenter(), -0.7);
    EXPECT_EQ(s.getRightAscensionOfAscendingNode(), 2.0);
    // ex = e cos(aop + raan) = 0.2 cos(-0.7 + 2.0), and hx = tan(i/2) cos(raan) with i/2 = 0.5.
    EXPECT_NEAR(s.equinoctial[1], 0.2 * std::cos(1.3), kAngleTol);
    EXPECT_NEAR(s.equinoctial[2], 0.2 * std::sin(1.3), kAngleTol);
    EXPECT_NEAR(s.equinoctial[3], std::tan(0.5) * std::cos(2.0), kAngleTol);
    EXPECT_NEAR(s.equinoctial[4], std::tan(0.5) * std::sin(2.0), kAngleTol);
    EXPECT_EQ(s.equinoctial[5], L);  // L is not refreshed by the setters
    s.setMass(12.0);
    EXPECT_EQ(s.mass, 12.0);
}

TEST(State, ScaleDividesLengthsAndVelocities) {
    State s(2e7, 0.1, 0.3, 0.4, 0.5, 0.6, nullptr, kMu);
    const State before = s;
    // Lengths are divided by 2e7 and speeds by 4000; eccentricity and the angles are left as they
    // were.
    s.scale(2e7, 4000.0);
    EXPECT_EQ(s.equinoctial[0], 1.0);
    EXPECT_EQ(s.keplerian[0], 1.0);
    EXPECT_EQ(s.modifiedEquinoctial[0], before.modifiedEquinoctial[0] / 2e7);
    EXPECT_EQ(s.position, before.position / 2e7);
    EXPECT_EQ(s.velocity, before.velocity / 4000.0);
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.keplerian[k], before.keplerian[k]);
}

TEST(State, ConversionFailures) {
    State::Vector6 x;
    // The state is r = 7e6 m on x and v = 12000 m/s along y.
    x << 7e6, 0, 0, 0, 12000.0, 0;  // above escape speed at 7000 km (10.7 km/s)
    {
        SCOPED_TRACE("Keplerian is not a conversion source");
        // This path prints its message to stdout before throwing, so the captured text must equal
        // the message followed by a newline.
        testing::internal::CaptureStdout();
        try {
            State(D_KEPLERIAN, x, 1.0, kMu);
            ADD_FAILURE() << "no exception";
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), "State: Unknown dynamical model type for conversion.");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "State: Unknown dynamical model type for conversion.\n");
    }
    {
        SCOPED_TRACE("hyperbolic position and velocity");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string message;
        try {
            // The hyperbolic state makes the conversion throw an LtException. Its message starts
            // with a context line (the type, r and v with six decimals, and mu) and then carries
            // the underlying reason.
            State(D_CARTESIAN, x, 1.0, kMu);
        } catch (const LtException& e) {
            message = e.what();
        }
        // The captured output is discarded; capturing only keeps the console quiet.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const std::string context =
            "In State() (type=63), while computing Equinoctial and Keplerian coordinates, with "
            "|r|=[7000000.000000 0.000000 0.000000], |v|=[0.000000 12000.000000 0.000000], "
            "mu=398600441800000.000000\n";
        EXPECT_EQ(message.substr(0, context.size()), context);
        EXPECT_NE(message.find("Hyperbolic orbit not handled"), std::string::npos) << message;
    }
    {
        SCOPED_TRACE("elements of no conic pass through as CorvaneException");
        testing::internal::CaptureStderr();
        // The element constructor lets e = 1.5 through as a CorvaneException rather than an
        // LtException.
        EXPECT_THROW(State(7e6, 1.5, 0, 0, 0, 0, nullptr, kMu), CorvaneException);
        testing::internal::GetCapturedStderr();
    }
    {
        SCOPED_TRACE("type-selected constructor with a Cartesian type");
        testing::internal::CaptureStdout();
        const double values[6] = {7e6, 0, 0, 0, 7500, 0};
        // The array overload refuses a Cartesian type with an LtException.
        EXPECT_THROW(State(D_CARTESIAN, values, 1.0, kMu), LtException);
        testing::internal::GetCapturedStdout();
    }
    {
        SCOPED_TRACE("a zero semi-major axis gives no finite position");
        testing::internal::CaptureStderr();
        const double values[6] = {0, 0, 0, 0, 0, 0};
        // A zero semi-major axis through the equinoctial constructor ends in a CorvaneException.
        EXPECT_THROW(State(values, 1.0, kMu), CorvaneException);
        testing::internal::GetCapturedStderr();
    }
}
