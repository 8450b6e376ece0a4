/*
 * Implements the rotation part of a frame transform: estimating a constant rate between two
 * rotations, inverting a rotation together with its rates, advancing it in time under constant
 * acceleration, and applying it to position, velocity and acceleration with the transport terms.
 * The rates are expressed in the rotated frame, so negate and the operator rotate them between
 * frames where needed.
 */
#include "frames/AngularCoordinates.h"

namespace lowthrust {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
}  // namespace

// Built from literal values so that it does not depend on the start-up order of other files.
const AngularCoordinates AngularCoordinates::IDENTITY(RotationQuaternion(1.0, 0.0, 0.0, 0.0, true),
                                                      Vector3dExt(0.0, 0.0, 0.0), Vector3dExt(0.0, 0.0, 0.0));

Vector3dExt AngularCoordinates::estimateRate(const RotationQuaternion& start, const RotationQuaternion& end,
                                             double dt) {
    // evolution is end's inverse followed by start; getAngle gives its angle in [0, pi], so the
    // result pairs that angle over dt with the evolution's unit axis.
    const RotationQuaternion evolution = start.compose(end.inverse());
    return Vector3dExt(evolution.getAngle() / dt, evolution.getAxis());
}

AngularCoordinates AngularCoordinates::negate() const {
    // For the inverse, the rotated frame is the original one, so each rate is brought back with
    // applyInverseTo before its sign is flipped.
    return AngularCoordinates(rotation.inverse(), -rotation.applyInverseTo(rotationRate),
                              -rotation.applyInverseTo(rotationAcceleration));
}

AngularCoordinates AngularCoordinates::propagate(double dt) const {
    const double rate = rotationRate.norm();
    // A rate below kEpsilon gets the identity because the axis-angle constructor throws for so
    // short an axis; otherwise, e.g. w = (0, 0, 0.1) rad/s and dt = 10 s turn by -1 rad about +Z.
    const RotationQuaternion rateContribution =
        rate < kEpsilon ? RotationQuaternion::IDENTITY : RotationQuaternion(rotationRate, -rate * dt);
    AngularCoordinates linear(rateContribution.compose(rotation), rotationRate, Vector3dExt());

    const double acc = rotationAcceleration.norm();
    if (acc < kEpsilon) {
        return linear;
    }
    // dw adds a turn of -|dw| dt^2 / 2 about its own axis on top of the linear one; the rate and
    // acceleration are then re-expressed after that extra turn.
    const RotationQuaternion q(rotationAcceleration, -0.5 * acc * dt * dt);
    const Vector3dExt qRate(dt, rotationAcceleration);
    const Vector3dExt rotatedRate = q.applyTo(linear.rotationRate);
    return AngularCoordinates(q.compose(linear.rotation), qRate + rotatedRate,
                              rotationAcceleration + q.applyTo(linear.rotationAcceleration) - qRate.cross(rotatedRate));
}

CartesianCoordinates operator*(const AngularCoordinates& angular, const CartesianCoordinates& coordinates) {
    const Vector3dExt& w = angular.rotationRate;
    const Vector3dExt& dw = angular.rotationAcceleration;
    const Vector3dExt p = angular.rotation.applyTo(coordinates.position);
    // The velocity loses w x p, and the acceleration loses Coriolis 2 w x v, centrifugal w x (w x
    // p) and Euler dw x p, with v already the rotated-frame velocity.
    const Vector3dExt v = angular.rotation.applyTo(coordinates.velocity) - w.cross(p);
    const Vector3dExt a =
        angular.rotation.applyTo(coordinates.acceleration) - 2.0 * w.cross(v) - w.cross(w.cross(p)) - dw.cross(p);
    return CartesianCoordinates(p, v, a);
}

}  // namespace lowthrust
