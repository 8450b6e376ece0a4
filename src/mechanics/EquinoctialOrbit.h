#pragma once
// Orbit by equinoctial elements: semi-major axis a, eccentricity vector ex = e*cos(pa + raan),
// ey = e*sin(pa + raan), inclination vector hx = tan(i/2)*cos(raan), hy = tan(i/2)*sin(raan), and
// true longitude lv = pa + raan + v. Elliptic orbits only (ex^2 + ey^2 < 1); regular at e = 0
// and i = 0, singular at i = pi.
#include "mechanics/Orbit.h"

namespace lowthrust {

class EquinoctialOrbit : public Orbit {
public:
    // From elements; l is of the given kind (MEAN_, ECCENTRIC_ or TRUE_LONGITUDE). Throws
    // CorvaneException for a hyperbolic or otherwise impossible orbit.
    EquinoctialOrbit(double a, double ex, double ey, double hx, double hy, double l, PositionAngle type,
                     const Frame* frame, const GenericDate& date, double mu);
    // From position and velocity; the cache is then recomputed from the elements (the given
    // acceleration is kept). Throws CorvaneException when the orbit is not elliptic.
    EquinoctialOrbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu);
    // Copies frame, date, mu, type and elements; the copy starts with an empty Cartesian cache.
    EquinoctialOrbit(const EquinoctialOrbit& other);
    EquinoctialOrbit& operator=(const EquinoctialOrbit& other) = default;

    // Elements from pv; when alreadyStored is false, pv, frame, date and mu are first stored
    // through Orbit::setOrbit.
    void setOrbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu,
                  bool alreadyStored = false);

    double getSma() const override { return a; }
    double getHx() const override { return hx; }
    double getHy() const override { return hy; }
    double getEquinoctialEx() const { return ex; }
    double getEquinoctialEy() const { return ey; }
    double getEx() const { return ex; }
    double getEy() const { return ey; }
    double getTrueLongitude() const { return lv; }
    double getEccentricity() const override;
    double getInclination() const override;
    double getRightAscensionOfAscendingNode() const;
    double getArgumentPericenter() const;

    double getEccentricLongitude() const;
    double eccentricToTrue(double lE) const;
    double getMeanLongitude() const;
    // Solves lM = lE - ex*sin(lE) + ey*cos(lE); throws CorvaneException when it does not converge.
    double meanToEccentric(double lM) const;

    // lv - raan - pa, not normalised.
    double getTrueAnomaly() const;
    // lE - raan - pa, not normalised.
    double getEccentricAnomaly() const;
    // lM - raan - pa reduced to [-pi, pi).
    double getMeanAnomaly() const;

    // The orbit dt seconds later along the unperturbed motion.
    EquinoctialOrbit shiftedBy(double dt) const;

    void computeCartesianCoordinates() const override;

protected:
    double a;
    double ex;
    double ey;
    double hx;
    double hy;
    double lv;
};

}  // namespace lowthrust
