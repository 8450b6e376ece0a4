#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Geometry>

#include "environment/ShadowModel.h"
#include "environment/SolarEphemeris.h"

using namespace lowthrust;

namespace {

constexpr double kEarthRadius = 6378137.0;  // m
constexpr double kGeoRadius = 42164e3;      // m
constexpr double kRadiusInGeo = kEarthRadius / kGeoRadius;
constexpr double kSunRadiusInGeo = kSunRadius / kGeoRadius;
const Eigen::Vector3d kSun = Eigen::Vector3d::UnitX();
const Eigen::Vector3d kSunPosition = kAstronomicalUnit * kSun;

}  // namespace

TEST(ShadowModel, CylinderAndItsSmoothFunction) {
    struct Case {
        Eigen::Vector3d r;  // in Earth radii
        bool shadow;
    };
    const Case cases[] = {
        {{-2.0, 0.5, 0.0}, true},    {{-2.0, 0.0, 0.99}, true}, {{-50.0, 0.7, -0.7}, true},
        {{-2.0, 1.5, 0.0}, false},   {{2.0, 0.5, 0.0}, false},  // in the cylinder but on the day side
        {{-1e-9, 1.01, 0.0}, false}, {{0.0, 0.0, 3.0}, false},
    };
    for (const Case& c : cases) {
        const Eigen::Vector3d r = kEarthRadius * c.r;
        SCOPED_TRACE(c.r.transpose());
        EXPECT_EQ(inCylindricalShadow(r, kSun, kEarthRadius), c.shadow);
        EXPECT_EQ(cylindricalShadowFunction(r, kSun, kEarthRadius) < 0.0, c.shadow);
        EXPECT_EQ(sunlitFraction(EclipseModel::Cylindrical, r, kSun, 0.0, kEarthRadius, 0.0), c.shadow ? 0.0 : 1.0);
        EXPECT_EQ(sunlitFraction(EclipseModel::None, r, kSun, 0.0, kEarthRadius, 0.0), 1.0);
    }
    // Zero on the night-side surface, continuous with a continuous gradient across the terminator
    // plane (so that an event detector sees a smooth crossing).
    EXPECT_EQ(cylindricalShadowFunction(Eigen::Vector3d(-3.0, 0.6, 0.8), kSun, 1.0), 0.0);
    // One-sided differences of a quadratic: exact but for O(step) and the rounding of s0 / step.
    constexpr double kStep = 1e-7, kTol = 1e-6;
    const Eigen::Vector3d onPlane(0.0, 1.3, 0.4);
    for (int axis = 0; axis < 3; ++axis) {
        const Eigen::Vector3d e = kStep * Eigen::Vector3d::Unit(axis);
        const double s0 = cylindricalShadowFunction(onPlane, kSun, 1.0);
        const double ahead = (cylindricalShadowFunction(onPlane + e, kSun, 1.0) - s0) / kStep;
        const double behind = (s0 - cylindricalShadowFunction(onPlane - e, kSun, 1.0)) / kStep;
        EXPECT_NEAR(ahead, behind, kTol) << axis;
        EXPECT_NEAR(ahead, 2.0 * onPlane[axis], kTol) << axis;
    }
}

TEST(ShadowModel, DiscOverlapFraction) {
    constexpr double kTol = 1e-15;  // closed forms
    // Two unit discs one radius apart share a lens of area 2pi/3 - sqrt(3)/2.
    EXPECT_NEAR(visibleDiscFraction(1.0, 1.0, 1.0), 1.0 - (2.0 * M_PI / 3.0 - std::sqrt(3.0) / 2.0) / M_PI, kTol);
    // Half of a disc covered by a very large one whose edge passes through its centre (the edge
    // curves by about 1e-7 across the small disc).
    EXPECT_NEAR(visibleDiscFraction(1.0, 1e7, 1e7), 0.5, 1e-6);
    EXPECT_EQ(visibleDiscFraction(1.0, 2.0, 3.0), 1.0);
    EXPECT_EQ(visibleDiscFraction(1.0, 2.0, 0.5), 0.0);
    EXPECT_NEAR(visibleDiscFraction(2.0, 1.0, 0.5), 0.75, kTol);  // annular: 1 - 1/4
    // Continuous at the three changes of formula: external and internal contact, annular contact.
    constexpr double kNudge = 1e-9, kJump = 1e-5;  // the lens area grows as depth^1.5 at a contact
    for (auto [sun, body, contact] :
         {std::tuple{1.0, 2.0, 3.0}, std::tuple{1.0, 2.0, 1.0}, std::tuple{2.0, 1.0, 1.0}}) {
        const double below = visibleDiscFraction(sun, body, contact - kNudge);
        const double above = visibleDiscFraction(sun, body, contact + kNudge);
        EXPECT_NEAR(below, above, kJump) << sun << " " << body << " " << contact;
    }
}

TEST(ShadowModel, ConeAtGeostationaryDistance) {
    // Behind the Earth at GEO distance the umbra's radius is about 6184 km and the penumbra's
    // 6573 km: the three regions and the signs of the boundary functions.
    struct Case {
        double y;  // km from the Sun line
        double lo, hi;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0}, {6000.0, 0.0, 0.0}, {6378.0, 0.3, 0.7}, {6500.0, 0.8, 0.99}, {7000.0, 1.0, 1.0}};
    for (const Case& c : cases) {
        const Eigen::Vector3d r(-kGeoRadius, 1e3 * c.y, 0.0);
        const ConicalShadow s = conicalShadow(r, kSunPosition, kEarthRadius, kSunRadius);
        SCOPED_TRACE(c.y);
        EXPECT_GE(s.fraction, c.lo);
        EXPECT_LE(s.fraction, c.hi);
        EXPECT_EQ(s.umbra < 0.0, s.fraction == 0.0);
        EXPECT_EQ(s.penumbra < 0.0, s.fraction < 1.0);
        EXPECT_EQ(sunlitFraction(EclipseModel::Conical, r, kSun, kAstronomicalUnit, kEarthRadius, kSunRadius),
                  s.fraction);
    }
    // Across the penumbra the power goes from 0 to 1 without a jump: 0.1 km steps change it by at
    // most the penumbra's steepest slope (about 1/250 per km) times the step.
    constexpr double kStepKm = 0.1, kMaxJump = 1e-3;
    double previous = 0.0;
    for (double y = 6000.0; y <= 7000.0; y += kStepKm) {
        const double f =
            conicalShadow(Eigen::Vector3d(-kGeoRadius, 1e3 * y, 0.0), kSunPosition, kEarthRadius, kSunRadius).fraction;
        EXPECT_GE(f, previous);
        EXPECT_LE(f - previous, kMaxJump) << y;
        previous = f;
    }
    EXPECT_EQ(previous, 1.0);
    // Inside the Earth: no light.
    EXPECT_EQ(conicalShadow(Eigen::Vector3d(1e6, 0.0, 0.0), kSunPosition, kEarthRadius, kSunRadius).fraction, 0.0);
}

TEST(ShadowModel, ConeTendsToTheCylinderAsTheSunRecedes) {
    // With the Sun's radius fixed and its distance growing by k, the cones close on the cylinder:
    // the penumbra's width at GEO distance shrinks as 1/k, and the disagreements with the cylinder
    // lie within that width of its surface.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double k : {1.0, 1e2, 1e4}) {
        const double width = 2.0 * kGeoRadius * (kSunRadius / (k * kAstronomicalUnit));  // 2 x tan(alpha)
        const Eigen::Vector3d sun = k * kSunPosition;
        for (int i = 0; i < 2000; ++i) {
            const Eigen::Vector3d r =
                Eigen::Vector3d(-kGeoRadius, 1.2 * kEarthRadius * u(rng), 1.2 * kEarthRadius * u(rng));
            const double fraction = conicalShadow(r, sun, kEarthRadius, kSunRadius).fraction;
            const double fromAxis = std::hypot(r.y(), r.z());
            if (std::fabs(fromAxis - kEarthRadius) > width) {
                EXPECT_EQ(fraction, inCylindricalShadow(r, kSun, kEarthRadius) ? 0.0 : 1.0) << k << " " << fromAxis;
            }
        }
    }
}

// The derivatives of the disc's fraction in its three angles against central differences, in the
// three formulas that have them (edges crossing at a small and at a large body, annular); step
// 1e-7 of angles of order 1, the fraction's second derivatives of order 1: truncation near 1e-14,
// rounding 1e-16/1e-7. Tolerance 1e-7.
TEST(ShadowModel, DiscFractionDerivativesMatchDifferences) {
    struct Case {
        const char* name;
        double sun, body, separation;
    };
    const Case cases[] = {
        {"crossing, small body", 1.0, 0.6, 1.1}, {"crossing, large body", 0.8, 2.5, 2.9}, {"annular", 1.0, 0.4, 0.3}};
    constexpr double kStep = 1e-7, kTol = 1e-7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscFraction f = discFraction(c.sun, c.body, c.separation);
        ASSERT_TRUE(f.partial);
        EXPECT_EQ(f.fraction, visibleDiscFraction(c.sun, c.body, c.separation));
        const auto at = [&](double ds, double db, double dc) {
            return discFraction(c.sun + ds, c.body + db, c.separation + dc).fraction;
        };
        EXPECT_NEAR(f.dSun, (at(kStep, 0, 0) - at(-kStep, 0, 0)) / (2 * kStep), kTol);
        EXPECT_NEAR(f.dBody, (at(0, kStep, 0) - at(0, -kStep, 0)) / (2 * kStep), kTol);
        EXPECT_NEAR(f.dSeparation, (at(0, 0, kStep) - at(0, 0, -kStep)) / (2 * kStep), kTol);
    }
    // Sunlit and covered: no derivative.
    for (const DiscFraction& f : {discFraction(1.0, 2.0, 3.5), discFraction(1.0, 2.0, 0.5)}) {
        EXPECT_FALSE(f.partial);
        EXPECT_EQ(f.dSun, 0.0);
        EXPECT_EQ(f.dBody, 0.0);
        EXPECT_EQ(f.dSeparation, 0.0);
    }
}

// The gradient of the visible fraction, across the penumbra of a point behind the Earth at GEO
// distance (lengths in GEO radii), against central differences (step 1e-7 in r, 1e-4 in S of
// length 3548: nu'' of order 1e3 in the interior of the penumbra keeps the truncation near 1e-11).
// Tolerance 1e-6 of the gradient's norm. Its fraction is conicalShadow's to the bit: the averaged
// rates and the osculating flight see one penumbra.
TEST(ShadowModel, ConicalFractionGradientMatchesDifferences) {
    const Eigen::Vector3d S = kAstronomicalUnit / kGeoRadius * Eigen::Vector3d(0.9, 0.3, 0.1).normalized();
    const Eigen::Vector3d sunDir = S.normalized();
    const Eigen::Vector3d across = sunDir.cross(Eigen::Vector3d::UnitZ()).normalized();
    const Eigen::Vector3d along = sunDir.cross(across);
    int inside = 0;
    for (double offset : {0.1475, 0.1500, 0.1525, 0.1550})
        for (double distance : {1.0, 6.0}) {
            const Eigen::Vector3d r = -distance * sunDir + offset * across + 0.01 * along;
            Eigen::Vector3d dr, dS, unusedR, unusedS;
            const double nu = conicalFractionAndGradient(r, S, kRadiusInGeo, kSunRadiusInGeo, dr, dS);
            EXPECT_EQ(nu, conicalShadow(r, S, kRadiusInGeo, kSunRadiusInGeo).fraction);
            if (nu <= 0.02 || nu >= 0.98) continue;
            ++inside;
            Eigen::Vector3d numericR, numericS;
            const auto fraction = [&](const Eigen::Vector3d& at, const Eigen::Vector3d& sun) {
                return conicalFractionAndGradient(at, sun, kRadiusInGeo, kSunRadiusInGeo, unusedR, unusedS);
            };
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector3d hr = 1e-7 * Eigen::Vector3d::Unit(k), hs = 1e-4 * Eigen::Vector3d::Unit(k);
                numericR[k] = (fraction(r + hr, S) - fraction(r - hr, S)) / 2e-7;
                numericS[k] = (fraction(r, S + hs) - fraction(r, S - hs)) / 2e-4;
            }
            EXPECT_LT((numericR - dr).norm(), 1e-6 * dr.norm()) << "nu = " << nu;
            EXPECT_LT((numericS - dS).norm(), 1e-6 * dS.norm()) << "nu = " << nu;
        }
    EXPECT_GE(inside, 4);
    // Inside the body: dark, no gradient.
    Eigen::Vector3d dr, dS;
    EXPECT_EQ(conicalFractionAndGradient(0.5 * kRadiusInGeo * sunDir, S, kRadiusInGeo, kSunRadiusInGeo, dr, dS), 0.0);
    EXPECT_EQ(dr.norm() + dS.norm(), 0.0);
}
