#include "dynamics/ShadowModel.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

namespace lowthrust {

namespace {

constexpr double kPi = 3.14159265358979323846;

// theta - sin(theta) cos(theta), the area of a unit circle's segment of half-angle theta in [0, pi]
// (over its radius squared), by its series below 0.01 where the difference would cancel.
double segmentArea(double theta) {
    if (theta < 1e-2) {
        const double t2 = theta * theta;
        return theta * t2 * (2.0 / 3.0 - t2 * (2.0 / 15.0 - t2 * (4.0 / 315.0 - t2 * (2.0 / 2835.0))));
    }
    return theta - 0.5 * std::sin(2.0 * theta);
}

}  // namespace

bool inCylindricalShadow(const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double radius) {
    const double d = r.dot(sunDir);
    return d < 0.0 && r.squaredNorm() - d * d < radius * radius;
}

double cylindricalShadowFunction(const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double radius) {
    const double night = std::min(r.dot(sunDir), 0.0);
    return r.squaredNorm() - night * night - radius * radius;
}

double visibleDiscFraction(double sun, double body, double separation) {
    if (separation >= sun + body) return 1.0;
    if (separation <= body - sun) return 0.0;                                // the Sun's disc covered
    if (separation <= sun - body) return 1.0 - (body * body) / (sun * sun);  // annular
    // The lens common to the two discs: two circular segments on either side of the chord, whose
    // half-length y (Heron's formula) and distances from the two centres give the half-angles.
    const double a = sun, b = body, c = separation;
    const double y = 0.5 / c * std::sqrt(std::max((a + b + c) * (b + c - a) * (a + c - b) * (a + b - c), 0.0));
    const double xa = 0.5 / c * ((c - b) * (c + b) + a * a);
    const double xb = 0.5 / c * ((c - a) * (c + a) + b * b);
    const double area = a * a * segmentArea(std::atan2(y, xa)) + b * b * segmentArea(std::atan2(y, xb));
    return std::clamp(1.0 - area / (kPi * a * a), 0.0, 1.0);
}

ConicalShadow conicalShadow(const Eigen::Vector3d& r, const Eigen::Vector3d& sunPosition, double radius,
                            double sunRadius) {
    ConicalShadow s;
    const Eigen::Vector3d toSun = sunPosition - r;
    const double rNorm = r.norm(), sunNorm = toSun.norm();
    s.sunRadius = std::asin(std::min(sunRadius / sunNorm, 1.0));
    s.bodyRadius = std::asin(std::min(radius / rNorm, 1.0));
    // Angle between -r (towards the body's centre) and the Sun, from its sine and cosine.
    s.separation = std::atan2((-r).cross(toSun).norm(), -r.dot(toSun));
    s.penumbra = s.separation - (s.sunRadius + s.bodyRadius);
    s.umbra = s.separation - (s.bodyRadius - s.sunRadius);
    s.fraction = rNorm <= radius ? 0.0 : visibleDiscFraction(s.sunRadius, s.bodyRadius, s.separation);
    return s;
}

double sunlitFraction(EclipseModel model, const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double sunDistance,
                      double radius, double sunRadius) {
    switch (model) {
        case EclipseModel::Cylindrical: return inCylindricalShadow(r, sunDir, radius) ? 0.0 : 1.0;
        case EclipseModel::Conical: return conicalShadow(r, sunDistance * sunDir, radius, sunRadius).fraction;
        case EclipseModel::None:
        default: return 1.0;
    }
}

}  // namespace lowthrust
