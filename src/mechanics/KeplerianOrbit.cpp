/*
 * Converts between Keplerian elements and Cartesian state for elliptic and hyperbolic orbits; most
 * branches choose the hyperbola by a < 0. The element constructor checks its input, turns the
 * given anomaly into the stored true anomaly v and fills the Cartesian cache. setOrbit derives the
 * elements from position and velocity in locals and stores them only after every check. The
 * anomaly helpers convert between true, eccentric or hyperbolic, and mean anomaly, solving the
 * hyperbolic Kepler equation by Halley iterations with a fallback start. PropageKepLagr advances
 * the cached state with Lagrange F and G coefficients; the two shiftedBy overloads either rebuild
 * the orbit at the advanced mean anomaly or return that propagated state.
 */
#include "mechanics/KeplerianOrbit.h"

#include <algorithm>
#include <cmath>

#include "core/CorvaneException.h"

namespace lowthrust {

namespace {
// An absolute step bound in the first hyperbolic solve; the second scales it by max(1, |H|).
constexpr double kHyperbolicTolerance = 1e-12;
constexpr int kHyperbolicMaxIterations = 50;
}  // namespace

KeplerianOrbit::KeplerianOrbit(double newA, double newE, double newI, double newPa, double newRaan, double anomaly,
                               PositionAngle newType, const Frame* newFrame, const GenericDate& newDate, double newMu)
    : Orbit(newFrame, newDate, newMu, KEPLERIAN_ORBIT), a(newA), e(newE), i(newI), pa(newPa), raan(newRaan), v(0.0) {
    // (1 - e)*a < 0 catches an ellipse with a < 0 or a hyperbola with a > 0: e = 1.5 and a = 7000
    // give -3500 and throw. NaN values fall through to the finiteness check.
    if ((1.0 - newE) * newA < 0.0) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=%f, e=%f\n   sma should "
            "be < 0 if e > 1.\n",
            newA, newE);
    }
    // Elements for which the formulas below would only produce NaN or infinities.
    if (!allFinite({newA, newE, newI, newPa, newRaan, anomaly, newMu})) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit NON_FINITE_ELEMENT sma=%g, e=%g, i=%g, pa=%g, raan=%g, "
            "anomaly=%g, mu=%g\n",
            newA, newE, newI, newPa, newRaan, anomaly, newMu);
    }
    if (!(newMu > 0.0)) {
        throw CorvaneException("** ERROR KeplerianOrbit INVALID_MU mu=%g\n   mu should be > 0.\n", newMu);
    }
    if (newE < 0.0) {
        throw CorvaneException("** ERROR KeplerianOrbit NEGATIVE_ECCENTRICITY e=%f\n   e should be >= 0.\n", newE);
    }
    // The parabola and the zero semi-major axis are the cases the sign test above lets through.
    if (newE == 1.0 || newA == 0.0) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit PARABOLIC_OR_ZERO_SMA_NOT_HANDLED sma=%f, e=%f\n   e should "
            "differ from 1 and sma from 0.\n",
            newA, newE);
    }
    // The sign of a picks the conic, and the checks above guarantee that e agrees with it.
    switch (newType) {
        case MEAN_ANOMALY:
            v = newA < 0.0 ? hyperbolicEccentricToTrue(meanToHyperbolicEccentric(anomaly))
                           : ellipticEccentricToTrue(meanToEllipticEccentric(anomaly));
            break;
        case ECCENTRIC_ANOMALY:
            v = newA < 0.0 ? hyperbolicEccentricToTrue(anomaly) : ellipticEccentricToTrue(anomaly);
            break;
        case TRUE_ANOMALY: v = anomaly; break;
        default: throw CorvaneException("Unknown anomaly type\n");
    }
    // Only a hyperbola can fail here, since its true anomaly must stay between the asymptotes, |v|
    // < acos(-1/e): e = 2 gives vMax = 2.094 rad, i.e. 120 deg.
    if (1.0 + newE * std::cos(v) <= 0.0) {
        const double vMax = std::acos(-1.0 / newE);
        throw CorvaneException(
            "**Error KeplerianOrbit ORBIT_ANOMALY_OUT_OF_HYPERBOLIC_RANGE v=%8.3f, ecc=%8.3f but v "
            "should be in [%8g %8g]\n",
            v, newE, -vMax, vMax);
    }
    KeplerianOrbit::computeCartesianCoordinates();  // no virtual dispatch while constructing
}

// The base keeps the given pv, so setOrbit is called with alreadyStored true and only derives the
// elements.
KeplerianOrbit::KeplerianOrbit(const CartesianCoordinates& newPv, const Frame* newFrame, const GenericDate& newDate,
                               double newMu)
    : Orbit(newPv, newFrame, newDate, newMu, KEPLERIAN_ORBIT), a(0.0), e(0.0), i(0.0), pa(0.0), raan(0.0), v(0.0) {
    setOrbit(newPv, newFrame, newDate, newMu, true);
}

void KeplerianOrbit::setOrbit(const CartesianCoordinates& coordinates, const Frame* newFrame,
                              const GenericDate& newDate, double newMu, bool alreadyStored) {
    const Vector3dExt& p = coordinates.position;
    const Vector3dExt& vel = coordinates.velocity;
    // Angular momentum; m2 is zero for a zero or collinear position and velocity.
    const Vector3dExt h = p.cross(vel);
    const double m2 = h.squaredNorm();
    const double r = p.norm();
    const double rV2OnMu = r * vel.squaredNorm() / newMu;
    // Checked before anything is stored, so that a rejected call leaves the orbit as it was.
    if (!allFinite({p.x(), p.y(), p.z(), vel.x(), vel.y(), vel.z(), newMu}) || !(newMu > 0.0) || r == 0.0 ||
        m2 == 0.0) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit DEGENERATE_CARTESIAN_COORDINATES |r|=%g, |r x v|=%g, mu=%g\n"
            "   position and velocity should be finite and not collinear, mu > 0.\n",
            r, std::sqrt(m2), newMu);
    }
    // Only exactly 2, the parabola, is rejected; above 2 a hyperbola is accepted.
    if (rV2OnMu == 2.0) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit PARABOLIC_OR_ZERO_SMA_NOT_HANDLED r*V^2/mu=2\n   the orbit "
            "should be elliptic or hyperbolic.\n");
    }
    // Elements are worked out in locals and stored only once all checks have passed.
    // Node line; along +X when the orbit lies in the equator, where the node is undefined and
    // the whole longitude goes to the argument of pericenter.
    Vector3dExt node = Vector3dExt::PLUS_K.cross(h);
    if (node.x() == 0.0 && node.y() == 0.0) {
        node = Vector3dExt(1.0, 0.0, 0.0);
    }
    // Vis-viva, negative on a hyperbola: rV2OnMu = 3 gives a = -r.
    const double newA = r / (2.0 - rV2OnMu);
    const double muA = newMu * newA;
    // Equals e*cos(E) on an ellipse and e*cosh(H) on a hyperbola, since both are 1 - r/a.
    const double eCE = rV2OnMu - 1.0;
    double newE;
    double eccentricAnomaly;
    if (newA > 0.0) {
        const double eSE = p.dot(vel) / std::sqrt(muA);
        newE = std::sqrt(eSE * eSE + eCE * eCE);
        eccentricAnomaly = std::atan2(eSE, eCE);
    } else {
        // e*sinh(H) = r.v / sqrt(-mu*a).
        const double eSH = p.dot(vel) / std::sqrt(-muA);
        // e^2 = 1 - h^2/(mu*a), above 1 because mu*a < 0.
        newE = std::sqrt(1.0 - m2 / muA);
        // H = atanh(eSH/eCE), written as half the log of (eCE + eSH)/(eCE - eSH).
        eccentricAnomaly = std::log((eCE + eSH) / (eCE - eSH)) / 2.0;
    }
    // Nearly rectilinear motion, where rounding has pushed e to 1.
    if (newA > 0.0 ? !(newE < 1.0) : !(newE > 1.0)) {
        throw CorvaneException(
            "** ERROR KeplerianOrbit DEGENERATE_CARTESIAN_COORDINATES |r|=%g, |r x v|=%g, mu=%g\n"
            "   position and velocity should be finite and not collinear, mu > 0.\n",
            r, std::sqrt(m2), newMu);
    }

    if (!alreadyStored) {
        Orbit::setOrbit(coordinates, newFrame, newDate, newMu);
    }
    a = newA;
    e = newE;
    // The inclination is the angle between h and +Z.
    i = h.angle(Vector3dExt::PLUS_K);
    // Node line K x h; in the equatorial case it was set along +X, which gives raan = 0.
    raan = std::atan2(node.y(), node.x());
    v = a > 0.0 ? ellipticEccentricToTrue(eccentricAnomaly) : hyperbolicEccentricToTrue(eccentricAnomaly);
    // node need not be a unit vector, because px and py both carry the factor |node| and atan2
    // cancels it.
    const double px = p.dot(node);
    const double py = p.dot(h.cross(node)) / std::sqrt(m2);
    // The argument of latitude atan2(py, px) minus v gives pa, with no reduction to a range.
    pa = std::atan2(py, px) - v;

    KeplerianOrbit::computeCartesianCoordinates();
}

double KeplerianOrbit::getHx() const { return std::cos(raan) * std::tan(i / 2.0); }
double KeplerianOrbit::getHy() const { return std::sin(raan) * std::tan(i / 2.0); }
double KeplerianOrbit::getEquinoctialEx() const { return e * std::cos(pa + raan); }
double KeplerianOrbit::getEquinoctialEy() const { return e * std::sin(pa + raan); }
// A sum of angles, not reduced.
double KeplerianOrbit::getTrueLongitude() const { return pa + raan + v; }
double KeplerianOrbit::getEccentricLongitude() const { return getEccentricAnomaly() + pa + raan; }
double KeplerianOrbit::getMeanLongitude() const { return getMeanAnomaly() + pa + raan; }

// Hyperbola: sinh(H) = sqrt(e^2 - 1) sin(v) / (1 + e cos v). Ellipse: E = v - 2*atan(...), which
// keeps E on the same turn as v and equals v at e = 0.
double KeplerianOrbit::getEccentricAnomaly() const {
    if (a < 0.0) {
        const double sinhH = std::sqrt(e * e - 1.0) * std::sin(v) / (1.0 + e * std::cos(v));
        return std::asinh(sinhH);
    }
    const double beta = e / (1.0 + std::sqrt((1.0 - e) * (1.0 + e)));
    return v - 2.0 * std::atan(beta * std::sin(v) / (1.0 + beta * std::cos(v)));
}

// Kepler's equation: M = E - e sin E on an ellipse and M = e sinh H - H on a hyperbola.
double KeplerianOrbit::getMeanAnomaly() const {
    const double E = getEccentricAnomaly();
    if (a < 0.0) {
        return e * std::sinh(E) - E;
    }
    return E - e * std::sin(E);
}

// The counterpart of the elliptic branch of getEccentricAnomaly, with the same beta and the sign
// flipped in the denominator.
double KeplerianOrbit::ellipticEccentricToTrue(double E) const {
    const double beta = e / (1.0 + std::sqrt((1.0 - e) * (1.0 + e)));
    return E + 2.0 * std::atan(beta * std::sin(E) / (1.0 - beta * std::cos(E)));
}

// tan(v/2) = sqrt((e+1)/(e-1)) * tanh(H/2); since |tanh| < 1, |v| stays below the asymptote angle.
double KeplerianOrbit::hyperbolicEccentricToTrue(double H) const {
    return 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(H / 2.0));
}

double KeplerianOrbit::meanToEllipticEccentric(double M) const { return solveEllipticKepler(M, e); }

double KeplerianOrbit::EMKepl(double E) const { return eMinusESinE(E, e); }

double KeplerianOrbit::meanToHyperbolicEccentric(double M) const {
    // Halley iterations on S = H + M, for which e*sinh(H) - S = 0, from H = -M.
    double H = -M;
    double S = 0.0;
    // With F(S) = e*sinh(S - M) - S, f0 = F, f1 = F' and f2 = F'', so the step is Halley's.
    for (int k = 0; k < kHyperbolicMaxIterations; ++k) {
        const double f2 = e * std::sinh(H);
        const double f1 = e * std::cosh(H) - 1.0;
        const double f0 = f2 - S;
        const double f12 = 2.0 * f1;
        const double shift = f0 * f12 / (f1 * f12 - f0 * f2);
        S -= shift;
        H = S - M;
        if (std::fabs(shift) <= kHyperbolicTolerance) {
            return H;
        }
        if (std::isnan(shift)) {
            break;  // sinh overflowed far from the root
        }
    }
    // That start has the wrong sign: for e near 1 or |M| beyond a few tens it needs more than
    // the 50 steps, and for |M| beyond about 1e3 the absolute step bound on S is below the
    // resolution of S. Retry on H itself from asinh(M/e), which lies between 0 and the root,
    // with the bound relative to |H|.
    H = std::asinh(M / e);
    // The residual is now e*sinh(H) - H - M, taken directly in H, with the same Halley step.
    for (int k = 0; k < kHyperbolicMaxIterations; ++k) {
        const double f2 = e * std::sinh(H);
        const double f1 = e * std::cosh(H) - 1.0;
        const double f0 = f2 - H - M;
        const double f12 = 2.0 * f1;
        const double shift = f0 * f12 / (f1 * f12 - f0 * f2);
        H -= shift;
        // A relative bound: for |H| = 10, a correction up to 1e-11 is accepted.
        if (std::fabs(shift) <= kHyperbolicTolerance * std::max(1.0, std::fabs(H))) {
            return H;
        }
        if (std::isnan(shift)) {
            break;
        }
    }
    throw CorvaneException("meanToHyperbolicEccentric error!");
}

KeplerianOrbit KeplerianOrbit::shiftedBy(double dt) const {
    return KeplerianOrbit(a, e, i, pa, raan, getMeanAnomaly() + getKepMeanMotion() * dt, MEAN_ANOMALY, frame,
                          date.addOffset(dt), mu);
}

// New position = F*r0 + G*v0 and new velocity = Fdot*r0 + Gdot*v0, with coefficients taken from
// the change of eccentric or hyperbolic anomaly over dt.
CartesianCoordinates KeplerianOrbit::PropageKepLagr(double dt) const {
    // Fills the Cartesian cache first when it is empty.
    if (!pv) {
        computeCartesianCoordinates();
    }
    const Vector3dExt p = pv->position;
    const Vector3dExt vel = pv->velocity;
    const double r0 = p.norm();
    const double sqrtMu = std::sqrt(mu);
    // sigma0 = r0.v0 / sqrt(mu).
    const double sigma0 = p.dot(vel) / sqrtMu;
    const double n = getKepMeanMotion();
    const double M1 = getMeanAnomaly() + n * dt;

    // At dt = 0 the anomaly change is 0, so F = 1, G = 0, Fdot = 0 and Gdot = 1, which returns the
    // cached state.
    double F, G, Fdot, Gdot;
    if (getEccentricity() < 1.0) {
        const double dE = Mean2EccentricAnomaly(M1, e) - getEccentricAnomaly();
        const double c = std::cos(dE), s = std::sin(dE);
        const double r = a + (r0 - a) * c + std::sqrt(a) * sigma0 * s;
        F = 1.0 - (a / r0) * (1.0 - c);
        G = (a * sigma0 / sqrtMu) * (1.0 - c) + r0 * std::sqrt(a / mu) * s;
        Fdot = -std::sqrt(mu * a) / (r0 * r) * s;
        Gdot = 1.0 - (a / r) * (1.0 - c);
    } else {
        // Hyperbola: the same coefficients with the hyperbolic anomaly (a < 0).
        const double dH = meanToHyperbolicEccentric(M1) - getEccentricAnomaly();
        const double c = std::cosh(dH), s = std::sinh(dH);
        // The same form with cosh and sinh, using sqrt(-a) because a < 0.
        const double r = a + (r0 - a) * c + std::sqrt(-a) * sigma0 * s;
        F = 1.0 - (a / r0) * (1.0 - c);
        G = (a * sigma0 / sqrtMu) * (1.0 - c) + r0 * std::sqrt(-a / mu) * s;
        Fdot = -std::sqrt(-mu * a) / (r0 * r) * s;
        Gdot = 1.0 - (a / r) * (1.0 - c);
    }
    return CartesianCoordinates(Vector3dExt(F * p + G * vel), Vector3dExt(Fdot * p + Gdot * vel));
}

// Writes the propagated state into the outputs and leaves this orbit unchanged.
void KeplerianOrbit::shiftedBy(double dt, Vector3dExt& position, Vector3dExt& velocity) const {
    const CartesianCoordinates c = PropageKepLagr(dt);
    position = c.position;
    velocity = c.velocity;
}

// pAxis points to the pericenter and qAxis 90 deg ahead in the orbit plane, from the rotations by
// raan, i and pa.
void KeplerianOrbit::computeCartesianCoordinates() const {
    const double cR = std::cos(raan), sR = std::sin(raan);
    const double cP = std::cos(pa), sP = std::sin(pa);
    const double cI = std::cos(i), sI = std::sin(i);
    const double crcp = cR * cP, crsp = cR * sP, srcp = sR * cP, srsp = sR * sP;
    const Vector3dExt pAxis(crcp - cI * srsp, srcp + cI * crsp, sI * sP);
    const Vector3dExt qAxis(-crsp - cI * srcp, -srsp + cI * crcp, sI * cP);

    double x, y, xDot, yDot;
    // Ellipse from the eccentric anomaly: E = 0 gives the pericenter x = a(1 - e), y = 0.
    if (a > 0.0) {
        const double E = getEccentricAnomaly();
        const double cE = std::cos(E), sE = std::sin(E);
        const double s1Me2 = std::sqrt((1.0 - e) * (1.0 + e));
        x = a * (cE - e);
        y = a * sE * s1Me2;
        const double factor = std::sqrt(mu / a) / (1.0 - e * cE);
        xDot = -sE * factor;
        yDot = cE * s1Me2 * factor;
    } else {
        const double cV = std::cos(v), sV = std::sin(v);
        const double f = a * (1.0 - e * e);
        const double posFactor = f / (1.0 + e * cV);
        const double velFactor = std::sqrt(mu / f);
        x = posFactor * cV;
        y = posFactor * sV;
        xDot = -velFactor * sV;
        yDot = velFactor * (e + cV);
    }
    storeCartesian(Vector3dExt(x * pAxis + y * qAxis), Vector3dExt(xDot * pAxis + yDot * qAxis));
}

}  // namespace lowthrust
