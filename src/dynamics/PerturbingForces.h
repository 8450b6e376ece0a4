#pragma once
// The forces besides the central body's point mass and J2 that act on the spacecraft, with the
// gradients the costate equations take: the tidal acceleration of a third body (a point mass) and
// the atmospheric drag of an atmosphere rotating with the body. Any consistent units; the averaged
// rates (PerturbationAveraging) use the scaled ones (gravitational parameter 1). Inline,
// allocation-free, nothing throws.
#include <cmath>

#include <Eigen/Core>

namespace lowthrust {

namespace forces {

// The tidal acceleration at r of a body of gravitational parameter mu at d (both from the central
// body): the direct term minus the indirect one, mu ((d - r)/|d - r|^3 - d/|d|^3), written as
// -mu / |d - r|^3 (r + f(q) d), q = r.(r - 2 d) / d.d, f(q) = (1 + q)^(3/2) - 1 =
// q (3 + 3 q + q^2) / (1 + (1 + q)^(3/2)), without the cancellation of the two terms at small r/d.
inline Eigen::Vector3d tidalAcceleration(const Eigen::Vector3d& r, const Eigen::Vector3d& d, double mu) {
    const double d2 = d.squaredNorm();
    const double q = r.dot(r - 2.0 * d) / d2;
    const double s = std::sqrt(1.0 + q);  // |d - r| / |d|
    const double onePlusQ32 = (1.0 + q) * s;
    const double f = q * (3.0 + 3.0 * q + q * q) / (1.0 + onePlusQ32);
    const double dist3 = d2 * std::sqrt(d2) * onePlusQ32;  // |d - r|^3
    return -mu / dist3 * (r + f * d);
}

// The tidal tensor Gamma(s) = mu (3 s s^T / |s|^5 - I / |s|^3): the gradient of the direct term
// with respect to r at s = d - r (the indirect term does not depend on r), and, with Gamma(d), the
// gradient with respect to the body's position, Gamma(d) - Gamma(d - r). Applied to a vector.
inline Eigen::Vector3d tidalTensorTimes(const Eigen::Vector3d& s, double mu, const Eigen::Vector3d& x) {
    const double s2 = s.squaredNorm();
    const double inv3 = mu / (s2 * std::sqrt(s2));
    return inv3 * (3.0 * s.dot(x) / s2 * s - x);
}

// Drag -k rho(h) / m |u| u of the velocity u = v - omega x r relative to the air (omega about z):
// k = C_d A / 2 in the caller's units, rho and its altitude derivative at the point.
struct DragPoint {
    Eigen::Vector3d u;  // velocity relative to the air
    double speed;       // |u|
    Eigen::Vector3d acceleration;
};

inline DragPoint dragAcceleration(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double omega, double kOverM,
                                  double rho) {
    DragPoint p;
    p.u = Eigen::Vector3d(v.x() + omega * r.y(), v.y() - omega * r.x(), v.z());
    p.speed = p.u.norm();
    p.acceleration = -kOverM * rho * p.speed * p.u;
    return p;
}

// The drag's gradients applied to P: gr = (d a / d r)^T P and gv = (d a / d v)^T P, with
// M = |u| I + u u^T / |u| (symmetric), d a/d v = -k rho / m M, d a / d r = -k / m |u| u (d rho/dr)^T
// + k rho / m M [omega]x, d rho / d r = rhoPrime * rHat (rhoPrime: d rho / d|r|).
inline void dragGradientTimes(const DragPoint& p, const Eigen::Vector3d& rHat, double omega, double kOverM, double rho,
                              double rhoPrime, const Eigen::Vector3d& P, Eigen::Vector3d& gr, Eigen::Vector3d& gv) {
    const Eigen::Vector3d MP = p.speed * P + p.u.dot(P) / p.speed * p.u;
    gv = -kOverM * rho * MP;
    // [omega]x^T MP = -omega x MP, omega = (0, 0, omega).
    const Eigen::Vector3d omegaCrossMP(-omega * MP.y(), omega * MP.x(), 0.0);
    gr = -kOverM * p.speed * p.u.dot(P) * rhoPrime * rHat - kOverM * rho * omegaCrossMP;
}

}  // namespace forces

}  // namespace lowthrust
