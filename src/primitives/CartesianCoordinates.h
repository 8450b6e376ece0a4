#pragma once
// Position, velocity and acceleration of a point, in the units of the caller.
#include "primitives/Vector3dExt.h"

namespace lowthrust {

class Frame;

class CartesianCoordinates {
public:
    static const CartesianCoordinates ZERO;

    Vector3dExt position;
    Vector3dExt velocity;
    Vector3dExt acceleration;

    CartesianCoordinates() = default;
    // Zero acceleration.
    CartesianCoordinates(const Vector3dExt& newPosition, const Vector3dExt& newVelocity)
        : position(newPosition), velocity(newVelocity) {}
    CartesianCoordinates(const Vector3dExt& newPosition, const Vector3dExt& newVelocity,
                         const Vector3dExt& newAcceleration)
        : position(newPosition), velocity(newVelocity), acceleration(newAcceleration) {}

    Vector3dExt& getPosition() { return position; }
    Vector3dExt& getVelocity() { return velocity; }
    Vector3dExt& getAcceleration() { return acceleration; }
    Vector3dExt getPosition() const { return position; }
    Vector3dExt getVelocity() const { return velocity; }
    Vector3dExt getAcceleration() const { return acceleration; }
    void setPosition(const Vector3dExt& p) { position = p; }
    void setVelocity(const Vector3dExt& v) { velocity = v; }

    // Copies the other's position and velocity; this acceleration is kept.
    void setPV(const CartesianCoordinates& other) {
        position = other.position;
        velocity = other.velocity;
    }

    // Angular momentum per unit mass, position x velocity.
    Vector3dExt getMomentum() const { return position.cross(velocity); }

    // A copy of these coordinates; the frame is not used.
    CartesianCoordinates getCoordinates(const Frame& frame) const;

    // Exact equality of position and velocity (accelerations are not compared).
    bool operator==(const CartesianCoordinates& other) const {
        return position == other.position && velocity == other.velocity;
    }
    bool operator!=(const CartesianCoordinates& other) const { return !(*this == other); }
};

}  // namespace lowthrust
