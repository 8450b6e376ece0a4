#pragma once
// The mathematical, physical and calendar constants of the library, each written once (Python's
// are in python/lowthrust/constants.py). Each is the double nearest its exact value; the derived
// ones are checked below to be the same doubles as the quotients and products the code once
// computed in place, so that a constant replacing its local copy changes no result.
namespace lowthrust {

namespace constants {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 57.29577951308232;     // 180/pi
constexpr double kRadiansPerDegree = 0.017453292519943295;  // pi/180

// Standard gravity g0 [m/s^2], exact by definition (3rd CGPM, 1901): an exhaust velocity is g0 Isp.
constexpr double kStandardGravity = 9.80665;

// Days of 86400 SI seconds (UTC without its leap seconds, TT), counted from J2000.0: 2000-01-01
// 12:00:00, Julian date 2451545.0.
constexpr double kSecondsPerDay = 86400.0;
constexpr double kJulianDateJ2000 = 2451545.0;

static_assert(kTwoPi == 2.0 * kPi, "2 pi is 2 kPi, exactly");
static_assert(kDegreesPerRadian == 180.0 / kPi, "the double of 180 / kPi");
static_assert(kRadiansPerDegree == kPi / 180.0, "the double of kPi / 180");

}  // namespace constants

}  // namespace lowthrust
