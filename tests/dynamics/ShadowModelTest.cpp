#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dynamics/ShadowModel.h"
#include "dynamics/SolarEphemeris.h"

using namespace lowthrust;

namespace {

constexpr double kEarthRadius = 6378137.0;  // m
constexpr double kGeoRadius = 42164e3;      // m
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
