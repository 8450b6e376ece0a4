/*
 * Implements rotations as quaternions whose vector part is minus the sine of half the angle times
 * the axis, a sign convention shared by the axis-angle and two-vector constructors and by getAxis.
 * Constructors normalise unless told the values already are, compose and inverseCompose
 * renormalise their products, and applyTo, applyInverseTo and getMatrix rely on unit norm.
 */
#include "frames/RotationQuaternion.h"

#include <cmath>
#include <cstdio>

#include "core/CorvaneException.h"
#include "core/Log.h"

namespace lowthrust {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kMinQuaternionNorm = 1e-12;
// Below this cosine (times the norms) u and v are taken as opposite.
constexpr double kOppositeCosine = -0.999999999999998;
}  // namespace

// Angle 0 gives q0 = 1 and a zero vector part; the axis only has to pass the zero-axis check.
const RotationQuaternion RotationQuaternion::IDENTITY(Vector3dExt(1.0, 0.0, 0.0), 0.0);

RotationQuaternion::RotationQuaternion(double q0, double q1, double q2, double q3, bool normalised)
    : q0_(q0), q1_(q1), q2_(q2), q3_(q3) {
    // The caller vouches for unit norm here; otherwise e.g. (2, 0, 0, 0) is divided by 2 to (1, 0,
    // 0, 0).
    if (normalised) {
        return;
    }
    const double norm = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    // Written to reject a NaN or infinite norm too, which would otherwise give a NaN rotation.
    if (!(norm >= kMinQuaternionNorm) || !std::isfinite(norm)) {
        log::error("RotationQuaternion Q=%g  %g  %g  %g  \n", q0, q1, q2, q3);
        throw CorvaneException("Invalid quaternion for a rotation!");
    }
    const double inv = 1.0 / norm;
    q0_ *= inv;
    q1_ *= inv;
    q2_ *= inv;
    q3_ *= inv;
}

RotationQuaternion::RotationQuaternion(const Vector3dExt& axis, double angle) {
    const double norm = axis.norm();
    if (!(norm >= kEpsilon)) {
        throw CorvaneException("RotationQuaternion: ZERO_NORM_FOR_ROTATION_AXIS, angle=%f, axis=[%f, %f, %f]", angle,
                               axis.x(), axis.y(), axis.z());
    }
    // The half angle is negated: angle pi/2 about +Z gives q0 = cos(pi/4) and q3 = -sin(pi/4),
    // with which applyTo maps +X onto +Y.
    const double halfAngle = -0.5 * angle;
    const double coeff = std::sin(halfAngle) / norm;
    q0_ = std::cos(halfAngle);
    q1_ = coeff * axis.x();
    q2_ = coeff * axis.y();
    q3_ = coeff * axis.z();
}

RotationQuaternion::RotationQuaternion(const Vector3dExt& u, const Vector3dExt& v) {
    const double n = u.norm() * v.norm();
    if (!(n >= kEpsilon)) {
        throw CorvaneException("At least one vector is of size zero.");
    }
    const double d = u.dot(v);
    // Near opposite vectors q0 tends to zero and v x u loses its direction, so the general formula
    // below is not used there.
    if (d < kOppositeCosine * n) {
        // Half turn about any axis orthogonal to u.
        const Vector3dExt w = u.orthogonal();
        q0_ = 0.0;
        q1_ = -w.x();
        q2_ = -w.y();
        q3_ = -w.z();
        return;
    }
    // q0 = cos(theta/2) from cos(theta) = d / n, and v x u / (2 q0 n) has length sin(theta/2);
    // e.g. u = +X, v = +Y give q0 = 0.707 and q3 = -0.707, a quarter turn about +Z.
    q0_ = std::sqrt(0.5 * (1.0 + d / n));
    const double c = 1.0 / (2.0 * q0_ * n);
    const Eigen::Vector3d q = v.cross(u);
    q1_ = c * q.x();
    q2_ = c * q.y();
    q3_ = c * q.z();
}

Vector3dExt RotationQuaternion::getAxis() const {
    const double s2 = q1_ * q1_ + q2_ * q2_ + q3_ * q3_;
    // A vector part this small has no reliable direction, so the identity's axis is returned.
    if (s2 < kEpsilon) {
        return Vector3dExt(1.0, 0.0, 0.0);
    }
    // With q0 >= 0 the vector part is -sin(angle/2) times the axis, hence the minus sign; with q0
    // < 0 the quaternion is the negated one, so the sign flips, keeping the axis paired with
    // getAngle's angle in [0, pi].
    const double inv = (q0_ < 0.0 ? 1.0 : -1.0) / std::sqrt(s2);
    return Vector3dExt(q1_ * inv, q2_ * inv, q3_ * inv);
}

double RotationQuaternion::getAngle() const {
    // asin away from q0 = 0 and acos near it, each where it keeps full precision.
    if (q0_ < -0.1 || q0_ > 0.1) {
        return 2.0 * std::asin(std::sqrt(q1_ * q1_ + q2_ * q2_ + q3_ * q3_));
    }
    // Neither branch depends on the sign of q0, so q and -q, the same rotation, give the same
    // angle.
    return 2.0 * std::acos(std::fabs(q0_));
}

Eigen::Matrix3d RotationQuaternion::getMatrix() const {
    const double q0q0 = q0_ * q0_, q0q1 = q0_ * q1_, q0q2 = q0_ * q2_, q0q3 = q0_ * q3_;
    const double q1q1 = q1_ * q1_, q1q2 = q1_ * q2_, q1q3 = q1_ * q3_;
    const double q2q2 = q2_ * q2_, q2q3 = q2_ * q3_, q3q3 = q3_ * q3_;
    Eigen::Matrix3d m;
    // The -1 terms stand for q0q0 + q1q1 + q2q2 + q3q3, so the matrix is a rotation only for unit
    // norm.
    m(0, 0) = 2.0 * (q0q0 + q1q1) - 1.0;
    m(0, 1) = 2.0 * (q1q2 + q0q3);
    m(0, 2) = 2.0 * (q1q3 - q0q2);
    m(1, 0) = 2.0 * (q1q2 - q0q3);
    m(1, 1) = 2.0 * (q0q0 + q2q2) - 1.0;
    m(1, 2) = 2.0 * (q2q3 + q0q1);
    m(2, 0) = 2.0 * (q1q3 + q0q2);
    m(2, 1) = 2.0 * (q2q3 - q0q1);
    m(2, 2) = 2.0 * (q0q0 + q3q3) - 1.0;
    return m;
}

namespace {
// Evaluates 2(q0 (q0 v - q x v) + (q . v) q) - v, where -v replaces the squared norm as in
// getMatrix.
Vector3dExt rotate(double q0, double q1, double q2, double q3, const Eigen::Vector3d& v) {
    const double x = v.x(), y = v.y(), z = v.z();
    const double s = q1 * x + q2 * y + q3 * z;
    return Vector3dExt(2.0 * (q0 * (x * q0 - (q2 * z - q3 * y)) + s * q1) - x,
                       2.0 * (q0 * (y * q0 - (q3 * x - q1 * z)) + s * q2) - y,
                       2.0 * (q0 * (z * q0 - (q1 * y - q2 * x)) + s * q3) - z);
}
}  // namespace

Vector3dExt RotationQuaternion::applyTo(const Eigen::Vector3d& v) const { return rotate(q0_, q1_, q2_, q3_, v); }

Vector3dExt RotationQuaternion::applyInverseTo(const Eigen::Vector3d& v) const {
    // Negating q0 alone gives minus the conjugate, which is the same rotation as the conjugate,
    // hence the inverse.
    return rotate(-q0_, q1_, q2_, q3_, v);
}

RotationQuaternion RotationQuaternion::compose(const RotationQuaternion& r) const {
    // Passing false renormalises the product, so rounding does not let the norm drift across long
    // chains of compositions.
    return RotationQuaternion(r.q0_ * q0_ - (r.q1_ * q1_ + r.q2_ * q2_ + r.q3_ * q3_),
                              r.q1_ * q0_ + r.q0_ * q1_ + (r.q2_ * q3_ - r.q3_ * q2_),
                              r.q2_ * q0_ + r.q0_ * q2_ + (r.q3_ * q1_ - r.q1_ * q3_),
                              r.q3_ * q0_ + r.q0_ * q3_ + (r.q1_ * q2_ - r.q2_ * q1_), false);
}

RotationQuaternion RotationQuaternion::inverseCompose(const RotationQuaternion& r) const {
    // The same product with this rotation's q0 negated, that is with its inverse, without building
    // that inverse first.
    return RotationQuaternion(-r.q0_ * q0_ - (r.q1_ * q1_ + r.q2_ * q2_ + r.q3_ * q3_),
                              -r.q1_ * q0_ + r.q0_ * q1_ + (r.q2_ * q3_ - r.q3_ * q2_),
                              -r.q2_ * q0_ + r.q0_ * q2_ + (r.q3_ * q1_ - r.q1_ * q3_),
                              -r.q3_ * q0_ + r.q0_ * q3_ + (r.q1_ * q2_ - r.q2_ * q1_), false);
}

RotationQuaternion RotationQuaternion::inverse() const { return RotationQuaternion(-q0_, q1_, q2_, q3_, true); }

}  // namespace lowthrust
