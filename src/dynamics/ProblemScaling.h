#pragma once
#include <cmath>

namespace lowthrust {
// The six units in which the dynamics work; all ones is the identity scaling.

struct ProblemScaling {
    double lengthUnit = 1.0;    // [m], the target semi-major axis on the solve path
    double muUnit = 1.0;        // [m^3/s^2], the gravitational parameter
    double massUnit = 1.0;      // [kg], the initial mass
    double thrustRatio = 1.0;   // (Fth/massUnit)*lengthUnit^2/mu: thrust over gravity acceleration
    double velocityUnit = 1.0;  // [m/s], sqrt(mu/lengthUnit)
    double timeUnit = 1.0;      // [s], massUnit*velocityUnit/Fth: one unit of thrust-normalised time
};

// The formula of the units, for a length unit [m], the gravitational parameter mu [m^3/s^2], a mass
// unit [kg] and the thrust [N]: velocity sqrt(mu / length), thrust ratio length^2 / mu * thrust /
// mass, time mass / thrust * velocity. Nothing is checked (figures that are not positive give units
// that are not). A problem's units come from problem/ProblemUnits.h (problemUnits), which chooses the
// length and mass units; the dynamics' own setScaling applies the same formula.
inline ProblemScaling scalingFor(double lengthUnit, double mu, double mass, double thrust) {
    ProblemScaling s;
    s.lengthUnit = lengthUnit;
    s.muUnit = mu;
    s.massUnit = mass;
    s.thrustRatio = lengthUnit * lengthUnit / mu * thrust / mass;
    s.velocityUnit = std::sqrt(mu / lengthUnit);
    s.timeUnit = mass / thrust * s.velocityUnit;
    return s;
}

// Seconds of thrusting per unit of theta at the length unit's mean motion: sqrt(length^3 / mu) /
// thrust ratio (the bounds of theta are durations converted with it).
inline double secondsPerTheta(const ProblemScaling& units) {
    return std::sqrt(std::pow(units.lengthUnit, 3) / units.muUnit) / units.thrustRatio;
}

}  // namespace lowthrust
