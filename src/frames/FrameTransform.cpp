/*
 * Builds, composes, inverts, propagates and applies frame transforms, each a translation with its
 * velocity and acceleration followed by a rotation with its rate and acceleration. Composition
 * carries the second transform's translation back into the first's source frame and chains the
 * rotations; inversion solves the same relations the other way round. Applying a transform
 * translates, then rotates through AngularCoordinates. Frame::getTransformTo chains these
 * compositions and one inversion along the frame tree.
 */
#include "frames/FrameTransform.h"

namespace lowthrust {

IdentityTransform::IdentityTransform()
    // Literal parts rather than the other start-up constants, whose files may start later.
    : FrameTransform("Identity", GenericDate(EPOCH::J2000), CartesianCoordinates(),
                     AngularCoordinates(RotationQuaternion(1.0, 0.0, 0.0, 0.0, true), Vector3dExt(), Vector3dExt())) {}

// Copied from an IdentityTransform temporary; the subclass adds no members, so the copy keeps its
// name, date and parts.
const FrameTransform FrameTransform::IDENTITY = IdentityTransform();

FrameTransform::FrameTransform(const std::string& newName, const GenericDate& newDate,
                               const CartesianCoordinates& newCartesian, const AngularCoordinates& newAngular)
    : date(newDate), name(newName), cartesian(newCartesian), angular(newAngular) {}

FrameTransform::FrameTransform(const std::string& newName, const GenericDate& newDate,
                               const AngularCoordinates& newAngular)
    : FrameTransform(newName, newDate, CartesianCoordinates(), newAngular) {}

// The literal unit quaternion is passed as normalised, so no norm check or division is done.
FrameTransform::FrameTransform(const std::string& newName, const GenericDate& newDate, const Vector3dExt& p,
                               const Vector3dExt& v, const Vector3dExt& a)
    : FrameTransform(newName, newDate, CartesianCoordinates(p, v, a),
                     AngularCoordinates(RotationQuaternion(1.0, 0.0, 0.0, 0.0, true), Vector3dExt(), Vector3dExt())) {}

FrameTransform::FrameTransform(const std::string& newName, const GenericDate& newDate,
                               const RotationQuaternion& rotation, const Vector3dExt& rate,
                               const Vector3dExt& acceleration)
    : FrameTransform(newName, newDate, CartesianCoordinates(), AngularCoordinates(rotation, rate, acceleration)) {}

namespace {
// second's translation is given in first's destination frame, so it is rotated back by r1's
// inverse, after gaining first's transport terms: w1 x p2 on the velocity, and 2 w1 x v2, w1 x (w1
// x p2) and dw1 x p2 on the acceleration.
CartesianCoordinates compositeTranslation(const FrameTransform& first, const FrameTransform& second) {
    const RotationQuaternion& r1 = first.angular.rotation;
    const Vector3dExt& w1 = first.angular.rotationRate;
    const Vector3dExt& dw1 = first.angular.rotationAcceleration;
    const Vector3dExt& p2 = second.cartesian.position;
    const Vector3dExt& v2 = second.cartesian.velocity;
    const Vector3dExt& a2 = second.cartesian.acceleration;
    const Vector3dExt w1CrossP2 = w1.cross(p2);
    return CartesianCoordinates(first.cartesian.position + r1.applyInverseTo(p2),
                                first.cartesian.velocity + r1.applyInverseTo(v2 + w1CrossP2),
                                first.cartesian.acceleration +
                                    r1.applyInverseTo(a2 + 2.0 * w1.cross(v2) + w1.cross(w1CrossP2) + dw1.cross(p2)));
}

AngularCoordinates compositeRotation(const FrameTransform& first, const FrameTransform& second) {
    const RotationQuaternion& r2 = second.angular.rotation;
    const Vector3dExt& w2 = second.angular.rotationRate;
    // first's rate is turned into second's destination frame and added to second's; the
    // acceleration adds the turned dw1 and subtracts w2 x (r2 w1) for that change of frame.
    const Vector3dExt r2w1 = r2.applyTo(first.angular.rotationRate);
    return AngularCoordinates(
        r2.compose(first.angular.rotation), w2 + r2w1,
        second.angular.rotationAcceleration + r2.applyTo(first.angular.rotationAcceleration) - w2.cross(r2w1));
}
}  // namespace

// E.g. a pure translation by t followed by a pure rotation R gives a transform mapping p to R(p +
// t).
FrameTransform::FrameTransform(const GenericDate& newDate, const FrameTransform& first, const FrameTransform& second)
    : FrameTransform(first.name + "/" + second.name, newDate, compositeTranslation(first, second),
                     compositeRotation(first, second)) {}

FrameTransform FrameTransform::getInverse() const {
    const RotationQuaternion& r = angular.rotation;
    const Vector3dExt& w = angular.rotationRate;
    const Vector3dExt& dw = angular.rotationAcceleration;
    // Working in the destination frame, the inverse translation is -R t, its velocity adds w x R
    // t, and its acceleration gathers the transport terms with flipped signs; e.g. a pure
    // translation by (1, 0, 0) inverts to one by (-1, 0, 0).
    const Vector3dExt rp = r.applyTo(cartesian.position);
    const Vector3dExt rv = r.applyTo(cartesian.velocity);
    const Vector3dExt ra = r.applyTo(cartesian.acceleration);
    const Vector3dExt wCrossRp = w.cross(rp);
    const CartesianCoordinates translation(-rp, wCrossRp - rv,
                                           -ra + 2.0 * w.cross(rv) + dw.cross(rp) - w.cross(wCrossRp));
    return FrameTransform("Inversed_" + name, date, translation, angular.negate());
}

FrameTransform FrameTransform::propagate(double dt) const {
    // Only the date and the rotation advance; the translation's velocity and acceleration are not
    // integrated into its position.
    return FrameTransform(name, date.addOffset(dt), cartesian, angular.propagate(dt));
}

Vector3dExt FrameTransform::transformPosition(const Vector3dExt& p) const {
    // Translates, then rotates, as transform does for coordinates, but with no velocity or
    // acceleration.
    return angular.rotation.applyTo(p + cartesian.position);
}

// The translation is ignored, so a direction keeps its length.
Vector3dExt FrameTransform::transform(const Vector3dExt& vector) const { return angular.rotation.applyTo(vector); }

CartesianCoordinates FrameTransform::transform(const CartesianCoordinates& coordinates) const {
    // The acceleration is carried through with the translation's own, so that a transform keeps
    // all three parts of the coordinates (the identity leaves them all unchanged).
    const CartesianCoordinates translated(coordinates.position + cartesian.position,
                                          coordinates.velocity + cartesian.velocity,
                                          coordinates.acceleration + cartesian.acceleration);
    return angular * translated;
}

void FrameTransform::getJacobian(Eigen::Matrix<double, 9, 9>& jacobian) const {
    // With P = M(p + t), V = M(v + t') - w x P, A = M(a + t'') - 2 w x V - w x (w x P) - dw x P:
    // dV/dp = -[w]x M, dA/dp = -[dw]x M - [w]x dV/dp and dA/dv = -2 [w]x M, each stored with the
    // output component as row and the input component as column.
    const Eigen::Matrix3d m = angular.rotation.getMatrix();
    const double wx = angular.rotationRate.x(), wy = angular.rotationRate.y(), wz = angular.rotationRate.z();
    const double dwx = angular.rotationAcceleration.x(), dwy = angular.rotationAcceleration.y(),
                 dwz = angular.rotationAcceleration.z();
    // Rows 3 to 5, columns 0 to 2 take dV/dp: row k holds component k - 3 of -(w x column i of M).
    for (int i = 0; i < 3; ++i) {
        jacobian(3, i) = -(wy * m(2, i) - wz * m(1, i));
        jacobian(4, i) = -(wz * m(0, i) - wx * m(2, i));
        jacobian(5, i) = -(wx * m(1, i) - wy * m(0, i));
    }
    // This loop reads the dV/dp rows just written, so it must come after the first one.
    for (int i = 0; i < 3; ++i) {
        jacobian(6, i) = -(dwy * m(2, i) - dwz * m(1, i)) - (wy * jacobian(5, i) - wz * jacobian(4, i));
        jacobian(7, i) = -(dwz * m(0, i) - dwx * m(2, i)) - (wz * jacobian(3, i) - wx * jacobian(5, i));
        jacobian(8, i) = -(dwx * m(1, i) - dwy * m(0, i)) - (wx * jacobian(4, i) - wy * jacobian(3, i));
    }
    // dA/dv is -2 w x M column by column, in rows 6 to 8 and columns 3 to 5.
    for (int i = 0; i < 3; ++i) {
        jacobian(6, i + 3) = -2.0 * (wy * m(2, i) - wz * m(1, i));
        jacobian(7, i + 3) = -2.0 * (wz * m(0, i) - wx * m(2, i));
        jacobian(8, i + 3) = -2.0 * (wx * m(1, i) - wy * m(0, i));
    }
}

}  // namespace lowthrust
