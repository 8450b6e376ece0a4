/*
 * Implements the shared base of two-body orbits: frame, date and mu, a Cartesian cache that is
 * filled lazily, and static Kepler-equation solvers. Copies deep-copy the cache but share the
 * frame pointer. getCartesianCoordinates calls the subclass's computeCartesianCoordinates only
 * while the cache is null, so a filled cache is returned as it is until something overwrites it.
 * Mean2EccentricAnomaly tries plain Newton first and falls back to solveEllipticKepler, which
 * switches to eMinusESinE where E - e*sin(E) would cancel.
 */
#include "mechanics/Orbit.h"

#include <cmath>

#include "core/Constants.h"
#include "core/CorvaneException.h"
#include "frames/Frame.h"
#include "frames/FrameTransform.h"

namespace lowthrust {

namespace {
// Odell-Gooding S12 starter constants: A = 3(pi - 1)^2/(3pi + 2), B = (6pi - 1)^2/(6(3pi + 2)).
constexpr double kStarterA = 1.2043347651023166;
constexpr double kStarterB = 4.64788969626918;
}  // namespace

Orbit::Orbit(const Frame* newFrame, const GenericDate& newDate, double newMu, OrbitType newType)
    : frame(newFrame), date(newDate), mu(newMu), type(newType) {}

Orbit::Orbit(const CartesianCoordinates& coordinates, const Frame* newFrame, const GenericDate& newDate, double newMu,
             OrbitType newType)
    : frame(newFrame),
      date(newDate),
      mu(newMu),
      type(newType),
      pv(std::make_unique<CartesianCoordinates>(coordinates)) {}

// Deep copy, so each orbit owns its own cache; the frame pointer is shared and never owned.
Orbit::Orbit(const Orbit& other)
    : frame(other.frame),
      date(other.date),
      mu(other.mu),
      type(other.type),
      pv(other.pv ? std::make_unique<CartesianCoordinates>(*other.pv) : nullptr) {}

Orbit& Orbit::operator=(const Orbit& other) {
    if (this != &other) {
        frame = other.frame;
        date = other.date;
        mu = other.mu;
        type = other.type;
        pv = other.pv ? std::make_unique<CartesianCoordinates>(*other.pv) : nullptr;
    }
    return *this;
}

Orbit::~Orbit() = default;

void Orbit::setOrbit(const CartesianCoordinates& coordinates, const Frame* newFrame, const GenericDate& newDate,
                     double newMu) {
    // Reuses an existing cache object instead of allocating a new one.
    if (pv) {
        pv->setPV(coordinates);
    } else {
        pv = std::make_unique<CartesianCoordinates>(coordinates);
    }
    frame = newFrame;
    date = newDate;
    mu = newMu;
}

// Marked const because pv is mutable, which lets const code fill the cache.
void Orbit::storeCartesian(const Vector3dExt& position, const Vector3dExt& velocity) const {
    if (pv) {
        pv->position = position;
        pv->velocity = velocity;
    } else {
        pv = std::make_unique<CartesianCoordinates>(position, velocity);
    }
}

CartesianCoordinates Orbit::getCartesianCoordinates() const {
    // Fills the cache on first use. computeCartesianCoordinates must leave pv non-null, because it
    // is dereferenced next.
    if (!pv) {
        computeCartesianCoordinates();
    }
    return *pv;
}

CartesianCoordinates Orbit::getCartesianCoordinates(const Frame* target) const {
    CartesianCoordinates own = getCartesianCoordinates();
    // Frames are compared by pointer. The same frame object, including two nulls, returns the
    // coordinates untransformed.
    if (target == frame) {
        return own;
    }
    if (frame == nullptr || target == nullptr) {
        throw CorvaneException("Orbit: cannot express coordinates from frame %s to frame %s",
                               frame ? frame->name.c_str() : "(none)", target ? target->name.c_str() : "(none)");
    }
    // The transform is taken at the orbit's own date.
    return frame->getTransformTo(*target, date).transform(own);
}

double Orbit::getKepMeanMotion() const {
    // Using |a| gives a hyperbola (a < 0) the positive rate sqrt(mu/|a|^3). For example, a = 7000
    // km and mu = 398600.4418 km^3/s^2 give about 1.078e-3 rad/s.
    const double absA = std::fabs(getSma());
    return std::sqrt(mu / absA) / absA;
}

double Orbit::getKepPeriod() const {
    const double a = getSma();
    if (a < 0.0) {
        return 1e20;
    }
    return constants::kTwoPi * a * std::sqrt(a / mu);
}

double Orbit::Mean2EccentricAnomaly(double M, double e) {
    // Newton on E - e*sin(E) - M, starting from M + e*cos(M). It takes at most 100 steps and stops
    // once a step moves E by 1e-13 or less.
    double E = M + e * std::cos(M);
    double next = E;
    bool converged = false;
    for (int k = 0; k < 100 && !converged; ++k) {
        next = E - (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        converged = std::fabs(E - next) <= 1e-13;
        E = next;
    }
    // From this starter, plain Newton wanders off for e above about 0.85 and some M (it can end
    // 1e27 away from the root); the safeguarded solver then gives the root instead.
    if (!converged && e >= 0.0 && e < 1.0) {
        // The fallback is taken only for 0 <= e < 1. Any other e returns the last Newton iterate,
        // converged or not.
        return solveEllipticKepler(M, e);
    }
    return next;
}

double Orbit::solveEllipticKepler(double M, double e) {
    // Brings M into [-pi, pi). For example, M = 7 gives floor((7 + pi)/(2pi)) = 1 and reducedM ≈
    // 0.717.
    const double reducedM = M - constants::kTwoPi * std::floor((M + constants::kPi) / constants::kTwoPi);

    double E;
    // Near M = 0 with e near 1, E - e*sin(E) ≈ E^3/6, hence the cube-root starter. Elsewhere a
    // rational starter mirrored on the sign of reducedM is used.
    if (std::fabs(reducedM) < 1.0 / 6.0) {
        E = reducedM + e * (std::cbrt(6.0 * reducedM) - reducedM);
    } else if (reducedM < 0.0) {
        const double w = constants::kPi + reducedM;
        E = reducedM + e * (kStarterA * w / (kStarterB - w) - constants::kPi - reducedM);
    } else {
        const double w = constants::kPi - reducedM;
        E = reducedM + e * (constants::kPi - kStarterA * w / (kStarterB - w) - reducedM);
    }

    // Near E = 0 with e close to 1, E - e*sin(E) cancels: use the series form there.
    const double e1 = 1.0 - e;
    // This is decided once from the starter and used in both rounds. For example, e = 0.99 and E =
    // 0.1 give 0.01 + 0.0017 < 0.1, so the series path is taken.
    const bool noCancellationRisk = (e1 + E * E / 6.0) >= 0.1;

    // Each round computes a Halley correction dee. It then uses dee to refine fd and w for a final
    // Newton-type update of E.
    for (int round = 0; round < 2; ++round) {
        double f;
        double fd;
        const double fdd = e * std::sin(E);
        const double fddd = e * std::cos(E);
        if (noCancellationRisk) {
            f = (E - fdd) - reducedM;
            fd = 1.0 - fddd;
        } else {
            f = eMinusESinE(E, e) - reducedM;
            const double s = std::sin(0.5 * E);
            // 1 - e*cos(E) is rewritten as (1 - e) + 2e*sin^2(E/2), which avoids the same
            // cancellation.
            fd = e1 + 2.0 * e * s * s;
        }
        const double dee = f * fd / (0.5 * f * fdd - fd * fd);
        const double w = fd + 0.5 * dee * (fdd + dee * fddd / 3.0);
        fd += dee * (fdd + 0.5 * dee * fddd);
        E -= (f - dee * (fd - w)) / fd;
    }
    // Adds back the whole turns removed above, so the result lies on the same turn as M.
    return E + (M - reducedM);
}

double Orbit::eMinusESinE(double E, double e) {
    // (1 - e)*sin(E) + (E - sin(E)), the second part summed as its Taylor series.
    double x = (1.0 - e) * std::sin(E);
    // Each step multiplies the term by -E^2/(d(d+1)) with d = 2, 4, and so on. Subtracting these
    // terms accumulates E^3/6 - E^5/120 + ...
    const double mE2 = -E * E;
    double term = E;
    double d = 0.0;
    // previous starts different from x so the loop runs at least once. It stops when a term no
    // longer changes x, or after 100 terms.
    double previous = x + 1.0;
    for (int n = 0; x != previous && n < 100; ++n) {
        d += 2.0;
        term *= mE2 / (d * (d + 1.0));
        previous = x;
        x = x - term;
    }
    return x;
}

}  // namespace lowthrust
