#include "environment/LunarEphemeris.h"

#include <cmath>

#include "core/Constants.h"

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

void moonState(double days, Eigen::Vector3d& position, Eigen::Vector3d& velocity) {
    const double T = days / kDaysPerCentury;
    const double degPerCentury = kRadiansPerDegree;  // d(angle)/dT of rate T, in radians per degree of rate
    double lambda = kLongitude0 + kLongitudeRate * T - kPrecessionPerCentury * T;
    double dLambda = kLongitudeRate - kPrecessionPerCentury;
    for (const Term& term : kLongitudeTerms) {
        const double x = angle(term, T);
        lambda += term.amplitude * std::sin(x);
        dLambda += term.amplitude * std::cos(x) * term.rate * degPerCentury;
    }
    double beta = 0.0, dBeta = 0.0;
    for (const Term& term : kLatitudeTerms) {
        const double x = angle(term, T);
        beta += term.amplitude * std::sin(x);
        dBeta += term.amplitude * std::cos(x) * term.rate * degPerCentury;
    }
    double parallax = kParallax0, dParallax = 0.0;
    for (const Term& term : kParallaxTerms) {
        const double x = angle(term, T);
        parallax += term.amplitude * std::cos(x);
        dParallax -= term.amplitude * std::sin(x) * term.rate * degPerCentury;
    }
    // Degrees and degrees per century to radians and radians per day.
    const double toRad = kRadiansPerDegree, perDay = kRadiansPerDegree / kDaysPerCentury;
    const double l = lambda * toRad, b = beta * toRad, pi = parallax * toRad;
    const double dl = dLambda * perDay, db = dBeta * perDay, dpi = dParallax * perDay;
    const double distance = kEarthRadius / std::sin(pi);
    const double dDistance = -distance * std::cos(pi) / std::sin(pi) * dpi;
    const double eps = kObliquityJ2000 * kRadiansPerDegree;
    const double cb = std::cos(b), sb = std::sin(b), cl = std::cos(l), sl = std::sin(l);
    const double ce = std::cos(eps), se = std::sin(eps);
    const Eigen::Vector3d u(cb * cl, ce * cb * sl - se * sb, se * cb * sl + ce * sb);
    const Eigen::Vector3d du(-sb * cl * db - cb * sl * dl, ce * (-sb * sl * db + cb * cl * dl) - se * cb * db,
                             se * (-sb * sl * db + cb * cl * dl) + ce * cb * db);
    position = distance * u;
    velocity = dDistance * u + distance * du;
}

Eigen::Vector3d moonPosition(double days) {
    const double T = days / kDaysPerCentury;
    double lambda = kLongitude0 + kLongitudeRate * T - kPrecessionPerCentury * T;
    for (const Term& term : kLongitudeTerms) lambda += term.amplitude * std::sin(angle(term, T));
    double beta = 0.0;
    for (const Term& term : kLatitudeTerms) beta += term.amplitude * std::sin(angle(term, T));
    double parallax = kParallax0;
    for (const Term& term : kParallaxTerms) parallax += term.amplitude * std::cos(angle(term, T));
    const double l = lambda * kRadiansPerDegree, b = beta * kRadiansPerDegree;
    const double eps = kObliquityJ2000 * kRadiansPerDegree;
    const double distance = kEarthRadius / std::sin(parallax * kRadiansPerDegree);
    const double cb = std::cos(b), sb = std::sin(b), cl = std::cos(l), sl = std::sin(l);
    const double ce = std::cos(eps), se = std::sin(eps);
    return distance * Eigen::Vector3d(cb * cl, ce * cb * sl - se * sb, se * cb * sl + ce * sb);
}

double lunarNodeLongitude(double days) {
    const double node = kNode0 + kNodeRate * days / kDaysPerCentury;
    return node - 360.0 * std::floor(node / 360.0);
}

}  // namespace lowthrust
