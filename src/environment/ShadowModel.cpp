#include "environment/ShadowModel.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "core/Constants.h"
#include "core/SinCos.h"

namespace lowthrust {

namespace {

using constants::kPi;

// theta - sin(theta) cos(theta) = theta - sin(2 theta)/2, the area of a unit circle's segment of
// half-angle theta in [0, pi] (over its radius squared), by its series below 0.01 where the
// difference would cancel.
double segmentArea(double theta, double sin2Theta) {
    if (theta < 1e-2) {
        const double t2 = theta * theta;
        return theta * t2 * (2.0 / 3.0 - t2 * (2.0 / 15.0 - t2 * (4.0 / 315.0 - t2 * (2.0 / 2835.0))));
    }
    return theta - 0.5 * sin2Theta;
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

DiscFraction discFraction(double sun, double body, double separation) {
    DiscFraction f{1.0, false, 0.0, 0.0, 0.0};
    if (separation >= sun + body) return f;
    if (separation <= body - sun) {  // the Sun's disc covered
        f.fraction = 0.0;
        return f;
    }
    const double s = sun, b = body, c = separation;
    f.partial = true;
    if (c <= s - b) {  // annular: 1 - b^2/s^2
        f.fraction = 1.0 - (b * b) / (s * s);
        f.dSun = 2.0 * b * b / (s * s * s);
        f.dBody = -2.0 * b / (s * s);
        return f;
    }
    // The lens common to the two discs: two circular segments on either side of the chord, whose
    // half-length y (Heron's formula) and distances from the two centres give the half-angles.
    const double y = 0.5 / c * std::sqrt(std::max((s + b + c) * (b + c - s) * (s + c - b) * (s + b - c), 0.0));
    const double xs = 0.5 / c * ((c - b) * (c + b) + s * s);
    const double xb = 0.5 / c * ((c - s) * (c + s) + b * b);
    const double alpha = std::atan2(y, xs), beta = std::atan2(y, xb);
    // The two sines in one pair of lanes.
    trig::V2 sin2, cos2;
    trig::sinCos(trig::V2{2.0 * alpha, 2.0 * beta}, sin2, cos2);
    const double area = s * s * segmentArea(alpha, sin2[0]) + b * b * segmentArea(beta, sin2[1]);
    f.fraction = std::clamp(1.0 - area / (kPi * s * s), 0.0, 1.0);
    const double inv = 1.0 / (kPi * s * s);
    f.dSun = (-2.0 * s * alpha + 2.0 * (1.0 - f.fraction) * kPi * s) * inv;
    f.dBody = -2.0 * b * beta * inv;
    f.dSeparation = 2.0 * y * inv;
    return f;
}

double visibleDiscFraction(double sun, double body, double separation) {
    return discFraction(sun, body, separation).fraction;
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

double conicalFractionAndGradient(const Eigen::Vector3d& r, const Eigen::Vector3d& S, double R, double Rs,
                                  Eigen::Vector3d& dr, Eigen::Vector3d& dS) {
    dr.setZero();
    dS.setZero();
    const Eigen::Vector3d u = S - r;
    const double rho = r.norm(), us = u.norm();
    if (rho <= R) return 0.0;
    // The apparent radii s = asin(Rs/|S - r|), b = asin(R/|r|) and the separation c of the discs,
    // as conicalShadow computes them.
    const double s = std::asin(std::min(Rs / us, 1.0));
    const double b = std::asin(std::min(R / rho, 1.0));
    const double c = std::atan2((-r).cross(u).norm(), -r.dot(u));
    const DiscFraction f = discFraction(s, b, c);
    if (!f.partial) return f.fraction;
    // c is the angle between A = -r (towards the body's centre) and B = S - r.
    const Eigen::Vector3d aHat = -r / rho, uHat = u / us;
    const double sinC = aHat.cross(uHat).norm(), cosC = aHat.dot(uHat);
    const Eigen::Vector3d rHat = -aHat;
    // b: d asin(R/rho)/d rho = -R / (rho sqrt(rho^2 - R^2)); s likewise in |S - r|.
    const Eigen::Vector3d dbDr = -R / (rho * std::sqrt(rho * rho - R * R)) * rHat;
    const Eigen::Vector3d dsDS = -Rs / (us * std::sqrt(std::max(us * us - Rs * Rs, 0.0))) * uHat;
    // c: dc/dA = -(B^ - cos c A^)/(|A| sin c), likewise B.
    const Eigen::Vector3d dcDA = -(uHat - cosC * aHat) / (rho * sinC);
    const Eigen::Vector3d dcDB = -(aHat - cosC * uHat) / (us * sinC);
    dS = f.dSun * dsDS + f.dSeparation * dcDB;
    dr = f.dBody * dbDr - f.dSun * dsDS - f.dSeparation * (dcDA + dcDB);
    return f.fraction;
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
