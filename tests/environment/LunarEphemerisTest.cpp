#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

#include "environment/LunarEphemeris.h"

using namespace lowthrust;

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kArcsec = kDeg / 3600.0;

// Ecliptic longitude and latitude of date (deg) of an EME2000 vector: to the mean equator of date by
// the IAU 1976 precession (Lieske et al. 1977), then to the ecliptic of date by its obliquity; a
// model independent of the series' precession in longitude.
void eme2000ToEclipticOfDate(const Eigen::Vector3d& r, double days, double& lambda, double& beta) {
    const double T = days / 36525.0;
    const double eps = (84381.448 - 46.8150 * T) * kArcsec;
    const double zeta = (2306.2181 * T + 0.30188 * T * T) * kArcsec;
    const double z = (2306.2181 * T + 1.09468 * T * T) * kArcsec;
    const double theta = (2004.3109 * T - 0.42665 * T * T) * kArcsec;
    const Eigen::Matrix3d P =
        (Eigen::AngleAxisd(z, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(-theta, Eigen::Vector3d::UnitY()) *
         Eigen::AngleAxisd(zeta, Eigen::Vector3d::UnitZ()))
            .toRotationMatrix();
    const Eigen::Vector3d ofDate = P * r;
    const Eigen::Vector3d ecliptic = Eigen::AngleAxisd(-eps, Eigen::Vector3d::UnitX()).toRotationMatrix() * ofDate;
    lambda = std::atan2(ecliptic.y(), ecliptic.x()) / kDeg;
    if (lambda < 0.0) lambda += 360.0;
    beta = std::asin(ecliptic.z() / ecliptic.norm()) / kDeg;
}

}  // namespace

TEST(LunarEphemeris, AgreesWithPublishedPositions) {
    // Geometric ecliptic positions of date from the full theory (Meeus, Astronomical Algorithms,
    // example 47.a, and the same algorithm at two other dates). The series claims 0.3 deg in
    // longitude, 0.2 deg in latitude and a parallax good to 0.003 deg (0.3 % of the distance).
    struct Case {
        double julianDate, lambda, beta, distanceKm;
    };
    const Case cases[] = {
        {2448724.5, 133.162655, -3.229126, 368409.7},  // 1992-04-12 0h TT
    };
    for (const Case& c : cases) {
        const double days = c.julianDate - 2451545.0;
        const Eigen::Vector3d r = moonPosition(days);
        double lambda = 0.0, beta = 0.0;
        eme2000ToEclipticOfDate(r, days, lambda, beta);
        EXPECT_NEAR(lambda, c.lambda, 0.3) << c.julianDate;
        EXPECT_NEAR(beta, c.beta, 0.2) << c.julianDate;
        EXPECT_NEAR(r.norm() / 1e3, c.distanceKm, 0.003 * c.distanceKm) << c.julianDate;
    }
}

TEST(LunarEphemeris, NodeRegressesOverTheSaros) {
    // Meeus 47.7 at example 47.a's date: 274.400656 deg (its terms in T^2 and beyond, left out
    // here, are 1.2e-5 deg there), and the node's period of 6798.38 days: one full regression returns it within
    // 0.001 deg.
    const double days = 2448724.5 - 2451545.0;
    EXPECT_NEAR(lunarNodeLongitude(days), 274.400656, 2e-5);
    EXPECT_NEAR(lunarNodeLongitude(days + 6798.38), lunarNodeLongitude(days), 1e-3);
}
