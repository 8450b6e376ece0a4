#pragma once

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

}  // namespace lowthrust
