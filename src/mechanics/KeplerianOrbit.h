#pragma once
// Orbit by Keplerian elements: semi-major axis a (negative for a hyperbola), eccentricity e,
// inclination i, argument of pericenter pa, right ascension of the ascending node raan and true
// anomaly v. Invariants: (1 - e)*a >= 0 and 1 + e*cos(v) > 0.
#include "mechanics/Orbit.h"

namespace lowthrust {

class KeplerianOrbit : public Orbit {
public:
    // From elements; the sixth is of the given kind (MEAN_, ECCENTRIC_ or TRUE_ANOMALY). Throws
    // CorvaneException for elements that describe no conic or an unreachable anomaly.
    KeplerianOrbit(double a, double e, double i, double pa, double raan, double anomaly, PositionAngle type,
                   const Frame* frame, const GenericDate& date, double mu);
    // From position and velocity; the cache is then recomputed from the elements (the given
    // acceleration is kept).
    KeplerianOrbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu);
    KeplerianOrbit(const KeplerianOrbit& other) = default;
    KeplerianOrbit& operator=(const KeplerianOrbit& other) = default;

    // Elements from pv; when alreadyStored is false, pv, frame, date and mu are first stored
    // through Orbit::setOrbit.
    void setOrbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu,
                  bool alreadyStored = false);

    double getSma() const override { return a; }
    double getEccentricity() const override { return e; }
    double getInclination() const override { return i; }
    double getArgumentPericenter() const { return pa; }
    double getRightAscensionOfAscendingNode() const { return raan; }
    double getTrueAnomaly() const { return v; }
    // Overwrites i only; the Cartesian cache is not refreshed.
    void setInclination(double inclination) { i = inclination; }

    // NOTE: unbounded at i = pi.
    double getHx() const override;
    double getHy() const override;
    double getEquinoctialEx() const;
    double getEquinoctialEy() const;
    // pa + raan + anomaly, not normalised.
    double getTrueLongitude() const;
    double getEccentricLongitude() const;
    double getMeanLongitude() const;

    // Eccentric anomaly E (hyperbolic anomaly H when a < 0), following the true anomaly's turns.
    double getEccentricAnomaly() const;
    // E - e*sin(E) (e*sinh(H) - H when a < 0), not normalised.
    double getMeanAnomaly() const;
    double ellipticEccentricToTrue(double E) const;
    double hyperbolicEccentricToTrue(double H) const;
    // Solves E - e*sin(E) = M to machine precision for any M (result on the same turn as M).
    double meanToEllipticEccentric(double M) const;
    // Solves e*sinh(H) - H = M (Halley iterations); throws CorvaneException when they do not
    // converge (M not finite, or beyond about 1e300).
    double meanToHyperbolicEccentric(double M) const;
    // E - e*sin(E) without cancellation for small E and e near 1.
    double EMKepl(double E) const;

    // The orbit dt seconds later along the unperturbed motion.
    KeplerianOrbit shiftedBy(double dt) const;
    // Position and velocity dt seconds later, by Lagrange coefficients (acceleration zero).
    CartesianCoordinates PropageKepLagr(double dt) const;
    // Same, written into position and velocity.
    void shiftedBy(double dt, Vector3dExt& position, Vector3dExt& velocity) const;

    void computeCartesianCoordinates() const override;

protected:
    double a;
    double e;
    double i;
    double pa;
    double raan;
    double v;
};

}  // namespace lowthrust
