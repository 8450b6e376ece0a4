/*
 * Checks the Keplerian and equinoctial orbit classes against each other and against physics.
 * Orbits from a grid of elements go to Cartesian coordinates and back, and energy and angular
 * momentum confirm the coordinates without relying on the inverse conversion. The elliptic,
 * hyperbolic and equinoctial Kepler-equation solvers are swept over wide ranges of eccentricity
 * and anomaly, with tolerances in ulps. Invalid input must throw CorvaneException with an exact
 * message and print nothing, and a rejected setOrbit must leave the orbit as it was. Copies,
 * periods and time shifts are compared with Lagrange propagation, using angleDiff and messageOf
 * for angle and error comparisons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/CorvaneException.h"
#include "mechanics/EquinoctialOrbit.h"
#include "mechanics/KeplerianOrbit.h"

using namespace lowthrust;

namespace {
constexpr double kMu = 3.986004418e14;  // Earth [m^3/s^2]
// Machine epsilon of double, 2^-52; the solver tolerances below are small multiples of it, scaled
// by the size of the terms involved.
constexpr double kEps = 2.220446049250313e-16;
// Radians per degree: table and loop angles are written in degrees and converted before they reach
// an orbit, while radian literals elsewhere are passed as they are.
constexpr double kDeg = M_PI / 180.0;
// Elements -> Cartesian -> elements loses a few tens of ulps (atan2, the a = r/(2 - rV^2/mu)
// cancellation near pericenter at e = 0.95 amplifies by (rV^2/mu)/(2 - rV^2/mu) < 40).
constexpr double kRoundTripTol = 1e-12;

// One date for the orbits built here; the getDate checks in the copy and setOrbit test compare
// against its value.
const GenericDate kDate(0.5, Dastrel::MJD2000);

// Difference of two angles, brought into [-pi, pi).
double angleDiff(double x, double y) {
    const double d = x - y;
    // floor((d + pi) / 2pi) counts the whole turns to remove, so the result lands in [-pi, pi).
    // Example: x = 3.1, y = -3.1 gives d = 6.2, floor(9.34 / 6.28) = 1, result 6.2 - 6.283 =
    // -0.083, the short way round instead of almost a full turn.
    return d - 2.0 * M_PI * std::floor((d + M_PI) / (2.0 * M_PI));
}

// Runs f and returns the message of the CorvaneException it throws; any other exception type is
// not caught here and fails the test. When nothing is thrown, a marker string is returned that no
// expected message equals, so the EXPECT_EQ shows that the throw was absent.
template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const CorvaneException& e) {
        return e.message();
    }
    return "<no CorvaneException>";
}

// Inputs of one orbit in KeplerianOrbit constructor order: a in metres, e, and the angles i, pa,
// raan and v in radians, v being used as a true anomaly.
struct Elements {
    double a, e, i, pa, raan, v;
};

// 5 eccentricities x 6 inclinations x 4 raan x 4 pa x 3 anomalies = 1440 elliptic orbits, all with
// a = 2.4e7 m. The grid holds the degenerate cases the round trips must survive: e = 0 (no
// pericenter), i = 0 (no node), i = 179 deg (nearly retrograde equatorial), e = 0.95, and angles
// given negative or beyond 180 deg.
std::vector<Elements> ellipticTable() {
    std::vector<Elements> table;
    for (double e : {0.0, 1e-3, 0.1, 0.5, 0.95})
        for (double i : {0.0, 7.0, 63.4, 90.0, 135.0, 179.0})
            for (double raan : {30.0, 120.0, -150.0, 300.0})
                for (double pa : {45.0, 170.0, 250.0, -60.0})
                    for (double v : {0.0, 100.0, -135.0})
                        table.push_back({2.4e7, e, i * kDeg, pa * kDeg, raan * kDeg, v * kDeg});
    return table;
}

// Energy and angular momentum of the coordinates agree with a and e: catches a conversion that
// is consistent with its own inverse but wrong.
void expectConicInvariants(const CartesianCoordinates& c, double a, double e) {
    const double r = c.position.norm();
    // Vis-viva: the specific energy v^2/2 - mu/r must equal -mu/(2a). The ratio keeps the
    // tolerance relative, and the formula also holds for hyperbolas, where a < 0 makes the energy
    // positive.
    const double energy = 0.5 * c.velocity.squaredNorm() - kMu / r;
    EXPECT_NEAR(energy / (-kMu / (2.0 * a)), 1.0, kRoundTripTol);
    // Angular momentum |r x v| against sqrt(mu a (1 - e^2)); for a hyperbola both a and 1 - e^2
    // are negative, so the product under the root stays positive.
    const double h = c.getMomentum().norm();
    EXPECT_NEAR(h / std::sqrt(kMu * a * (1.0 - e * e)), 1.0, kRoundTripTol);
}
}  // namespace

TEST(KeplerianOrbit, EllipticRoundTripThroughCartesian) {
    for (const Elements& k : ellipticTable()) {
        SCOPED_TRACE(testing::Message() << "e=" << k.e << " i=" << k.i / kDeg << " raan=" << k.raan / kDeg
                                        << " pa=" << k.pa / kDeg << " v=" << k.v / kDeg);
        // Built from the true anomaly; every orbit in this file is given a null frame.
        const KeplerianOrbit o(k.a, k.e, k.i, k.pa, k.raan, k.v, TRUE_ANOMALY, nullptr, kDate, kMu);
        const CartesianCoordinates c = o.getCartesianCoordinates();
        expectConicInvariants(c, k.a, k.e);
        // Rebuilt from position and velocity alone, so every element must be recovered from the
        // coordinates.
        const KeplerianOrbit back(c, nullptr, kDate, kMu);
        EXPECT_NEAR(back.getSma() / k.a, 1.0, kRoundTripTol);
        EXPECT_NEAR(back.getEccentricity(), k.e, kRoundTripTol);
        EXPECT_NEAR(back.getInclination(), k.i, kRoundTripTol);
        // Only the angles the orbit defines: no node in the equator, no pericenter on a circle.
        EXPECT_NEAR(angleDiff(back.getTrueLongitude(), o.getTrueLongitude()), 0.0, kRoundTripTol);
        // The table's equatorial rows hold exactly 0.0, so exact comparison selects them; for
        // those rows the node is undefined and only the true longitude is checked.
        if (k.i != 0.0) {
            EXPECT_NEAR(angleDiff(back.getRightAscensionOfAscendingNode(), k.raan), 0.0, kRoundTripTol);
        }
        if (k.e != 0.0) {
            EXPECT_NEAR(angleDiff(back.getTrueAnomaly(), k.v), 0.0, kRoundTripTol);
        }
        // The rebuilt orbit sits where the coordinates were.
        const CartesianCoordinates again = back.getCartesianCoordinates();
        // Errors are divided by the vector norms, so one relative tolerance serves both metres and
        // metres per second.
        EXPECT_NEAR((again.position - c.position).norm() / c.position.norm(), 0.0, kRoundTripTol);
        EXPECT_NEAR((again.velocity - c.velocity).norm() / c.velocity.norm(), 0.0, kRoundTripTol);
    }
}

TEST(KeplerianOrbit, HyperbolicRoundTripThroughCartesian) {
    for (double e : {1.05, 2.0, 5.0})
        for (double i : {0.0, 30.0, 120.0})
            for (double pa : {20.0, 200.0})
                for (double vFraction : {-0.9, 0.0, 0.5, 0.95}) {
                    // The true anomaly is kept inside the asymptotes, |v| < acos(-1/e). Example: e
                    // = 2 gives acos(-0.5) = 2.0944 rad (120 deg), so the fractions 0.95 and -0.9
                    // give v = 1.99 and -1.88 rad.
                    const double v = vFraction * std::acos(-1.0 / e);
                    SCOPED_TRACE(testing::Message() << "e=" << e << " i=" << i << " pa=" << pa << " v=" << v);
                    // A hyperbola needs a negative semi-major axis; a positive one with e > 1 is
                    // rejected, as ErrorMessages checks.
                    const double a = -3.0e7;
                    // The node argument 1.0 is already in radians, unlike the degree loops.
                    const KeplerianOrbit o(a, e, i * kDeg, pa * kDeg, 1.0, v, TRUE_ANOMALY, nullptr, kDate, kMu);
                    const CartesianCoordinates c = o.getCartesianCoordinates();
                    expectConicInvariants(c, a, e);
                    const KeplerianOrbit back(c, nullptr, kDate, kMu);
                    EXPECT_NEAR(back.getSma() / a, 1.0, kRoundTripTol);
                    // Eccentricity goes up to 5 here, so it is compared as a ratio.
                    EXPECT_NEAR(back.getEccentricity() / e, 1.0, kRoundTripTol);
                    EXPECT_NEAR(back.getInclination(), i * kDeg, kRoundTripTol);
                    // The anomaly is checked even in the equatorial rows, since e > 1 always
                    // defines a pericenter.
                    EXPECT_NEAR(angleDiff(back.getTrueAnomaly(), v), 0.0, kRoundTripTol);
                    EXPECT_NEAR(angleDiff(back.getTrueLongitude(), o.getTrueLongitude()), 0.0, kRoundTripTol);
                }
}

TEST(EquinoctialOrbit, RoundTripThroughCartesianAndAgreesWithKeplerian) {
    for (const Elements& k : ellipticTable()) {
        SCOPED_TRACE(testing::Message() << "e=" << k.e << " i=" << k.i / kDeg << " raan=" << k.raan / kDeg
                                        << " pa=" << k.pa / kDeg << " v=" << k.v / kDeg);
        // Keplerian to equinoctial: the eccentricity vector points to the pericenter at angle pa +
        // raan, the h vector has length tan(i/2) along the node, and the true longitude is pa +
        // raan + v. At i = 0 both h components are 0 whatever raan is.
        const double t = std::tan(k.i / 2.0);
        const double ex = k.e * std::cos(k.pa + k.raan), ey = k.e * std::sin(k.pa + k.raan);
        const double hx = t * std::cos(k.raan), hy = t * std::sin(k.raan);
        const double lv = k.pa + k.raan + k.v;
        const EquinoctialOrbit o(k.a, ex, ey, hx, hy, lv, TRUE_LONGITUDE, nullptr, kDate, kMu);
        const CartesianCoordinates c = o.getCartesianCoordinates();
        expectConicInvariants(c, k.a, k.e);

        const KeplerianOrbit kep(k.a, k.e, k.i, k.pa, k.raan, k.v, TRUE_ANOMALY, nullptr, kDate, kMu);
        const CartesianCoordinates ck = kep.getCartesianCoordinates();
        // Both classes must place the satellite at the same point; the position error is scaled by
        // a and the velocity error by the speed.
        EXPECT_NEAR((ck.position - c.position).norm() / k.a, 0.0, kRoundTripTol);
        EXPECT_NEAR((ck.velocity - c.velocity).norm() / c.velocity.norm(), 0.0, kRoundTripTol);

        // Every equinoctial element is defined at e = 0 and i = 0, so all of them are compared
        // below, with no degenerate rows skipped.
        const EquinoctialOrbit back(c, nullptr, kDate, kMu);
        // hx, hy grow as tan(i/2) (114 at i = 179 deg): compare them relative to that size.
        const double hScale = std::max(1.0, t);
        EXPECT_NEAR(back.getSma() / k.a, 1.0, kRoundTripTol);
        EXPECT_NEAR(back.getEquinoctialEx(), ex, kRoundTripTol);
        EXPECT_NEAR(back.getEquinoctialEy(), ey, kRoundTripTol);
        EXPECT_NEAR(back.getHx() / hScale, hx / hScale, kRoundTripTol);
        EXPECT_NEAR(back.getHy() / hScale, hy / hScale, kRoundTripTol);
        EXPECT_NEAR(angleDiff(back.getTrueLongitude(), lv), 0.0, kRoundTripTol);
        EXPECT_NEAR(back.getEccentricity(), k.e, kRoundTripTol);
        EXPECT_NEAR(back.getInclination(), k.i, kRoundTripTol);
    }
}

TEST(KeplerianOrbit, CircularEquatorialOrbit) {
    // With e = 0 and i = 0, node and pericenter have no meaning, but their sum with v, u = raan +
    // pa + v, places the satellite.
    const double a = 7.0e6, raan = 0.4, pa = 1.1, v = -2.3;
    const KeplerianOrbit o(a, 0.0, 0.0, pa, raan, v, TRUE_ANOMALY, nullptr, kDate, kMu);
    const CartesianCoordinates c = o.getCartesianCoordinates();
    const double u = raan + pa + v;
    EXPECT_NEAR(c.position.x(), a * std::cos(u), 1e-8);  // metres, 1e-15 relative
    EXPECT_NEAR(c.position.y(), a * std::sin(u), 1e-8);
    // In the equatorial plane the z component must be exactly zero, not merely small.
    EXPECT_EQ(c.position.z(), 0.0);
    // Circular speed sqrt(mu / a), about 7546 m/s at a = 7e6 m.
    EXPECT_NEAR(c.velocity.norm(), std::sqrt(kMu / a), 1e-11);
    // On a circle the velocity is perpendicular to the radius. |r||v| is about 7e6 x 7546 =
    // 5.3e10, so the 1e-3 bound is a relative 2e-14.
    EXPECT_NEAR(c.velocity.dot(c.position), 0.0, 1e-3);
    // Back from coordinates, the longitude is kept although node and pericenter are undefined.
    const KeplerianOrbit back(c, nullptr, kDate, kMu);
    EXPECT_NEAR(angleDiff(back.getTrueLongitude(), u), 0.0, 1e-15);
    EXPECT_EQ(back.getCartesianCoordinates().position.z(), 0.0);
    EXPECT_NEAR((back.getCartesianCoordinates().position - c.position).norm(), 0.0, 1e-8);
}

TEST(KeplerianOrbit, AnomalyKindsAgree) {
    for (double a : {2.4e7, -2.4e7}) {
        // The same angles for an ellipse (a > 0, e = 0.7) and a hyperbola (a < 0, e = 1.7); for
        // the hyperbola v = 1.2 lies inside the asymptote limit acos(-1/1.7), about 2.2 rad.
        const double e = a > 0 ? 0.7 : 1.7;
        const KeplerianOrbit ref(a, e, 0.3, 0.2, 0.1, 1.2, TRUE_ANOMALY, nullptr, kDate, kMu);
        // Each derived anomaly, fed back with its own kind, must reproduce the true anomaly 1.2.
        const KeplerianOrbit fromE(a, e, 0.3, 0.2, 0.1, ref.getEccentricAnomaly(), ECCENTRIC_ANOMALY, nullptr, kDate,
                                   kMu);
        const KeplerianOrbit fromM(a, e, 0.3, 0.2, 0.1, ref.getMeanAnomaly(), MEAN_ANOMALY, nullptr, kDate, kMu);
        EXPECT_NEAR(fromE.getTrueAnomaly(), 1.2, 1e-14);
        EXPECT_NEAR(fromM.getTrueAnomaly(), 1.2, 1e-14);
        // The true longitude is pa + raan + v = 0.2 + 0.1 + 1.2 = 1.5, and the mean and eccentric
        // longitudes exceed their anomalies by the same pa + raan = 0.3.
        EXPECT_NEAR(ref.getTrueLongitude(), 1.5, 1e-15);
        EXPECT_NEAR(ref.getMeanLongitude() - ref.getMeanAnomaly(), 0.3, 1e-15);
        EXPECT_NEAR(ref.getEccentricLongitude() - ref.getEccentricAnomaly(), 0.3, 1e-15);
    }
    // Elliptic anomalies follow the turns of the true anomaly (no reduction).
    const KeplerianOrbit turns(2.4e7, 0.3, 0.0, 0.0, 0.0, 4.0 * M_PI + 1.0, TRUE_ANOMALY, nullptr, kDate, kMu);
    // v = 4 pi + 1 is two full turns past 1 rad, so M must exceed 4 pi and not be reduced into one
    // turn.
    EXPECT_GT(turns.getMeanAnomaly(), 4.0 * M_PI);
}

TEST(KeplerianOrbit, EllipticKeplerSolverIsAtMachinePrecision) {
    // Unit semi-major axis and mu = 1: this orbit only serves to call the member solver.
    const KeplerianOrbit unit(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, kDate, 1.0);
    EXPECT_EQ(unit.meanToEllipticEccentric(0.0), 0.0);
    // 301 eccentricities from 0 to 0.999 times 801 mean anomalies in [-10, 10], a span of more
    // than three turns.
    for (int ie = 0; ie <= 300; ++ie) {
        const double e = 0.999 * ie / 300.0;
        for (int im = 0; im <= 800; ++im) {
            const double M = -10.0 + 20.0 * im / 800.0;
            // A residual of a few ulps of M is all double arithmetic can show.
            const double tol = 4.0 * kEps * std::max(M_PI, std::fabs(M));
            const double E = Orbit::solveEllipticKepler(M, e);
            ASSERT_NEAR(E - e * std::sin(E) - M, 0.0, tol) << "e=" << e << " M=" << M;
            if (e == 0.0) {
                // With e = 0 the equation reads E = M, and the solver must return M exactly.
                ASSERT_EQ(E, M);
            }
            // Plain Newton alone diverges for e > 0.85 and some M; the result must still be a root.
            const double En = Orbit::Mean2EccentricAnomaly(M, e);
            ASSERT_NEAR(En - e * std::sin(En) - M, 0.0, 1e-12) << "Newton, e=" << e << " M=" << M;
        }
    }
    // Same turn as M: the solution for M + 2k pi is the reduced one plus 2k pi.
    const double e = 0.6;
    // 1 + 6 pi is three turns on, so the two solutions must differ by that 6 pi to within 1e-14.
    EXPECT_NEAR(Orbit::solveEllipticKepler(1.0 + 6.0 * M_PI, e) - Orbit::solveEllipticKepler(1.0, e), 6.0 * M_PI,
                1e-14);
    // Near E = 0 with e close to 1, the series form keeps all digits.
    const KeplerianOrbit nearParabolic(1.0, 0.999, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, kDate, 1.0);
    const double E = 1e-3;
    // The expected value equals E - e sin E, rewritten as (1 - e) sin E + (E - sin E) with the
    // series for E - sin E; the next series term, E^7/5040, is about 2e-25 against a result near
    // 1e-6. Subtracting 0.999 sin E from E directly would cancel about three digits.
    const double exact = (1.0 - 0.999) * std::sin(E) + (E * E * E / 6.0 - std::pow(E, 5) / 120.0);
    EXPECT_NEAR(nearParabolic.EMKepl(E) / exact, 1.0, 1e-14);
}

TEST(KeplerianOrbit, HyperbolicKeplerSolverConvergesOrThrows) {
    // From barely hyperbolic (e = 1.000001) up to e = 1e4, each on a unit orbit with mu = 1.
    for (double e : {1.000001, 1.01, 1.5, 2.0, 10.0, 1e4}) {
        const KeplerianOrbit o(-1.0, e, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, kDate, 1.0);
        // |M| from 1e-8 to 1e7 on a log scale, both signs (e = 1.01, M = -8 or 40 and |M| > 1e3
        // are beyond the reach of the iteration's fixed start H = -M).
        for (int k = -300; k <= 300; ++k) {
            // k = 0 gives M = 0; otherwise |M| = 10^(|k|/20 - 8) with the sign of k, so k = 1
            // gives 1.12e-8 and k = 300 gives 1e7, 601 values in all.
            const double M = k == 0 ? 0.0 : std::copysign(std::pow(10.0, std::abs(k) / 20.0 - 8.0), k);
            const double H = o.meanToHyperbolicEccentric(M);
            // relative to the largest term of e*sinh(H) - H - M
            ASSERT_NEAR(e * std::sinh(H) - H - M, 0.0, 64 * kEps * std::max(1.0, e * std::cosh(H)))
                << "e=" << e << " M=" << M;
        }
        // Non-finite mean anomalies must be rejected with this exact message instead of returning
        // a number.
        for (double M : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            EXPECT_EQ(messageOf([&] { o.meanToHyperbolicEccentric(M); }), "meanToHyperbolicEccentric error!")
                << "e=" << e << " M=" << M;
        }
    }
}

TEST(EquinoctialOrbit, KeplerSolverAndLongitudes) {
    for (double e : {0.0, 0.3, 0.9, 0.999999}) {
        // ex^2 + ey^2 = (0.36 + 0.64) e^2, so the eccentricity vector has length e and lies off
        // both axes.
        const double ex = 0.6 * e, ey = -0.8 * e;
        const EquinoctialOrbit o(1.0, ex, ey, 0.1, 0.2, 0.0, TRUE_LONGITUDE, nullptr, kDate, 1.0);
        for (int k = 0; k <= 400; ++k) {
            const double lM = -10.0 + 20.0 * k / 400.0;
            const double lE = o.meanToEccentric(lM);
            // The equinoctial Kepler equation lE - ex sin lE + ey cos lE = lM; the residual bound
            // is 4 ulps of max(1, |lM|).
            ASSERT_NEAR(lE - ex * std::sin(lE) + ey * std::cos(lE) - lM, 0.0, 4.0 * kEps * std::max(1.0, std::fabs(lM)))
                << "e=" << e << " lM=" << lM;
            // The three longitudes agree once turned into an orbit.
            const EquinoctialOrbit fromMean(1.0, ex, ey, 0.1, 0.2, lM, MEAN_LONGITUDE, nullptr, kDate, 1.0);
            // lM -> lE -> lv -> lE -> lM: the true-eccentric conversion near pericenter is
            // conditioned by sqrt((1 + e)/(1 - e)) (1400 at e = 1 - 1e-6).
            ASSERT_NEAR(angleDiff(fromMean.getMeanLongitude(), lM), 0.0,
                        64 * kEps * std::max(1.0, 10.0 * std::sqrt((1 + e) / (1 - e))));
            const EquinoctialOrbit fromEcc(1.0, ex, ey, 0.1, 0.2, lE, ECCENTRIC_LONGITUDE, nullptr, kDate, 1.0);
            // Starting from the eccentric longitude must give the same true longitude.
            ASSERT_NEAR(angleDiff(fromEcc.getTrueLongitude(), fromMean.getTrueLongitude()), 0.0, 1e-12);
            const double M = fromMean.getMeanAnomaly();
            // Unlike the Keplerian elliptic anomalies above, this mean anomaly must come back
            // reduced into [-pi, pi).
            ASSERT_TRUE(M >= -M_PI && M < M_PI) << M;
        }
    }
    const EquinoctialOrbit o(1.0, 0.1, 0.1, 0.0, 0.0, 0.0, TRUE_LONGITUDE, nullptr, kDate, 1.0);
    // A NaN mean longitude throws with its own message.
    EXPECT_EQ(messageOf([&] { o.meanToEccentric(NAN); }), "meanToEccentric error!");
}

TEST(Orbit, ErrorMessages) {
    // The message shared by the two cases built from coordinates at or above escape energy; it
    // lacks the element line that the element constructor adds.
    const char* hyperbolic = "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n";
    struct Case {
        const char* name;
        std::function<void()> build;
        std::string message;
    };
    // Speed 1e-12 above the escape speed sqrt(2 mu / r) at r = 7e6 m, so the energy is only just
    // positive.
    const CartesianCoordinates escape(Vector3dExt(7e6, 0, 0),
                                      Vector3dExt(0, std::sqrt(2 * kMu / 7e6) * (1 + 1e-12), 0));
    // With mu = 1 and r = 1, a speed of sqrt(2) is the escape speed, the parabolic limit.
    const CartesianCoordinates parabola(Vector3dExt(1, 0, 0), Vector3dExt(0, std::sqrt(2.0), 0));
    // Both a and e mismatches give the same text. The asymptote case fails because 2.1 >
    // acos(-1/2) = 2.0944, the bound printed in the message.
    const Case cases[] = {
        {"conic e>1 a>0", [] { KeplerianOrbit(1e7, 1.5, 0, 0, 0, 0, TRUE_ANOMALY, nullptr, kDate, kMu); },
         "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=10000000.000000, e=1.500000\n"
         "   sma should be < 0 if e > 1.\n"},
        {"conic e<1 a<0", [] { KeplerianOrbit(-1e7, 0.5, 0, 0, 0, 0, TRUE_ANOMALY, nullptr, kDate, kMu); },
         "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=-10000000.000000, e=0.500000\n"
         "   sma should be < 0 if e > 1.\n"},
        {"anomaly kind", [] { KeplerianOrbit(1e7, 0.1, 0, 0, 0, 0, TRUE_LONGITUDE, nullptr, kDate, kMu); },
         "Unknown anomaly type\n"},
        {"beyond asymptote", [] { KeplerianOrbit(-1e7, 2.0, 0, 0, 0, 2.1, TRUE_ANOMALY, nullptr, kDate, kMu); },
         "**Error KeplerianOrbit ORBIT_ANOMALY_OUT_OF_HYPERBOLIC_RANGE v=   2.100, ecc=   2.000 but v "
         "should be in [ -2.0944   2.0944]\n"},
        {"equinoctial e>=1", [] { EquinoctialOrbit(1e7, 0.6, 0.8, 0.1, 0.2, 0, TRUE_LONGITUDE, nullptr, kDate, kMu); },
         "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\nOE: sma=10000000.000000, "
         "ex=0.600000, ey=0.800000, hx=0.100000, hy=0.200000\n"},
        {"equinoctial kind", [] { EquinoctialOrbit(1e7, 0.1, 0, 0, 0, 0, TRUE_ANOMALY, nullptr, kDate, kMu); },
         "EquinoctialOrbit::EquinoctialOrbit  PositionAngle type not supported! Must be one of "
         "{MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}\n"},
        {"equinoctial escape", [&] { EquinoctialOrbit(escape, nullptr, kDate, kMu); }, hyperbolic},
        {"equinoctial parabola", [&] { EquinoctialOrbit(parabola, nullptr, kDate, 1.0); }, hyperbolic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(messageOf(c.build), c.message);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing printed before the throw
    }
    // Accepted just inside the hyperbolic range.
    EXPECT_NO_THROW(KeplerianOrbit(-1e7, 2.0, 0, 0, 0, 2.0, TRUE_ANOMALY, nullptr, kDate, kMu));
}

TEST(Orbit, ImpossibleInputIsRejectedInsteadOfGivingNaN) {
    // Each of these would otherwise produce NaN or infinite coordinates without a word.
    const auto kep = [](double a, double e, double v, double mu) {
        return [=] { KeplerianOrbit(a, e, 0.1, 0.2, 0.3, v, TRUE_ANOMALY, nullptr, kDate, mu); };
    };
    const auto equi = [](double a, double l, double mu) {
        return [=] { EquinoctialOrbit(a, 0.1, 0.1, 0.1, 0.1, l, TRUE_LONGITUDE, nullptr, kDate, mu); };
    };
    const auto fromPV = [](Vector3dExt p, Vector3dExt v, bool keplerian) {
        return [=] {
            const CartesianCoordinates c(p, v);
            if (keplerian)
                KeplerianOrbit(c, nullptr, kDate, kMu);
            else
                EquinoctialOrbit(c, nullptr, kDate, kMu);
        };
    };
    // In the radial cases the velocity is parallel to the position, so r x v = 0 and there is no
    // orbit plane. The retrograde case gives r x v = (7e6, 0, 0) x (0, -7e3, 0) = (0, 0, -4.9e10),
    // so i = 180 deg, where tan(i/2) for the equinoctial h vector is infinite.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"parabola", kep(1e7, 1.0, 0.0, kMu)},
        {"zero sma", kep(0.0, 0.5, 0.0, kMu)},
        {"negative e", kep(1e7, -0.1, 0.0, kMu)},
        {"NaN anomaly", kep(1e7, 0.1, NAN, kMu)},
        {"zero mu", kep(1e7, 0.1, 0.0, 0.0)},
        {"equinoctial negative sma", equi(-1e7, 0.0, kMu)},
        {"equinoctial inf longitude", equi(1e7, INFINITY, kMu)},
        {"equinoctial negative mu", equi(1e7, 0.0, -1.0)},
        {"zero position", fromPV(Vector3dExt(), Vector3dExt(1, 0, 0), true)},
        {"radial motion", fromPV(Vector3dExt(7e6, 0, 0), Vector3dExt(10, 0, 0), true)},
        {"NaN velocity", fromPV(Vector3dExt(7e6, 0, 0), Vector3dExt(0, NAN, 0), true)},
        {"equinoctial radial motion", fromPV(Vector3dExt(7e6, 0, 0), Vector3dExt(10, 0, 0), false)},
        {"retrograde equatorial", fromPV(Vector3dExt(7e6, 0, 0), Vector3dExt(0, -7e3, 0), false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_THROW(c.second(), CorvaneException);
    }
}

TEST(Orbit, PeriodsMeanMotionAndCaches) {
    const KeplerianOrbit hyper(-1e7, 2.0, 0.1, 0, 0, 0.5, TRUE_ANOMALY, nullptr, kDate, kMu);
    // A hyperbola has no period; getKepPeriod gives 1e20 for it while the mean motion stays
    // defined.
    EXPECT_EQ(hyper.getKepPeriod(), 1e20);
    // Mean motion is sqrt(mu / |a|^3), written here as sqrt(mu / 1e7) / 1e7.
    EXPECT_DOUBLE_EQ(hyper.getKepMeanMotion(), std::sqrt(kMu / 1e7) / 1e7);
    const EquinoctialOrbit ell(4.2164e7, 0.0, 0.0, 0.0, 0.0, 0.0, TRUE_LONGITUDE, nullptr, kDate, kMu);
    // Geostationary radius (to 0.2 km): one sidereal day, 86164.1 s.
    EXPECT_NEAR(ell.getKepPeriod(), 86164.1, 1.0);
    // Period times mean motion is one turn, 2 pi.
    EXPECT_NEAR(ell.getKepPeriod() * ell.getKepMeanMotion(), 2 * M_PI, 1e-14);

    // Built from coordinates, the given acceleration is kept and a Keplerian copy keeps its cache.
    const KeplerianOrbit ref(2.4e7, 0.3, 0.5, 0.2, 0.1, 1.0, TRUE_ANOMALY, nullptr, kDate, kMu);
    CartesianCoordinates c = ref.getCartesianCoordinates();
    c.acceleration = Vector3dExt(1, 2, 3);
    // The acceleration set on the coordinates must survive construction and then the Keplerian
    // copy.
    const KeplerianOrbit withAcc(c, nullptr, kDate, kMu);
    const KeplerianOrbit copy(withAcc);
    EXPECT_EQ(copy.getCartesianCoordinates().acceleration, Vector3dExt(1, 2, 3));
    EXPECT_EQ(copy.getDate().value, kDate.value);
    // An equinoctial copy starts with an empty cache and recomputes the same coordinates.
    const EquinoctialOrbit eq(c, nullptr, kDate, kMu);
    EXPECT_EQ(eq.getCartesianCoordinates().acceleration, Vector3dExt(1, 2, 3));
    const EquinoctialOrbit eqCopy(eq);
    EXPECT_EQ(eqCopy.getCartesianCoordinates().acceleration, Vector3dExt::ZERO);
    EXPECT_TRUE(eqCopy.getCartesianCoordinates() == eq.getCartesianCoordinates());

    // setOrbit moves the orbit to new coordinates, frame, date and mu.
    KeplerianOrbit moved(ref);
    const CartesianCoordinates target = hyper.getCartesianCoordinates();
    // An elliptic orbit moved onto hyperbolic coordinates with a different date format; afterwards
    // a is about -1e7.
    moved.setOrbit(target, nullptr, GenericDate(3.0, Dastrel::MJD), kMu);
    EXPECT_NEAR(moved.getSma() / -1e7, 1.0, 1e-13);
    EXPECT_EQ(moved.getDate().format, Dastrel::MJD);
    EquinoctialOrbit movedEq(eq);
    movedEq.setOrbit(ref.getCartesianCoordinates(), nullptr, kDate, kMu);
    EXPECT_NEAR(movedEq.getEccentricity(), 0.3, 1e-14);
    // A rejected setOrbit leaves the orbit as it was.
    const CartesianCoordinates before = movedEq.getCartesianCoordinates();
    // An equinoctial orbit cannot take the hyperbolic target, so this throws; the checks that
    // follow show coordinates, eccentricity and date unchanged.
    EXPECT_THROW(movedEq.setOrbit(target, nullptr, GenericDate(), kMu), CorvaneException);
    EXPECT_EQ(movedEq.getCartesianCoordinates(), before);
    EXPECT_NEAR(movedEq.getEccentricity(), 0.3, 1e-14);
    EXPECT_EQ(movedEq.getDate().value, kDate.value);
    const CartesianCoordinates radial(Vector3dExt(7e6, 0, 0), Vector3dExt(1e3, 0, 0));
    // KeplerianOrbit takes hyperbolas but not radial motion, which has no angular momentum; moved
    // keeps its hyperbolic a and its MJD date.
    EXPECT_THROW(moved.setOrbit(radial, nullptr, GenericDate(), kMu), CorvaneException);
    EXPECT_NEAR(moved.getSma() / -1e7, 1.0, 1e-13);
    EXPECT_EQ(moved.getDate().format, Dastrel::MJD);
}

TEST(Orbit, ShiftsFollowTheKeplerianMotion) {
    const GenericDate date(100.0, Dastrel::MJD);
    const KeplerianOrbit kep(2.4e7, 0.7, 0.5, 0.2, 0.1, 2.5, TRUE_ANOMALY, nullptr, date, kMu);
    // A zero shift keeps the date and the anomaly.
    const KeplerianOrbit same = kep.shiftedBy(0.0);
    EXPECT_EQ(same.getDate().value, 100.0);
    EXPECT_NEAR(same.getTrueAnomaly(), 2.5, 1e-14);
    const KeplerianOrbit period = kep.shiftedBy(kep.getKepPeriod());
    // Dates count days, so a shift of one period in seconds advances the date by period / 86400.
    EXPECT_NEAR(period.getDate().value - 100.0, kep.getKepPeriod() / 86400.0, 1e-11);
    EXPECT_NEAR(angleDiff(period.getTrueAnomaly(), 2.5), 0.0, 1e-12);

    const EquinoctialOrbit eq(2.4e7, kep.getEquinoctialEx(), kep.getEquinoctialEy(), kep.getHx(), kep.getHy(),
                              kep.getTrueLongitude(), TRUE_LONGITUDE, nullptr, date, kMu);
    EXPECT_NEAR(eq.shiftedBy(0.0).getTrueLongitude(), eq.getTrueLongitude(), 1e-14);
    // Backward, partial and one-day shifts; the Keplerian shift, the equinoctial shift and
    // Lagrange propagation must all agree.
    for (double dt : {-5000.0, 1234.5, 86400.0}) {
        SCOPED_TRACE(dt);
        const CartesianCoordinates k = kep.shiftedBy(dt).getCartesianCoordinates();
        const CartesianCoordinates q = eq.shiftedBy(dt).getCartesianCoordinates();
        const CartesianCoordinates l = kep.PropageKepLagr(dt);
        // metres on 2.4e7 m: a few ulps of the anomaly conversions
        EXPECT_NEAR((k.position - q.position).norm(), 0.0, 1e-6);
        EXPECT_NEAR((k.position - l.position).norm(), 0.0, 1e-6);
        EXPECT_NEAR((k.velocity - l.velocity).norm(), 0.0, 1e-9);
        // Lagrange propagation gives no acceleration.
        EXPECT_EQ(l.acceleration, Vector3dExt::ZERO);
        Vector3dExt p, v;
        // The overload writing into p and v must give exactly the result of PropageKepLagr.
        kep.shiftedBy(dt, p, v);
        EXPECT_EQ(p, l.position);
        EXPECT_EQ(v, l.velocity);
    }
}

TEST(KeplerianOrbit, LagrangePropagationOfAHyperbola) {
    // Hyperbolic orbits are propagated with the hyperbolic anomaly rather than left undefined.
    const KeplerianOrbit hyper(-3.0e7, 1.8, 0.4, 0.3, 0.2, -1.0, TRUE_ANOMALY, nullptr, kDate, kMu);
    // Stdout is captured across every propagation so that the end can check none of them printed
    // anything.
    testing::internal::CaptureStdout();
    // A zero time step must reproduce the orbit's own position.
    const CartesianCoordinates now = hyper.PropageKepLagr(0.0);
    EXPECT_NEAR((now.position - hyper.getCartesianCoordinates().position).norm(), 0.0, 1e-6);
    for (double dt : {-3600.0, 7200.0, 50000.0}) {
        SCOPED_TRACE(dt);
        const CartesianCoordinates l = hyper.PropageKepLagr(dt);
        const CartesianCoordinates k = hyper.shiftedBy(dt).getCartesianCoordinates();
        // The errors are relative, since the hyperbolic radius grows large over 50000 s.
        EXPECT_NEAR((k.position - l.position).norm() / k.position.norm(), 0.0, 1e-12);
        EXPECT_NEAR((k.velocity - l.velocity).norm() / k.velocity.norm(), 0.0, 1e-12);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
