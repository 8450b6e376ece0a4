#pragma once
// The Moon seen from the Earth in the mean equator and equinox of J2000 (EME2000), by a
// low-precision lunar series good to about 0.3 deg in longitude, 0.2 deg in latitude and 0.2 % in
// distance over 1950-2050; the mean longitude of its ascending node; and the gravitational
// parameters of the Moon and the Sun.
//
// Time is in days since J2000.0 (2000-01-01T12:00:00), as for sunPosition (SolarEphemeris.h); a
// UTC date may be given as it is (the Moon moves 0.0001 deg in the minute of TT - UTC).
#include <Eigen/Core>

namespace lowthrust {

constexpr double kMoonGravitationalParameter = 4.9028e12;        // m^3/s^2 (IAU 2009 system of constants)
constexpr double kSunGravitationalParameter = 1.32712440018e20;  // m^3/s^2 (IAU 2009 system of constants)

// The Moon's position from the Earth's centre at `days` days since J2000.0 [m, EME2000].
// Allocation-free, does not throw.
Eigen::Vector3d moonPosition(double days);
// The same position and its rate [m/day], the derivative of the series.
void moonState(double days, Eigen::Vector3d& position, Eigen::Vector3d& velocity);

// The mean longitude of the Moon's ascending node on the ecliptic at `days`, in degrees in [0, 360)
// (mean equinox of date): it circles the ecliptic backwards in 18.6 years.
double lunarNodeLongitude(double days);

}  // namespace lowthrust
