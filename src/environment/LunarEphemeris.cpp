#include "environment/LunarEphemeris.h"

#include <cmath>

#include "core/Constants.h"
#include "core/SinCos.h"

namespace lowthrust {

namespace {

using constants::kRadiansPerDegree;

// Low-precision formulae for the Moon, The Astronomical Almanac (section D, "Low-precision formulae
// for geocentric coordinates of the Moon"), valid 1950-2050, T in Julian centuries since J2000.0:
// ecliptic longitude and latitude (deg, mean equinox of date) and horizontal parallax pi (deg), the
// distance Earth radius / sin pi; the node from Meeus, Astronomical Algorithms (2nd ed., 47.7). The
// longitude is referred to the equinox of J2000 by the general precession in longitude and the
// equator of J2000 by its obliquity, as in SolarEphemeris.cpp.
struct Term {
    double amplitude, phase, rate;  // amplitude * sin(phase + rate T), degrees
};
constexpr double kLongitude0 = 218.32, kLongitudeRate = 481267.881;
constexpr Term kLongitudeTerms[] = {
    {6.29, 135.0, 477198.87}, {-1.27, 259.3, -413335.36}, {0.66, 235.7, 890534.22},
    {0.21, 269.9, 954397.74}, {-0.19, 357.5, 35999.05},   {-0.11, 186.5, 966404.03},
};
constexpr Term kLatitudeTerms[] = {
    {5.13, 93.3, 483202.02},
    {0.28, 228.2, 960400.89},
    {-0.28, 318.3, 6003.15},
    {-0.17, 217.6, -407332.21},
};
constexpr double kParallax0 = 0.9508;
constexpr Term kParallaxTerms[] = {
    // amplitude * cos(phase + rate T)
    {0.0518, 135.0, 477198.87},
    {0.0095, 259.3, -413335.36},
    {0.0078, 235.7, 890534.22},
    {0.0028, 269.9, 954397.74},
};
constexpr double kEarthRadius = 6378137.0;  // m, the radius of the parallax
constexpr double kDaysPerCentury = 36525.0;
constexpr double kPrecessionPerCentury = 5029.0966 / 3600.0;  // deg
constexpr double kObliquityJ2000 = 84381.448 / 3600.0;        // deg
constexpr double kNode0 = 125.0445479, kNodeRate = -1934.1362891;

double angle(const Term& term, double T) { return (term.phase + term.rate * T) * kRadiansPerDegree; }

}  // namespace

namespace {

// The series at T: the Moon's position [m] and, when rate is not null, its rate [m/day]. The
// parallax's four terms have the arguments of the longitude's first four; the ten arguments and
// the three angles go two at a time through trig::sinCos.
Eigen::Vector3d moonSeries(double T, Eigen::Vector3d* rate) {
    constexpr int kArguments = 10;  // 6 of the longitude, 4 of the latitude
    double x[kArguments], sines[kArguments], cosines[kArguments];
    for (int i = 0; i < 6; ++i) x[i] = angle(kLongitudeTerms[i], T);
    for (int i = 0; i < 4; ++i) x[6 + i] = angle(kLatitudeTerms[i], T);
    for (int i = 0; i < kArguments; i += 2) {
        trig::V2 sv, cv;
        trig::sinCos(trig::V2{x[i], x[i + 1]}, sv, cv);
        sines[i] = sv[0], sines[i + 1] = sv[1];
        cosines[i] = cv[0], cosines[i + 1] = cv[1];
    }
    const double degPerCentury = kRadiansPerDegree;  // d(angle)/dT of rate T, in radians per degree of rate
    double lambda = kLongitude0 + kLongitudeRate * T - kPrecessionPerCentury * T;
    double dLambda = kLongitudeRate - kPrecessionPerCentury;
    for (int i = 0; i < 6; ++i) {
        const Term& term = kLongitudeTerms[i];
        lambda += term.amplitude * sines[i];
        dLambda += term.amplitude * cosines[i] * term.rate * degPerCentury;
    }
    double beta = 0.0, dBeta = 0.0;
    for (int i = 0; i < 4; ++i) {
        const Term& term = kLatitudeTerms[i];
        beta += term.amplitude * sines[6 + i];
        dBeta += term.amplitude * cosines[6 + i] * term.rate * degPerCentury;
    }
    double parallax = kParallax0, dParallax = 0.0;
    for (int i = 0; i < 4; ++i) {
        const Term& term = kParallaxTerms[i];
        parallax += term.amplitude * cosines[i];
        dParallax -= term.amplitude * sines[i] * term.rate * degPerCentury;
    }
    // Degrees and degrees per century to radians and radians per day.
    const double toRad = kRadiansPerDegree, perDay = kRadiansPerDegree / kDaysPerCentury;
    const double l = lambda * toRad, b = beta * toRad, pi = parallax * toRad;
    trig::V2 sv, cv;
    trig::sinCos(trig::V2{l, b}, sv, cv);
    const double sl = sv[0], cl = cv[0], sb = sv[1], cb = cv[1];
    double sPi, cPi;
    trig::sinCos(pi, sPi, cPi);
    static const double ce = std::cos(kObliquityJ2000 * kRadiansPerDegree);
    static const double se = std::sin(kObliquityJ2000 * kRadiansPerDegree);
    const double distance = kEarthRadius / sPi;
    const Eigen::Vector3d u(cb * cl, ce * cb * sl - se * sb, se * cb * sl + ce * sb);
    if (rate) {
        const double dl = dLambda * perDay, db = dBeta * perDay, dpi = dParallax * perDay;
        const double dDistance = -distance * cPi / sPi * dpi;
        const Eigen::Vector3d du(-sb * cl * db - cb * sl * dl, ce * (-sb * sl * db + cb * cl * dl) - se * cb * db,
                                 se * (-sb * sl * db + cb * cl * dl) + ce * cb * db);
        *rate = dDistance * u + distance * du;
    }
    return distance * u;
}

}  // namespace

void moonState(double days, Eigen::Vector3d& position, Eigen::Vector3d& velocity) {
    position = moonSeries(days / kDaysPerCentury, &velocity);
}

Eigen::Vector3d moonPosition(double days) { return moonSeries(days / kDaysPerCentury, nullptr); }

double lunarNodeLongitude(double days) {
    const double node = kNode0 + kNodeRate * days / kDaysPerCentury;
    return node - 360.0 * std::floor(node / 360.0);
}

}  // namespace lowthrust
