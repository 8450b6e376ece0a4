/*
 * Measures a final orbit against the problem's target as differences of the elements the target
 * kind fixes. It checks them against a tolerance and formats them as text. terminalMiss fills a
 * TerminalMiss whose has* flags record which figures apply. within and describe read only the
 * flagged figures, and missMessage wraps describe with the tolerance values.
 */
#include "problem/TerminalMiss.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"
#include "problem/TransferProblem.h"

namespace lowthrust {

namespace {

using constants::kDegreesPerRadian;

// The unit normal of the orbit plane of the inclination vector (hx, hy) = tan(i/2) (cos raan, sin raan).
void planeNormal(double hx, double hy, double* w) {
    // With h = tan(i/2), 1 + h2 is sec^2(i/2), so w[2] is cos i and the x, y part has length sin
    // i; hx = 1, hy = 0 (i = 90 deg) gives (0, -1, 0).
    const double h2 = hx * hx + hy * hy;
    const double d = 1.0 + h2;
    w[0] = 2.0 * hy / d;
    w[1] = -2.0 * hx / d;
    w[2] = (1.0 - h2) / d;
}

// fmod keeps the sign of deg, so -190 stays -190 and then becomes 170, while 540 becomes 180 and
// stays 180, giving (-180, 180].
double wrapDegrees(double deg) {
    double w = std::fmod(deg, 360.0);
    if (w > 180.0) w -= 360.0;
    if (w <= -180.0) w += 360.0;
    return w;
}

}  // namespace

// The semi-major axis bound is relative: 1e-6 times 4.2164e7 m gives 42.2 m.
bool TerminalMiss::within(const TerminalTolerance& tolerance, double targetSma) const {
    // Written so that a NaN figure is outside.
    if (!(std::fabs(aMetres) <= tolerance.aRelative * targetSma)) return false;
    if (hasE && !(std::fabs(e) <= tolerance.eccentricity)) return false;
    if (hasPlane && !(std::fabs(planeDeg) <= tolerance.angleDeg)) return false;
    if (hasAop && !(std::fabs(aopDeg) <= tolerance.angleDeg)) return false;
    return true;
}

std::string TerminalMiss::describe() const {
    char text[200];
    int n = std::snprintf(text, sizeof text, "a %.1f m", aMetres);
    // n adds up the returned lengths, so each figure is appended after the text already written.
    if (hasE) n += std::snprintf(text + n, sizeof text - n, ", e %.2e", e);
    if (hasPlane) n += std::snprintf(text + n, sizeof text - n, ", plane %.2e deg", planeDeg);
    if (hasAop) std::snprintf(text + n, sizeof text - n, ", aop %.2e deg", aopDeg);
    return text;
}

TerminalMiss terminalMiss(const TransferProblem& problem, const double* f) {
    const auto& t = problem.targetState().equinoctial;
    const auto& k = problem.targetState().keplerian;
    TerminalMiss miss;
    miss.aMetres = f[0] - t[0];
    // The eccentricity comes from the length of (ex, ey), and the inclination from the length of
    // (hx, hy), which is tan(i/2).
    const double e = std::hypot(f[1], f[2]);
    const double inc = 2.0 * std::atan(std::hypot(f[3], f[4]));
    // atan2 of the cross product's length and the dot product keeps the angle between the normals
    // accurate near 0 and 180 degrees.
    const auto planeAngle = [&]() {
        double w[3], wt[3];
        planeNormal(f[3], f[4], w);
        planeNormal(t[3], t[4], wt);
        const double cx = w[1] * wt[2] - w[2] * wt[1];
        const double cy = w[2] * wt[0] - w[0] * wt[2];
        const double cz = w[0] * wt[1] - w[1] * wt[0];
        const double dot = w[0] * wt[0] + w[1] * wt[1] + w[2] * wt[2];
        return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kDegreesPerRadian;
    };
    switch (problem.target) {
        case TargetKind::Energy: break;
        case TargetKind::Orbit:
            miss.hasE = true;
            // The five-element target compares eccentricity vectors, not their magnitudes.
            miss.e = std::hypot(f[1] - t[1], f[2] - t[2]);
            miss.hasPlane = true;
            miss.planeDeg = planeAngle();
            break;
        case TargetKind::SmaEccInc:
            miss.hasE = true;
            miss.e = e - k[1];
            miss.hasPlane = true;
            miss.planeDeg = (inc - k[2]) * kDegreesPerRadian;
            break;
        case TargetKind::SmaEccIncAop: {
            miss.hasE = true;
            miss.e = e - k[1];
            miss.hasPlane = true;
            miss.planeDeg = (inc - k[2]) * kDegreesPerRadian;
            miss.hasAop = true;
            // The angle of (ex, ey) is aop plus raan and that of (hx, hy) is raan, so their
            // difference is the argument of pericentre.
            const double aop = std::atan2(f[2], f[1]) - std::atan2(f[4], f[3]);
            const double targetAop = std::atan2(t[2], t[1]) - std::atan2(t[4], t[3]);
            miss.aopDeg = wrapDegrees((aop - targetAop) * kDegreesPerRadian);
            break;
        }
        case TargetKind::SmaEccIncRaan:
            miss.hasE = true;
            miss.e = e - k[1];
            miss.hasPlane = true;
            miss.planeDeg = planeAngle();
            break;
    }
    return miss;
}

std::string missMessage(const TerminalMiss& miss, const TerminalTolerance& tolerance, double targetSma) {
    char text[320];
    std::snprintf(text, sizeof text, "the transfer misses its target: %s (tolerance a %.1f m, e %.0e, angles %.0e deg)",
                  miss.describe().c_str(), tolerance.aRelative * targetSma, tolerance.eccentricity, tolerance.angleDeg);
    return text;
}

}  // namespace lowthrust
