#pragma once
// Rotation part of a frame transform: rotation R, rotation rate w and rotation acceleration dw,
// the rates expressed in the rotated frame (dR/dt = -[w]x R).
#include "frames/RotationQuaternion.h"
#include "primitives/CartesianCoordinates.h"
#include "primitives/Vector3dExt.h"

namespace lowthrust {

class AngularCoordinates {
public:
    static const AngularCoordinates IDENTITY;

    RotationQuaternion rotation;
    Vector3dExt rotationRate;
    Vector3dExt rotationAcceleration;

    AngularCoordinates(const RotationQuaternion& newRotation, const Vector3dExt& newRotationRate,
                       const Vector3dExt& newRotationAcceleration)
        : rotation(newRotation), rotationRate(newRotationRate), rotationAcceleration(newRotationAcceleration) {}
    // Rotation from u to v, without rate or acceleration.
    AngularCoordinates(const Vector3dExt& u, const Vector3dExt& v) : rotation(u, v) {}

    RotationQuaternion getRotationQuaternion() const { return rotation; }
    Vector3dExt getRotationQuaternionRate() const { return rotationRate; }
    Vector3dExt getRotationQuaternionAcceleration() const { return rotationAcceleration; }

    // Constant rate taking start to end in dt seconds.
    static Vector3dExt estimateRate(const RotationQuaternion& start, const RotationQuaternion& end, double dt);
    // The inverse rotation with its rates.
    AngularCoordinates negate() const;
    // These coordinates dt seconds later (rotation with constant acceleration).
    AngularCoordinates propagate(double dt) const;
};

// Coordinates seen in the rotated frame (position, velocity and acceleration with the transport
// terms of the rotation).
CartesianCoordinates operator*(const AngularCoordinates& angular, const CartesianCoordinates& coordinates);

}  // namespace lowthrust
