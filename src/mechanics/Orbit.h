#pragma once
// Two-body orbit in a frame at a date, with a Cartesian cache filled from its elements.
// Unit-agnostic: lengths, velocities and mu only have to be consistent (the system uses SI).
// Time offsets are in seconds, dates in days, angles in radians.
#include <cmath>
#include <initializer_list>
#include <memory>

#include "primitives/CartesianCoordinates.h"
#include "primitives/GenericDate.h"

namespace lowthrust {

class Frame;

enum OrbitType {
    EQUINOCTIAL_ORBIT = 301,
    KEPLERIAN_ORBIT = 302,
};

// Kind of the sixth element given to an orbit constructor.
enum PositionAngle {
    MEAN_ANOMALY = 100,
    ECCENTRIC_ANOMALY = 101,  // hyperbolic anomaly H when a < 0
    TRUE_ANOMALY = 102,
    MEAN_LONGITUDE = 103,
    ECCENTRIC_LONGITUDE = 104,
    TRUE_LONGITUDE = 105,
};

class Orbit {
public:
    Orbit(const Frame* frame, const GenericDate& date, double mu, OrbitType type);
    // The cache starts as a copy of pv (position, velocity and acceleration).
    Orbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu, OrbitType type);
    Orbit(const Orbit& other);
    Orbit& operator=(const Orbit& other);
    virtual ~Orbit();

    virtual double getSma() const = 0;
    virtual double getEccentricity() const = 0;
    virtual double getInclination() const = 0;
    virtual double getHx() const = 0;
    virtual double getHy() const = 0;
    // Fills or refreshes the Cartesian cache from the elements (its acceleration is kept).
    virtual void computeCartesianCoordinates() const = 0;

    // Replaces the cache's position and velocity (or creates the cache from pv), then frame,
    // date and mu. The elements are not touched here.
    void setOrbit(const CartesianCoordinates& pv, const Frame* frame, const GenericDate& date, double mu);

    // Copy of the Cartesian coordinates, computed on first use.
    CartesianCoordinates getCartesianCoordinates() const;
    // The coordinates expressed in target (the orbit's own when target is its frame); throws
    // CorvaneException when either frame is missing.
    CartesianCoordinates getCartesianCoordinates(const Frame* target) const;

    // sqrt(mu/|a|)/|a| [rad/s].
    double getKepMeanMotion() const;
    // 2*pi*a*sqrt(a/mu) [s]; 1e20 for a hyperbolic orbit.
    double getKepPeriod() const;

    // Eccentric anomaly of mean anomaly M by plain Newton iterations, for elliptic e; when they
    // do not converge, the result of solveEllipticKepler.
    static double Mean2EccentricAnomaly(double M, double e);
    // Solves E - e*sin(E) = M to machine precision for 0 <= e < 1 and any M (the result is on
    // the same turn as M): Odell-Gooding starter, then two Halley-then-Newton rounds.
    static double solveEllipticKepler(double M, double e);
    // E - e*sin(E) without cancellation for small E and e near 1.
    static double eMinusESinE(double E, double e);

    const Frame* getFrame() const { return frame; }
    const GenericDate& getDate() const { return date; }
    double getMu() const { return mu; }
    OrbitType getType() const { return type; }

protected:
    // True when every value is a finite number: elements are checked once at construction.
    static bool allFinite(std::initializer_list<double> values) {
        for (double x : values) {
            if (!std::isfinite(x)) return false;
        }
        return true;
    }

    // Stores new position and velocity in the cache, creating it if needed.
    void storeCartesian(const Vector3dExt& position, const Vector3dExt& velocity) const;

    const Frame* frame;  // never owned; may be null
    GenericDate date;
    double mu;
    OrbitType type;
    mutable std::unique_ptr<CartesianCoordinates> pv;  // null until first computed
};

}  // namespace lowthrust
