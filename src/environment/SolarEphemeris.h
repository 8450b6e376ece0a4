#pragma once
// The Sun seen from the Earth in the mean equator and equinox of J2000 (EME2000), by a
// low-precision solar ephemeris good to about 0.01 deg in direction and 1e-4 AU in distance over
// 1950-2050; and the conversion of an ISO 8601 UTC date-time text to days since J2000.0.
//
// Time is in days since J2000.0 (2000-01-01T12:00:00). The ephemeris is written in TT; a UTC date
// may be given as it is: TT - UTC is about a minute, in which the Sun moves 0.0007 deg.
#include <string>

#include <Eigen/Core>

namespace lowthrust {

constexpr double kAstronomicalUnit = 1.495978707e11;  // m, IAU 2012 Resolution B2

struct SunPosition {
    Eigen::Vector3d direction;  // unit vector from the Earth's centre to the Sun, EME2000
    double distance;            // Earth-Sun distance, m
};

// The Sun at `days` days since J2000.0 (accurate over 1950-2050, i.e. |days| <= 18262; usable but
// degrading outside). Allocation-free, does not throw.
SunPosition sunPosition(double days);
// The same position, and in perDay its rate: d(direction)/dt [1/day] and d(distance)/dt [m/day],
// the derivatives of the same formulae.
SunPosition sunPosition(double days, SunPosition& perDay);

// Days since J2000.0 of an ISO 8601 UTC date-time "YYYY-MM-DDTHH:MM:SS" (or a date alone,
// "YYYY-MM-DD": its midnight), with optional fractional
// seconds (".5", ".125", ...) and an optional trailing "Z". Years 1900-2100; the second may be 60
// at 23:59 (a leap second, counted as the next day's 00:00:00). Returns false, leaving days
// unchanged, for any other text or an out-of-range field.
bool parseUtcEpoch(const std::string& text, double& days);

// Same, throwing LtException "epoch must be an ISO 8601 UTC date such as 2000-03-22T00:00:00, got
// '<text>'" for a text that parseUtcEpoch refuses.
double utcEpochToDays(const std::string& text);

}  // namespace lowthrust
