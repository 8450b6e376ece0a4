#pragma once
// A tabulated exponential atmosphere of the Earth: 28 altitude bands from 0 to 1000 km, each with
// its base altitude, base density and scale height, rho(h) = rho0 exp(-(h - h0) / H) in the band
// that holds h; no air above 1000 km. The air rotates with the Earth (kEarthRotationRate about the
// EME2000 z axis, the precession of the pole neglected); the altitude is above a sphere of the
// equatorial radius. Allocation-free, nothing throws.

namespace lowthrust {

constexpr double kAtmosphereTop = 1000.0e3;           // m: no air above
constexpr double kEarthRotationRate = 7.292115e-5;    // rad/s, sidereal
constexpr double kEarthEquatorialRadius = 6378137.0;  // m

struct AtmosphereBand {
    double baseAltitude;  // m
    double baseDensity;   // kg/m^3
    double scaleHeight;   // m
};

// The density [kg/m^3] at altitude h [m] (the lowest band below 0, 0 above kAtmosphereTop) and,
// when dDensity is not null, its derivative d rho / dh = -rho / H [kg/m^4].
double atmosphereDensity(double altitude, double* dDensity = nullptr);

// The band that holds altitude h (the first below 0); nullptr above the top.
const AtmosphereBand* atmosphereBand(double altitude);

}  // namespace lowthrust
