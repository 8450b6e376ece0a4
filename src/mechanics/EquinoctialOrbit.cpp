/*
 * Converts between equinoctial elements and Cartesian position and velocity for elliptic orbits.
 * Both constructors check their input, store the elements and then fill the Cartesian cache
 * through a non-virtual call to computeCartesianCoordinates. setOrbit derives every element in
 * locals and assigns them only after all checks pass, so a rejected state leaves the object as it
 * was. The longitude helpers link true, eccentric and mean longitude: meanToEccentric solves the
 * equinoctial Kepler equation by Halley iterations, and shiftedBy advances the mean longitude by
 * getKepMeanMotion() * dt and rebuilds the orbit.
 */
#include "mechanics/EquinoctialOrbit.h"

#include <cmath>

#include "core/Constants.h"
#include "core/CorvaneException.h"

namespace lowthrust {

namespace {
// Halley stops once a correction of S, in radians, is at most this.
constexpr double kEccentricTolerance = 1e-13;
constexpr int kEccentricMaxIterations = 49;
}  // namespace

EquinoctialOrbit::EquinoctialOrbit(double newA, double newEx, double newEy, double newHx, double newHy, double l,
                                   PositionAngle newType, const Frame* newFrame, const GenericDate& newDate,
                                   double newMu)
    : Orbit(newFrame, newDate, newMu, EQUINOCTIAL_ORBIT), a(newA), ex(newEx), ey(newEy), hx(newHx), hy(newHy), lv(0.0) {
    // The eccentricity vector must lie strictly inside the unit circle, so e = 1 is rejected too:
    // ex = 0.6, ey = 0.8 gives 1.0 and throws. A NaN component passes this test and is caught by
    // the finiteness check below.
    if (newEx * newEx + newEy * newEy >= 1.0) {
        throw CorvaneException(
            "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\nOE: sma=%f, ex=%f, ey=%f, "
            "hx=%f, hy=%f\n",
            newA, newEx, newEy, newHx, newHy);
    }
    // Elements for which the formulas below would only produce NaN or infinities.
    if (!allFinite({newA, newEx, newEy, newHx, newHy, l, newMu}) || !(newA > 0.0) || !(newMu > 0.0)) {
        throw CorvaneException(
            "*** ERROR: EquinoctialOrbit : invalid elements, sma and mu should be > 0 and all "
            "values finite!\nOE: sma=%g, ex=%g, ey=%g, hx=%g, hy=%g, l=%g, mu=%g\n",
            newA, newEx, newEy, newHx, newHy, l, newMu);
    }
    // The conversion helpers read only ex and ey, which the initialiser list has already set, so
    // they can run before lv is known.
    switch (newType) {
        // Mean longitude goes through the eccentric longitude first, and that step throws if
        // Halley does not converge.
        case MEAN_LONGITUDE: lv = eccentricToTrue(meanToEccentric(l)); break;
        case ECCENTRIC_LONGITUDE: lv = eccentricToTrue(l); break;
        case TRUE_LONGITUDE: lv = l; break;
        default:
            throw CorvaneException(
                "EquinoctialOrbit::EquinoctialOrbit  PositionAngle type not supported! Must be one "
                "of {MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}\n");
    }
    EquinoctialOrbit::computeCartesianCoordinates();  // no virtual dispatch while constructing
}

// The base keeps the given pv, so setOrbit is called with alreadyStored true and only derives the
// elements.
EquinoctialOrbit::EquinoctialOrbit(const CartesianCoordinates& newPv, const Frame* newFrame, const GenericDate& newDate,
                                   double newMu)
    : Orbit(newPv, newFrame, newDate, newMu, EQUINOCTIAL_ORBIT), a(0.0), ex(0.0), ey(0.0), hx(0.0), hy(0.0), lv(0.0) {
    setOrbit(newPv, newFrame, newDate, newMu, true);
}

EquinoctialOrbit::EquinoctialOrbit(const EquinoctialOrbit& other)
    : Orbit(other.frame, other.date, other.mu, other.type),
      a(other.getSma()),
      ex(other.ex),
      ey(other.ey),
      hx(other.getHx()),
      hy(other.getHy()),
      lv(other.lv) {}

void EquinoctialOrbit::setOrbit(const CartesianCoordinates& coordinates, const Frame* newFrame,
                                const GenericDate& newDate, double newMu, bool alreadyStored) {
    const Vector3dExt& p = coordinates.position;
    const Vector3dExt& vel = coordinates.velocity;
    const double r = p.norm();
    // r*V^2/mu is 1 on a circle and below 2 on every ellipse; it fixes a through vis-viva below.
    const double rV2OnMu = r * vel.squaredNorm() / newMu;
    // r*V^2/mu = 2 is the parabola, with an infinite semi-major axis: rejected with the
    // hyperbolas. Everything is checked before anything is stored.
    if (rV2OnMu >= 2.0) {
        throw CorvaneException("*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n");
    }
    // Angular momentum; its unit vector gives the inclination vector.
    Vector3dExt w = p.cross(vel);
    const double w2 = w.squaredNorm();
    if (!allFinite({p.x(), p.y(), p.z(), vel.x(), vel.y(), vel.z(), newMu}) || !(newMu > 0.0) || r == 0.0 ||
        w2 == 0.0) {
        throw CorvaneException(
            "*** ERROR: EquinoctialOrbit : degenerate coordinates, position and velocity should be "
            "finite and not collinear, mu > 0!\n|r|=%g, |r x v|=%g, mu=%g\n",
            r, std::sqrt(w2), newMu);
    }
    w /= std::sqrt(w2);
    // w.z = -1 means angular momentum along -Z, where d would divide by zero.
    if (1.0 + w.z() == 0.0) {
        throw CorvaneException(
            "*** ERROR: EquinoctialOrbit : retrograde equatorial orbit (i = 180 deg) not handled!\n");
    }
    // Elements are worked out in locals and stored only once all checks have passed.
    const double d = 1.0 / (1.0 + w.z());
    // With w = (sin i sin raan, -sin i cos raan, cos i), -d*w.y = sin i cos raan / (1 + cos i) =
    // tan(i/2) cos raan, and d*w.x likewise gives tan(i/2) sin raan.
    const double newHx = -d * w.y();
    const double newHy = d * w.x();

    // Cosine and sine of the true longitude, from the position and w, divided by r; their atan2
    // becomes lv below.
    const double cLv = (p.x() - d * p.z() * w.x()) / r;
    const double sLv = (p.y() - d * p.z() * w.y()) / r;

    // Vis-viva: rV2OnMu = 1.5 gives a = 2r. The value is positive because rV2OnMu < 2 was checked.
    const double newA = r / (2.0 - rV2OnMu);

    // e*sin(E) = r.v / sqrt(mu*a) and e*cos(E) = rV^2/mu - 1, so e2 is e squared.
    const double eSE = p.dot(vel) / std::sqrt(newMu * newA);
    const double eCE = rV2OnMu - 1.0;
    const double e2 = eCE * eCE + eSE * eSE;
    // Written negated so that a NaN e2 is rejected too.
    if (!(e2 < 1.0)) {
        // Nearly rectilinear motion, where rounding has pushed e to 1.
        throw CorvaneException(
            "*** ERROR: EquinoctialOrbit : degenerate coordinates, position and velocity should be "
            "finite and not collinear, mu > 0!\n|r|=%g, |r x v|=%g, mu=%g\n",
            r, std::sqrt(w2), newMu);
    }
    // f and g are built from e*cos(E), e*sin(E) and e2; below they are rotated by the true
    // longitude and scaled by a/r to give ex and ey.
    const double f = eCE - e2;
    const double g = std::sqrt(1.0 - e2) * eSE;

    // Called from the Cartesian constructor, the base already holds these values.
    if (!alreadyStored) {
        Orbit::setOrbit(coordinates, newFrame, newDate, newMu);
    }
    a = newA;
    ex = newA * (f * cLv + g * sLv) / r;
    ey = newA * (f * sLv - g * cLv) / r;
    hx = newHx;
    hy = newHy;
    // atan2 puts lv in (-pi, pi].
    lv = std::atan2(sLv, cLv);

    EquinoctialOrbit::computeCartesianCoordinates();
}

double EquinoctialOrbit::getEccentricity() const { return std::sqrt(ex * ex + ey * ey); }
// The inverse of |h| = tan(i/2): |h| = 1 gives pi/2.
double EquinoctialOrbit::getInclination() const { return 2.0 * std::atan(std::sqrt(hx * hx + hy * hy)); }
double EquinoctialOrbit::getRightAscensionOfAscendingNode() const { return std::atan2(hy, hx); }
// Not reduced: the difference of two atan2 values lies in (-2pi, 2pi).
double EquinoctialOrbit::getArgumentPericenter() const { return std::atan2(ey, ex) - std::atan2(hy, hx); }

// Adds to lv a correction of 2*atan(...), which lies inside (-pi, pi), so lE stays on the same
// turn as lv; at e = 0 the correction is 0 and lE = lv.
double EquinoctialOrbit::getEccentricLongitude() const {
    const double epsilon = std::sqrt(1.0 - ex * ex - ey * ey);
    const double cLv = std::cos(lv), sLv = std::sin(lv);
    return lv + 2.0 * std::atan((ey * cLv - ex * sLv) / (1.0 + epsilon + ex * cLv + ey * sLv));
}

// The counterpart of getEccentricLongitude for a given lE, with atan2 in place of atan; with ex =
// ey = 0 it returns lE.
double EquinoctialOrbit::eccentricToTrue(double lE) const {
    const double epsilon = std::sqrt(1.0 - ex * ex - ey * ey);
    const double cLE = std::cos(lE), sLE = std::sin(lE);
    return lE + 2.0 * std::atan2(ex * sLE - ey * cLE, 1.0 + epsilon - ex * cLE - ey * sLE);
}

// At e = 0 the mean, eccentric and true longitudes coincide.
double EquinoctialOrbit::getMeanLongitude() const {
    const double lE = getEccentricLongitude();
    return lE - ex * std::sin(lE) + ey * std::cos(lE);
}

double EquinoctialOrbit::meanToEccentric(double lM) const {
    // Halley iterations on S = lE - lM, for which S - (ex*sin(lE) - ey*cos(lE)) = 0.
    double S = 0.0;
    // Starts from lE = lM, i.e. S = 0. On a circular orbit f2 = f0 = 0, so the first shift is 0
    // and the loop leaves at once.
    double lE = lM;
    double shift = 0.0;
    for (int k = 0; k < kEccentricMaxIterations; ++k) {
        const double f2 = ex * std::sin(lE) - ey * std::cos(lE);
        const double f1 = 1.0 - ex * std::cos(lE) - ey * std::sin(lE);
        const double f0 = S - f2;
        const double f12 = 2.0 * f1;
        // f1 and f2 are the first and second derivatives of the residual f0 with respect to S, so
        // this is Halley's step 2*F*F' / (2*F'^2 - F*F'').
        shift = f0 * f12 / (f1 * f12 - f0 * f2);
        S -= shift;
        lE = lM + S;
        // Also leaves on NaN (a non-finite longitude), which is then reported below.
        if (!(std::fabs(shift) > kEccentricTolerance)) {
            break;
        }
    }
    // Reached after 49 iterations without convergence, or on NaN; written negated so that both
    // throw.
    if (!(std::fabs(shift) <= kEccentricTolerance)) {
        throw CorvaneException("meanToEccentric error!");
    }
    return lE;
}

double EquinoctialOrbit::getTrueAnomaly() const {
    return lv - getRightAscensionOfAscendingNode() - getArgumentPericenter();
}

double EquinoctialOrbit::getEccentricAnomaly() const {
    return getEccentricLongitude() - getRightAscensionOfAscendingNode() - getArgumentPericenter();
}

double EquinoctialOrbit::getMeanAnomaly() const {
    const double x = getMeanLongitude() - getRightAscensionOfAscendingNode() - getArgumentPericenter();
    // x - 2pi*floor((x + pi)/2pi) maps into [-pi, pi): x = 4 gives floor(1.137) = 1, so the result
    // is 4 - 6.283 = -2.283.
    return x - constants::kTwoPi * std::floor((x + constants::kPi) / constants::kTwoPi);
}

EquinoctialOrbit EquinoctialOrbit::shiftedBy(double dt) const {
    // Goes through the element constructor, so the new longitude passes meanToEccentric and all
    // the validity checks again.
    return EquinoctialOrbit(a, ex, ey, hx, hy, getMeanLongitude() + getKepMeanMotion() * dt, MEAN_LONGITUDE, frame,
                            date.addOffset(dt), mu);
}

// Builds the equinoctial axes u and v from hx and hy, then the in-plane position and velocity from
// the eccentric longitude.
void EquinoctialOrbit::computeCartesianCoordinates() const {
    const double lE = getEccentricLongitude();
    const double hx2 = hx * hx, hy2 = hy * hy;
    // factH = 1/(1 + tan^2(i/2)) = cos^2(i/2); at hx = hy = 0, u = (1, 0, 0) and v = (0, 1, 0).
    const double factH = 1.0 / (1.0 + hx2 + hy2);
    const Vector3dExt u((1.0 + hx2 - hy2) * factH, 2.0 * hx * hy * factH, -2.0 * hy * factH);
    const Vector3dExt v(2.0 * hx * hy * factH, (1.0 - hx2 + hy2) * factH, 2.0 * hx * factH);

    const double ex2 = ex * ex, ey2 = ey * ey, exey = ex * ey;
    // beta = 1/(1 + sqrt(1 - e^2)) is 1/2 on a circle, where x = a cos lE and y = a sin lE.
    const double beta = 1.0 / (1.0 + std::sqrt(1.0 - ex2 - ey2));
    const double cLe = std::cos(lE), sLe = std::sin(lE);
    const double exCeyS = ex * cLe + ey * sLe;

    const double x = a * ((1.0 - beta * ey2) * cLe + beta * exey * sLe - ex);
    const double y = a * ((1.0 - beta * ex2) * sLe + beta * exey * cLe - ey);
    // ex*cos(lE) + ey*sin(lE) equals e*cos(E), so the factor is sqrt(mu/a) / (1 - e cos E), which
    // is sqrt(mu/a) at e = 0.
    const double factor = std::sqrt(mu / a) / (1.0 - exCeyS);
    const double xdot = factor * (-sLe + beta * ey * exCeyS);
    const double ydot = factor * (cLe - beta * ex * exCeyS);

    storeCartesian(Vector3dExt(x * u + y * v), Vector3dExt(xdot * u + ydot * v));
}

}  // namespace lowthrust
