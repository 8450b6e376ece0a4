#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Eigen/Geometry>

#include "core/LtException.h"
#include "environment/SolarEphemeris.h"

using namespace lowthrust;

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kArcsec = kDeg / 3600.0;

// The Sun's direction in EME2000 when its mean longitude of date is lambda (deg): on the mean
// ecliptic of date, then carried back to J2000 by the IAU 1976 precession (Lieske et al. 1977),
// a model independent of the ephemeris' precession in longitude.
Eigen::Vector3d eclipticOfDateToEme2000(double lambdaDeg, double days) {
    const double T = days / 36525.0;
    const double eps = (84381.448 - 46.8150 * T) * kArcsec;
    const double zeta = (2306.2181 * T + 0.30188 * T * T) * kArcsec;
    const double z = (2306.2181 * T + 1.09468 * T * T) * kArcsec;
    const double theta = (2004.3109 * T - 0.42665 * T * T) * kArcsec;
    const double l = lambdaDeg * kDeg;
    const Eigen::Vector3d ofDate(std::cos(l), std::cos(eps) * std::sin(l), std::sin(eps) * std::sin(l));
    // J2000 -> mean of date is R3(-z) R2(theta) R3(-zeta) (rotations of the frame).
    const Eigen::Matrix3d P =
        (Eigen::AngleAxisd(z, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(-theta, Eigen::Vector3d::UnitY()) *
         Eigen::AngleAxisd(zeta, Eigen::Vector3d::UnitZ()))
            .toRotationMatrix();
    return P.transpose() * ofDate;
}

}  // namespace

TEST(SolarEphemeris, EquinoxesAndSolsticesInEme2000) {
    // The formulae claim 0.01 deg; the events' times are rounded to the minute (0.0003 deg of the
    // Sun's motion) and define the apparent longitude, which differs from the mean longitude of date
    // by the nutation (at most 0.005 deg).
    constexpr double kTolDeg = 0.012;
    struct Event {
        const char* utc;
        double lambdaDeg;  // of date
    };
    const Event events[] = {
        {"2000-03-20T07:35:00", 0.0},   {"2000-06-21T01:48:00", 90.0}, {"2000-09-22T17:27:00", 180.0},
        {"2000-12-21T13:37:00", 270.0}, {"2020-03-20T03:49:00", 0.0},  {"2020-06-20T21:43:00", 90.0},
        {"2024-03-20T03:06:00", 0.0},   {"2024-06-20T20:51:00", 90.0},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(e.utc);
        const double days = utcEpochToDays(e.utc);
        const SunPosition sun = sunPosition(days);
        EXPECT_NEAR(sun.direction.norm(), 1.0, 1e-15);
        const Eigen::Vector3d expected = eclipticOfDateToEme2000(e.lambdaDeg, days);
        const double angle = std::atan2(sun.direction.cross(expected).norm(), sun.direction.dot(expected));
        EXPECT_LT(angle / kDeg, kTolDeg);
        // Twenty years of precession move the 2020 equinox by 0.28 deg in EME2000: a date-frame
        // ephemeris would miss by that much.
        const double ra = std::atan2(sun.direction.y(), sun.direction.x()) / kDeg;
        const double dec = std::asin(sun.direction.z()) / kDeg;
        if (std::string(e.utc) == "2000-06-21T01:48:00") {
            EXPECT_NEAR(ra, 90.0, kTolDeg);
            EXPECT_NEAR(dec, 23.44, kTolDeg);
        }
        if (std::string(e.utc) == "2020-03-20T03:49:00") {
            EXPECT_NEAR(ra, -0.256, kTolDeg);
            EXPECT_NEAR(dec, -0.111, kTolDeg);
        }
    }
}

TEST(SolarEphemeris, DistanceOverTheYear) {
    // Perihelion 0.98333 AU about 3 January, aphelion 1.01668 AU about 4 July (2000); the formula's
    // distance is good to 1e-4 AU, and the extremes are flat enough to fall within two days.
    constexpr double kTolAu = 1e-4;
    const double start = utcEpochToDays("2000-01-01T00:00:00");
    double lo = 2.0, hi = 0.0, dayLo = 0.0, dayHi = 0.0;
    for (int i = 0; i < 366 * 4; ++i) {
        const double day = 0.25 * i;
        const double r = sunPosition(start + day).distance / kAstronomicalUnit;
        if (r < lo) lo = r, dayLo = day;
        if (r > hi) hi = r, dayHi = day;
    }
    EXPECT_NEAR(lo, 0.98333, kTolAu);
    EXPECT_NEAR(hi, 1.01668, kTolAu);
    EXPECT_NEAR(dayLo, 2.2, 2.0);    // 3 January 05:18
    EXPECT_NEAR(dayHi, 184.0, 2.0);  // 4 July
}

TEST(SolarEphemeris, UtcTextToDays) {
    constexpr double kTol = 1e-9;  // days; a Julian date near 2.45e6 carries 5e-10 day rounding
    struct Good {
        const char* text;
        double days;
    };
    const Good good[] = {
        {"2000-01-01T12:00:00", 0.0},
        {"2000-01-01T12:00:00Z", 0.0},
        {"2000-03-22T00:00:00", 80.5},
        {"2000-03-22", 80.5},  // a date alone is its midnight, as the sweep's --vary epoch= reads it
        {"2000-01-01T00:00:00.5", -0.5 + 0.5 / 86400.0},
        {"2000-01-01T00:00:00.125Z", -0.5 + 0.125 / 86400.0},
        {"1999-12-31T23:59:60", -0.5},  // a leap second, counted as the next day's start
        {"2024-02-29T06:00:00", 8824.75},
        {"1900-01-01T00:00:00", -36524.5},
        {"2100-12-31T23:59:59", 36889.5 - 1.0 / 86400.0},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        double days = 1e9;
        ASSERT_TRUE(parseUtcEpoch(g.text, days));
        EXPECT_NEAR(days, g.days, kTol);
        EXPECT_NEAR(utcEpochToDays(g.text), g.days, kTol);
    }
    const char* bad[] = {
        "",
        "2000-3-22",
        "2000-02-30",
        "2000-03-22 00:00:00",
        "2000-03-22T00:00",
        "2000-13-01T00:00:00",
        "2000-00-10T00:00:00",
        "2000-02-30T00:00:00",
        "1900-02-29T00:00:00",  // 1900 is not a leap year
        "2000-04-31T00:00:00",
        "2000-01-01T24:00:00",
        "2000-01-01T00:60:00",
        "2000-01-01T00:00:60",  // 60 s only at 23:59
        "2000-01-01T00:00:00.",
        "2000-01-01T00:00:00.5x",
        "2000-01-01T00:00:00+01:00",
        "2000-01-01T00:00:00ZZ",
        "2000-1-01T00:00:00",
        "20x0-01-01T00:00:00",
        "1899-12-31T23:59:59",
        "2101-01-01T00:00:00",
        " 2000-01-01T00:00:00",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        double days = 42.0;
        EXPECT_FALSE(parseUtcEpoch(text, days));
        EXPECT_EQ(days, 42.0);
        try {
            utcEpochToDays(text);
            ADD_FAILURE() << "no exception";
        } catch (const LtException& e) {
            EXPECT_EQ(
                std::string(e.what()),
                std::string("epoch must be an ISO 8601 UTC date such as 2000-03-22T00:00:00, got '") + text + "'");
        }
    }
}
