/*
 * Builds and maintains the four representations of one orbit held by a State. Each constructor
 * fills one set from its input, then derives the rest in a fixed order. updateKepler turns the
 * equinoctial set into Keplerian elements, while updateEqui and updateCartesian both rebuild a
 * KeplerianOrbit from the Keplerian set using its mean anomaly. The Cartesian converting
 * constructor goes the other way, through an EquinoctialOrbit in EME2000. PropagateToDate rebuilds
 * every set from a shifted EquinoctialOrbit, while the setters patch individual entries and leave
 * position, velocity and anomaly untouched.
 */
#include "mechanics/State.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/Constants.h"
#include "core/CorvaneException.h"
#include "core/LtException.h"
#include "frames/FramesFactory.h"
#include "mechanics/EquinoctialOrbit.h"
#include "mechanics/KeplerianOrbit.h"
#include "primitives/CartesianCoordinates.h"
#include "primitives/GenericDate.h"

namespace lowthrust {

namespace {

using constants::kSecondsPerDay;

// The orbits built here only convert elements; their date is a day count of 0.
const GenericDate kDateZero(0.0, Dastrel::MJD2000);

// Mean anomaly of an orbit of eccentricity e at true anomaly v, continuous in v (not reduced).
// Ellipse: through the eccentric anomaly E = v - 2*atan(beta*sin v/(1 + beta*cos v)); hyperbola
// (e > 1): through H = asinh(sqrt(e^2 - 1)*sin v/(1 + e*cos v)). A parabola keeps v.
double meanAnomalyFromTrue(double e, double v) {
    // For example, e = 0 gives beta = 0, so E = v and M = v.
    if (e < 1.0) {
        // (1 - e)(1 + e) stands in for 1 - e^2 to keep precision near e = 1. The atan form carries
        // E across turns together with v instead of wrapping it.
        const double beta = e / (1.0 + std::sqrt((1.0 - e) * (1.0 + e)));
        const double E = v - 2.0 * std::atan(beta * std::sin(v) / (1.0 + beta * std::cos(v)));
        return E - e * std::sin(E);
    }
    if (e > 1.0) {
        // Needs 1 + e*cos(v) > 0, which is the range of v that a hyperbola can reach.
        const double H = std::asinh(std::sqrt(e * e - 1.0) * std::sin(v) / (1.0 + e * std::cos(v)));
        return e * std::sinh(H) - H;
    }
    return v;
}

// Overload on Eigen vectors that lets updateCartesian reject NaN or infinite results.
bool allFinite(const Eigen::Vector3d& p, const Eigen::Vector3d& v) { return p.allFinite() && v.allFinite(); }

}  // namespace

// frame stays null and type stays D_EQUINOCTIAL even though every set is filled. updateKepler must
// run before updateCartesian, which reads keplerian.
State::State(const double* values, double newMass, double mu) : type(D_EQUINOCTIAL), mass(newMass) {
    setFromEquinoctial(values);
    updateKepler(mu);
    updateCartesian(mu);
}

// mass is not set here and keeps its default of 0. updateEqui and updateCartesian both read only
// keplerian, so their order does not matter.
State::State(double a, double e, double i, double aop, double raan, double M, const Frame* newFrame, double mu)
    : frame(newFrame), type(kAllRepresentations), keplerian{a, e, i, aop, raan, M} {
    updateEqui(mu);
    updateCartesian(mu);
}

// type keeps the given value instead of becoming 63.
State::State(DYNAMICALMODEL_TYPE newType, const double* values, double newMass, double mu)
    : type(newType), mass(newMass) {
    if (newType == D_EQUINOCTIAL) {
        setFromEquinoctial(values);
        updateKepler(mu);
    } else if (newType == D_KEPLERIAN) {
        // values must hold at least six doubles.
        for (int k = 0; k < 6; ++k) keplerian[k] = values[k];
        updateEqui(mu);
    } else {
        // Only element sets can be given as six plain values here.
        char message[128];
        std::snprintf(message, sizeof message, "State: dynamical model type %d cannot be built from six elements.",
                      static_cast<int>(newType));
        // D_CARTESIAN and combined flags end here; Cartesian input needs the Vector6 overload.
        throw LtException::reported(message);
    }
    updateCartesian(mu);
}

// type is already 63 before any conversion, so 63 is the value printed in the error context.
State::State(DYNAMICALMODEL_TYPE inputType, const Vector6& x, double newMass, double mu) : type(kAllRepresentations) {
    if (inputType == D_CARTESIAN) {
        position = x.head<3>();
        velocity = x.tail<3>();
        try {
            const CartesianCoordinates pv{Vector3dExt(position), Vector3dExt(velocity)};
            // EME2000 and date zero serve only the conversion; the State's own frame stays null.
            const EquinoctialOrbit orbit(pv, FramesFactory::EME2000, kDateZero, mu);
            const double a = orbit.getSma();
            const double ex = orbit.getEquinoctialEx();
            const double ey = orbit.getEquinoctialEy();
            const double hx = orbit.getHx();
            const double hy = orbit.getHy();
            const double lv = orbit.getTrueLongitude();
            equinoctial = {a, ex, ey, hx, hy, lv};
            // p = a(1 - ex^2 - ey^2), the relation that the equinoctial branch below inverts.
            modifiedEquinoctial = {a * (1.0 - ex * ex - ey * ey), ex, ey, hx, hy, lv};
            keplerian = {a,
                         orbit.getEccentricity(),
                         orbit.getInclination(),
                         orbit.getArgumentPericenter(),
                         orbit.getRightAscensionOfAscendingNode(),
                         orbit.getMeanAnomaly()};
        } catch (const std::exception& e) {
            // The buffer is sized to the exception's length limit, so snprintf truncates the
            // context there.
            char context[CorvaneException::kMaxLength + 1];
            std::snprintf(context, sizeof context,
                          "In State() (type=%d), while computing Equinoctial and Keplerian "
                          "coordinates, with |r|=[%f %f %f], |v|=[%f %f %f], mu=%f",
                          static_cast<int>(type), x[0], x[1], x[2], x[3], x[4], x[5], mu);
            // Any std::exception from the conversion, CorvaneException included, is rethrown as
            // LtException with this context.
            throw LtException::reported(context, describe(e));
        }
    } else if (inputType == D_EQUINOCTIAL) {
        for (int k = 0; k < 6; ++k) modifiedEquinoctial[k] = x[k];
        const double ex = x[1];
        const double ey = x[2];
        // For example, p = 6.8e6, ex = 0.1 and ey = 0 give a = 6.8e6/0.99 ≈ 6.869e6.
        equinoctial = {x[0] / (1.0 - ex * ex - ey * ey), ex, ey, x[3], x[4], x[5]};
        // An exception from either update leaves the object partly filled and is rethrown with
        // context.
        try {
            updateKepler(mu);
            updateCartesian(mu);
        } catch (const std::exception& e) {
            throw LtException::reported("In State() while computing Keplerian coordinates", describe(e));
        }
    } else {
        const char* message = "State: Unknown dynamical model type for conversion.";
        throw LtException::reported(message);
    }
    // mass is set only after every conversion has succeeded.
    this->mass = newMass;
}

void State::setFromEquinoctial(const double* values) {
    for (int k = 0; k < 6; ++k) equinoctial[k] = values[k];
    const double ex = values[1];
    const double ey = values[2];
    modifiedEquinoctial = {values[0] * (1.0 - ex * ex - ey * ey), ex, ey, values[3], values[4], values[5]};
}

void State::updateKepler(double /*mu*/) {
    const double a = equinoctial[0];
    const double ex = equinoctial[1];
    const double ey = equinoctial[2];
    const double hx = equinoctial[3];
    const double hy = equinoctial[4];
    const double L = equinoctial[5];
    // e = |(ex, ey)|, and raan comes from h = tan(i/2)(cos raan, sin raan). aop is the longitude
    // of pericenter minus raan. For example, hx = hy = 0 gives i = 0 and raan = 0, so aop takes
    // the whole longitude of pericenter.
    const double e = std::sqrt(ex * ex + ey * ey);
    const double raan = std::atan2(hy, hx);
    const double aop = std::atan2(ey, ex) - raan;
    // L - aop - raan is the true anomaly; the Keplerian set holds the mean anomaly, which is what
    // updateEqui and updateCartesian read back.
    keplerian = {a,   e,    2.0 * std::atan(std::sqrt(hx * hx + hy * hy)),
                 aop, raan, meanAnomalyFromTrue(e, L - aop - raan)};
}

void State::updateEqui(double mu) {
    const auto& k = keplerian;
    // Throws CorvaneException from the KeplerianOrbit constructor for elements that describe no
    // conic.
    const KeplerianOrbit orbit(k[0], k[1], k[2], k[3], k[4], k[5], MEAN_ANOMALY, frame, kDateZero, mu);
    const double a = k[0];
    const double e = k[1];
    const double ex = orbit.getEquinoctialEx();
    const double ey = orbit.getEquinoctialEy();
    const double hx = orbit.getHx();
    const double hy = orbit.getHy();
    const double L = orbit.getTrueLongitude();
    equinoctial = {a, ex, ey, hx, hy, L};
    // (1 - e^2)a equals a(1 - ex^2 - ey^2) because e^2 = ex^2 + ey^2.
    modifiedEquinoctial = {(1.0 - e * e) * a, ex, ey, hx, hy, L};
}

void State::updateCartesian(double mu) {
    const auto& k = keplerian;
    const KeplerianOrbit orbit(k[0], k[1], k[2], k[3], k[4], k[5], MEAN_ANOMALY, frame, kDateZero, mu);
    // The orbit's own Cartesian coordinates at its date: the same point as a zero-length Lagrange
    // propagation, without a second Kepler solve, and valid for hyperbolic orbits as well.
    const CartesianCoordinates pv = orbit.getCartesianCoordinates();
    const Eigen::Vector3d p = pv.getPosition();
    const Eigen::Vector3d v = pv.getVelocity();
    // The check runs before assignment, so a failure leaves position and velocity as they were.
    if (!allFinite(p, v)) {
        throw CorvaneException("State: the elements give no finite position and velocity (sma=%g, ecc=%g, mu=%g)", k[0],
                               k[1], mu);
    }
    position = p;
    velocity = v;
}

void State::PropagateToDate(double date, double mu) {
    // epoch and date are in days; for example, half a day ahead gives dt = 0.5*kSecondsPerDay
    // seconds.
    const double dt = (date - epoch) * kSecondsPerDay;
    const auto& m = modifiedEquinoctial;
    // a is recovered from p, and the sixth entry is read as the true longitude.
    const double a0 = m[0] / (1.0 - m[1] * m[1] - m[2] * m[2]);
    const EquinoctialOrbit start(a0, m[1], m[2], m[3], m[4], m[5], TRUE_LONGITUDE, frame, kDateZero, mu);
    const EquinoctialOrbit shifted = start.shiftedBy(dt);
    const double a = shifted.getSma();
    const double ex = shifted.getEquinoctialEx();
    const double ey = shifted.getEquinoctialEy();
    const double hx = shifted.getHx();
    const double hy = shifted.getHy();
    const double lv = shifted.getTrueLongitude();
    const double e = shifted.getEccentricity();
    // Every set comes from the same shifted orbit, which keeps the two equinoctial sets
    // consistent.
    modifiedEquinoctial = {a * (1.0 - e * e), ex, ey, hx, hy, lv};
    equinoctial = {a, ex, ey, hx, hy, lv};
    keplerian = {a,
                 e,
                 shifted.getInclination(),
                 shifted.getArgumentPericenter(),
                 shifted.getRightAscensionOfAscendingNode(),
                 shifted.getMeanAnomaly()};
    const CartesianCoordinates pv = shifted.getCartesianCoordinates();
    position = pv.getPosition();
    velocity = pv.getVelocity();
}

// Angles and eccentricities are dimensionless and left alone. mu is not stored, so later calls
// must pass it in the scaled units, mu/(lengthUnit*velocityUnit^2).
void State::scale(double lengthUnit, double velocityUnit) {
    position /= lengthUnit;
    velocity /= velocityUnit;
    modifiedEquinoctial[0] /= lengthUnit;
    equinoctial[0] /= lengthUnit;
    keplerian[0] /= lengthUnit;
}

void State::setSma(double a) {
    equinoctial[0] = a;
    keplerian[0] = a;
    // For example, a = 7e6 and a stored e = 0.1 give p = 6.93e6.
    const double e = keplerian[1];
    modifiedEquinoctial[0] = (1.0 - e * e) * a;
}

void State::refreshEccentricityVector() {
    const double e = keplerian[1];
    const double angle = keplerian[3] + keplerian[4];
    // ex and ey point e along the longitude of pericenter aop + raan. For example, e = 0.1 and aop
    // + raan = pi/2 give ex ≈ 0 and ey = 0.1.
    const double ex = e * std::cos(angle);
    const double ey = e * std::sin(angle);
    equinoctial[1] = modifiedEquinoctial[1] = ex;
    equinoctial[2] = modifiedEquinoctial[2] = ey;
}

void State::refreshInclinationVector() {
    // tan(i/2) grows without bound as i approaches pi.
    const double t = std::tan(0.5 * keplerian[2]);
    const double raan = keplerian[4];
    equinoctial[3] = modifiedEquinoctial[3] = std::cos(raan) * t;
    equinoctial[4] = modifiedEquinoctial[4] = std::sin(raan) * t;
}

void State::setEccentricity(double e) {
    keplerian[1] = e;
    refreshEccentricityVector();
    // p is refreshed because it depends on e.
    modifiedEquinoctial[0] = (1.0 - e * e) * keplerian[0];
}

void State::setInclination(double i) {
    keplerian[2] = i;
    refreshInclinationVector();
}

void State::setArgumentOfPericenter(double aop) {
    keplerian[3] = aop;
    refreshEccentricityVector();
}

void State::setRightAscensionOfAscendingNode(double raan) {
    keplerian[4] = raan;
    // raan enters both the longitude of pericenter and the node direction, so both vectors are
    // rebuilt.
    refreshEccentricityVector();
    refreshInclinationVector();
}

}  // namespace lowthrust
