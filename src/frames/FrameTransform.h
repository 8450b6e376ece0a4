#pragma once
// Time-dependent transform between two frames: a translation (offset, its velocity and
// acceleration) followed by a rotation (AngularCoordinates).
#include <string>

#include <Eigen/Dense>

#include "frames/AngularCoordinates.h"
#include "primitives/CartesianCoordinates.h"
#include "primitives/GenericDate.h"

namespace lowthrust {

class FrameTransform {
public:
    static const FrameTransform IDENTITY;

    GenericDate date;
    std::string name;
    CartesianCoordinates cartesian;  // translation, its velocity and acceleration
    AngularCoordinates angular;

    FrameTransform(const std::string& name, const GenericDate& date, const CartesianCoordinates& cartesian,
                   const AngularCoordinates& angular);
    // Rotation only.
    FrameTransform(const std::string& name, const GenericDate& date, const AngularCoordinates& angular);
    // Translation only.
    FrameTransform(const std::string& name, const GenericDate& date, const Vector3dExt& p, const Vector3dExt& v,
                   const Vector3dExt& a);
    // Rotation only, from its parts.
    FrameTransform(const std::string& name, const GenericDate& date, const RotationQuaternion& rotation,
                   const Vector3dExt& rate, const Vector3dExt& acceleration);
    // first, then second; named "<first>/<second>".
    FrameTransform(const GenericDate& date, const FrameTransform& first, const FrameTransform& second);

    // The transform undoing this one; named "Inversed_<name>".
    FrameTransform getInverse() const;
    // This transform dt seconds later: rotation propagated, translation unchanged.
    FrameTransform propagate(double dt) const;

    // R(p + t).
    Vector3dExt transformPosition(const Vector3dExt& p) const;
    // R(vector): rotation only, for directions.
    Vector3dExt transform(const Vector3dExt& vector) const;
    // Position, velocity and acceleration expressed in the destination frame.
    CartesianCoordinates transform(const CartesianCoordinates& coordinates) const;

    // Writes the blocks of d(P, V, A)/d(p, v, a) below the diagonal: dV/dp, dA/dp and dA/dv.
    // NOTE: the diagonal blocks (the rotation matrix) and the blocks above the diagonal are left
    // as the caller set them.
    void getJacobian(Eigen::Matrix<double, 9, 9>& jacobian) const;
};

// The transform named "Identity", dated J2000, with neither translation nor rotation.
class IdentityTransform : public FrameTransform {
public:
    IdentityTransform();
};

}  // namespace lowthrust
