#pragma once
// Rotation represented by a unit quaternion (q0 scalar part, q1..q3 vector part). applyTo turns a
// vector: the rotation of angle pi/2 about +Z maps +X onto +Y.
#include <Eigen/Dense>

#include "primitives/Vector3dExt.h"

namespace lowthrust {

class RotationQuaternion {
public:
    static const RotationQuaternion IDENTITY;

    // Values divided by their norm unless normalised is true; throws CorvaneException when the
    // norm is below 1e-12 (or not finite).
    RotationQuaternion(double q0, double q1, double q2, double q3, bool normalised);
    // Rotation of angle (radians) about axis; throws CorvaneException for a zero axis.
    RotationQuaternion(const Vector3dExt& axis, double angle);
    // Rotation turning the direction of u into that of v; throws CorvaneException when either is
    // zero.
    RotationQuaternion(const Vector3dExt& u, const Vector3dExt& v);

    double getQ0() const { return q0_; }
    double getQ1() const { return q1_; }
    double getQ2() const { return q2_; }
    double getQ3() const { return q3_; }
    // Unit axis; (1, 0, 0) for the identity.
    Vector3dExt getAxis() const;
    // Angle in [0, pi].
    double getAngle() const;
    // M with applyTo(v) = M v.
    Eigen::Matrix3d getMatrix() const;

    Vector3dExt applyTo(const Eigen::Vector3d& v) const;
    Vector3dExt applyInverseTo(const Eigen::Vector3d& v) const;
    Vector3dExt operator*(const Eigen::Vector3d& v) const { return applyTo(v); }

    // r first, then this rotation.
    RotationQuaternion compose(const RotationQuaternion& r) const;
    RotationQuaternion operator*(const RotationQuaternion& r) const { return compose(r); }
    // r first, then the inverse of this rotation.
    RotationQuaternion inverseCompose(const RotationQuaternion& r) const;
    RotationQuaternion inverse() const;

private:
    double q0_;
    double q1_;
    double q2_;
    double q3_;
};

}  // namespace lowthrust
