/*
 * Exercises the rotation and kinematics types that frame transforms are built from. It covers
 * quaternion construction, application, composition and error messages, angular propagation with
 * rate and acceleration, and transform composition, inversion, Jacobian and pure translation. It
 * ends with orbits expressed in other frames. Random cases come from fixed-seed mt19937
 * generators, so every run sees the same values. Tolerances are scaled to the size of each
 * quantity rather than fixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/CorvaneException.h"
#include "frames/AngularCoordinates.h"
#include "frames/FrameTransform.h"
#include "frames/FramesFactory.h"
#include "frames/RotationQuaternion.h"
#include "mechanics/EquinoctialOrbit.h"
#include "mechanics/KeplerianOrbit.h"

using namespace lowthrust;

namespace {
constexpr double kTol = 1e-15;  // unit vectors through a few quaternion products

template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const CorvaneException& e) {
        return e.message();
    }
    return "<no CorvaneException>";
}

void expectNear(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected, double tol) {
    // Compares the norm of the difference, so tol bounds the Euclidean error of the whole vector,
    // and prints both vectors when it fails.
    EXPECT_NEAR((actual - expected).norm(), 0.0, tol)
        << "actual " << actual.transpose() << " expected " << expected.transpose();
}

Vector3dExt randomVector(std::mt19937& rng, double scale) {
    // Each component is drawn independently from [-scale, scale).
    std::uniform_real_distribution<double> u(-scale, scale);
    return Vector3dExt(u(rng), u(rng), u(rng));
}

RotationQuaternion randomRotation(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The false flag makes the constructor normalise the four components; the Errors test shows
    // (2, 0, 0, 0) becoming q0 = 1.
    return RotationQuaternion(u(rng), u(rng), u(rng), u(rng), false);
}

// A transform with every part non-zero: translation in metres, rates in rad/s.
FrameTransform randomTransform(std::mt19937& rng, const std::string& name) {
    // Position up to 1e7 m, velocity up to 1e3 m/s and acceleration up to 1 m/s^2 on each axis.
    const CartesianCoordinates translation(randomVector(rng, 1e7), randomVector(rng, 1e3), randomVector(rng, 1.0));
    // Rotation rate up to 1e-3 rad/s and rotation acceleration up to 1e-6 rad/s^2 on each axis.
    const AngularCoordinates angular(randomRotation(rng), randomVector(rng, 1e-3), randomVector(rng, 1e-6));
    return FrameTransform(name, GenericDate(10.0, Dastrel::MJD2000), translation, angular);
}

CartesianCoordinates randomCoordinates(std::mt19937& rng) {
    // Positions up to 4e7 m, so rate times position stays near 4e4 m/s in the velocity terms.
    return CartesianCoordinates(randomVector(rng, 4e7), randomVector(rng, 5e3), randomVector(rng, 10.0));
}

// Coordinates agree to relative 1e-13 per part: each transform costs a few ulps of the largest
// term (translation 1e7 m, rate x position ~ 1e4 m/s).
void expectSameCoordinates(const CartesianCoordinates& a, const CartesianCoordinates& b) {
    // Absolute bounds: 1e-5 m in position, 1e-8 m/s in velocity, 1e-10 m/s^2 in acceleration.
    expectNear(a.position, b.position, 1e-13 * 1e8);
    expectNear(a.velocity, b.velocity, 1e-13 * 1e5);
    expectNear(a.acceleration, b.acceleration, 1e-13 * 1e3);
}
}  // namespace

TEST(RotationQuaternion, AxisAngleAndVectorPairs) {
    // A quarter turn about z maps x to y and y to -x; applyTo and operator* must agree.
    const RotationQuaternion quarter(Vector3dExt(0, 0, 1), M_PI / 2);
    expectNear(quarter.applyTo(Vector3dExt(1, 0, 0)), Vector3dExt(0, 1, 0), kTol);
    expectNear(quarter * Vector3dExt(0, 1, 0), Vector3dExt(-1, 0, 0), kTol);
    EXPECT_NEAR(quarter.getAngle(), M_PI / 2, kTol);
    expectNear(quarter.getAxis(), Vector3dExt(0, 0, 1), kTol);

    // The identity has no defined axis; the returned x axis and angle 0 are pinned here as the
    // convention.
    EXPECT_EQ(RotationQuaternion::IDENTITY.getAngle(), 0.0);
    EXPECT_EQ(RotationQuaternion::IDENTITY.getAxis(), Vector3dExt(1, 0, 0));
    EXPECT_EQ(RotationQuaternion::IDENTITY.getQ0(), 1.0);

    std::mt19937 rng(42);
    for (int k = 0; k < 100; ++k) {
        const Vector3dExt u = randomVector(rng, 3.0), v = randomVector(rng, 3.0);
        // The rotation from u to v maps u's direction onto v's and keeps its length. The expected
        // vector is therefore v rescaled to |u|, and the tolerance grows with |u|.
        const RotationQuaternion r(u, v);
        expectNear(r.applyTo(u), Vector3dExt(u.norm() / v.norm(), v), 1e-14 * u.norm());
        // Axis and angle rebuild the same rotation.
        // asin(|q|) for the angle amplifies rounding by up to 1/|q0| <= 10
        const RotationQuaternion again(r.getAxis(), r.getAngle());
        const Vector3dExt w = randomVector(rng, 1.0);
        // The tolerance is 1e-13 instead of 1e-14 because of the amplification noted above.
        expectNear(again.applyTo(w), r.applyTo(w), 1e-13);
    }
    // Opposite vectors: a half turn about an axis orthogonal to u.
    for (const Vector3dExt& u : {Vector3dExt(1, 0, 0), Vector3dExt(0.3, -2, 0.5), Vector3dExt(0, 0, 7)}) {
        // Vector3dExt(-1.0, u) is -u. The cross product of u and -u vanishes, so the constructor
        // must choose some axis orthogonal to u. Only orthogonality and the angle pi are checked,
        // not which axis is picked.
        const RotationQuaternion half(u, Vector3dExt(-1.0, u));
        EXPECT_NEAR(half.getAngle(), M_PI, kTol);
        EXPECT_NEAR(half.getAxis().dot(u), 0.0, kTol);
        expectNear(half.applyTo(u), Vector3dExt(-1.0, u), 1e-15 * u.norm());
    }
}

TEST(RotationQuaternion, MatrixCompositionAndInverse) {
    std::mt19937 rng(7);
    for (int k = 0; k < 100; ++k) {
        const RotationQuaternion r1 = randomRotation(rng), r2 = randomRotation(rng);
        const Vector3dExt v = randomVector(rng, 1.0);
        // The matrix form and the quaternion product must give the same image; the factor 4 allows
        // for the extra rounding of the matrix entries.
        expectNear(r1.getMatrix() * v, r1.applyTo(v), kTol * 4);
        expectNear(r1.applyInverseTo(r1.applyTo(v)), v, kTol * 4);
        expectNear(r1.inverse().applyTo(v), r1.applyInverseTo(v), kTol * 4);
        // compose: r2 first, then r1.
        expectNear((r1 * r2).applyTo(v), r1.applyTo(r2.applyTo(v)), kTol * 8);
        expectNear(r1.compose(r2).applyTo(v), r1.applyTo(r2.applyTo(v)), kTol * 8);
        // inverseCompose(r2) applies r2 first, then the inverse of r1.
        expectNear(r1.inverseCompose(r2).applyTo(v), r1.applyInverseTo(r2.applyTo(v)), kTol * 8);
        EXPECT_NEAR(r1.compose(r1.inverse()).getAngle(), 0.0, 1e-7);  // acos-free branch: ~sqrt(eps)
        const Eigen::Matrix3d m = r1.getMatrix();
        // The matrix must be orthonormal with determinant +1, a proper rotation with no
        // reflection.
        EXPECT_NEAR((m * m.transpose() - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-15 * 8);
        EXPECT_NEAR(m.determinant(), 1.0, 1e-15 * 8);
    }
}

TEST(RotationQuaternion, Errors) {
    // The component check prints the quaternion to standard output before throwing, so both the
    // message and the printed line are compared.
    testing::internal::CaptureStdout();
    // A norm of 1e-13 counts as too small to normalise.
    EXPECT_EQ(messageOf([] { RotationQuaternion(1e-13, 0, 0, 0, false); }), "Invalid quaternion for a rotation!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RotationQuaternion Q=1e-13  0  0  0  \n");
    testing::internal::CaptureStdout();
    // NaN components are rejected with the same message; what they print is discarded unchecked.
    EXPECT_EQ(messageOf([] { RotationQuaternion(std::nan(""), 1, 0, 0, false); }),
              "Invalid quaternion for a rotation!");
    testing::internal::GetCapturedStdout();
    // Stored as given when declared normalised.
    EXPECT_EQ(RotationQuaternion(0, 0, 0, 0, true).getQ0(), 0.0);
    // A non-normalised (2, 0, 0, 0) is scaled to unit length, giving q0 = 1.
    EXPECT_EQ(RotationQuaternion(2, 0, 0, 0, false).getQ0(), 1.0);

    testing::internal::CaptureStdout();
    // The zero-axis message embeds the angle and the axis components with six decimals each.
    EXPECT_EQ(messageOf([] { RotationQuaternion(Vector3dExt(0, 0, 0), 1.5); }),
              "RotationQuaternion: ZERO_NORM_FOR_ROTATION_AXIS, angle=1.500000, axis=[0.000000, "
              "0.000000, 0.000000]");
    EXPECT_EQ(messageOf([] { RotationQuaternion(Vector3dExt(1, 0, 0), Vector3dExt(0, 0, 0)); }),
              "At least one vector is of size zero.");
    // Building angular coordinates from a vector pair runs the same zero-length check as the
    // quaternion pair constructor.
    EXPECT_EQ(messageOf([] { AngularCoordinates(Vector3dExt(0, 0, 0), Vector3dExt(1, 0, 0)); }),
              "At least one vector is of size zero.");
    // Unlike the component check, none of these three errors prints anything before throwing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AngularCoordinates, RatePropagationAndNegation) {
    const RotationQuaternion start(Vector3dExt(0.2, -0.5, 1.0), 0.8);
    const Vector3dExt rate(1e-3, 2e-3, -5e-4);
    const AngularCoordinates ac(start, rate, Vector3dExt());
    const double dt = 60.0;
    // With zero rotation acceleration, propagation turns start at the constant rate for 60 s.
    const AngularCoordinates later = ac.propagate(dt);
    // The rate that takes start to the propagated rotation is the rate itself.
    expectNear(AngularCoordinates::estimateRate(start, later.rotation, dt), rate, 1e-17);
    // Zero tolerance: without acceleration the propagated rate is exactly the original one.
    expectNear(later.getRotationQuaternionRate(), rate, 0.0);
    // Propagating back by the same step returns to the start rotation.
    const AngularCoordinates back = later.propagate(-dt);
    const Vector3dExt w(1, 2, 3);
    expectNear(back.rotation.applyTo(w), start.applyTo(w), 1e-14);

    // Spin-up about a fixed axis: angle r*dt + alpha*dt^2/2, rate r + alpha*dt, acceleration alpha.
    const Vector3dExt axis = Vector3dExt(1.0, 2.0, -2.0) / 3.0;
    const double r = 1e-3, alpha = 2e-6;
    // Rate and acceleration lie on one axis, so the whole motion stays about that axis. With dt =
    // 60 the angle is 1e-3*60 + 0.5*2e-6*3600 = 0.0636 rad, and the rate becomes 1e-3 + 2e-6*60 =
    // 1.12e-3 rad/s.
    const AngularCoordinates spin(start, Vector3dExt(r, axis), Vector3dExt(alpha, axis));
    const AngularCoordinates spun = spin.propagate(dt);
    // Composing with start's inverse removes the initial attitude, leaving only the turn that
    // propagation added.
    const RotationQuaternion turned = spun.rotation.compose(start.inverse());
    EXPECT_NEAR(turned.getAngle(), r * dt + 0.5 * alpha * dt * dt, 1e-15);
    expectNear(turned.applyTo(axis), axis, 1e-15);
    expectNear(spun.rotationRate, Vector3dExt(r + alpha * dt, axis), 1e-18);
    expectNear(spun.rotationAcceleration, Vector3dExt(alpha, axis), 1e-21);
    // In general the quadratic step is the rate-only step followed by the acceleration's own turn.
    const AngularCoordinates withAcc(start, rate, Vector3dExt(1e-6, 0, 2e-6));
    const AngularCoordinates q = withAcc.propagate(dt);
    // The rate-only part: the same start and rate with no acceleration, propagated over dt.
    const FrameTransform linearStep("L", GenericDate(), AngularCoordinates(start, rate, Vector3dExt()).propagate(dt));
    // The acceleration's own turn is about alpha with angle -0.5*|alpha|*dt^2, rate dt*alpha and
    // acceleration alpha. For alpha = (1e-6, 0, 2e-6), |alpha| is about 2.236e-6 and the angle is
    // about -4.02e-3 rad.
    const FrameTransform accelerationTurn(
        "Q", GenericDate(),
        AngularCoordinates(
            RotationQuaternion(withAcc.rotationAcceleration, -0.5 * withAcc.rotationAcceleration.norm() * dt * dt),
            Vector3dExt(dt, withAcc.rotationAcceleration), withAcc.rotationAcceleration));
    // The three-argument constructor applies its first transform, then its second, as the
    // composite test below shows.
    const FrameTransform composed(GenericDate(), linearStep, accelerationTurn);
    expectNear(q.rotationRate, composed.angular.rotationRate, 1e-18);
    expectNear(q.rotationAcceleration, composed.angular.rotationAcceleration, 1e-21);
    expectNear(q.rotation.applyTo(axis), composed.angular.rotation.applyTo(axis), 1e-15);

    // Negation inverts the attitude, as the next check shows, and re-expresses the rate in the
    // other frame with opposite sign.
    const AngularCoordinates n = withAcc.negate();
    expectNear(n.rotation.applyTo(start.applyTo(w)), w, 1e-14);
    // The negated rate is -start^-1(rate), the rate seen from the rotated frame.
    expectNear(n.rotationRate, Vector3dExt(-1.0, start.applyInverseTo(rate)), 1e-18);
    // A rotation composed with its negation is at rest.
    const FrameTransform t("T", GenericDate(), withAcc), tn("N", GenericDate(), n);
    const FrameTransform both(GenericDate(), t, tn);
    expectNear(both.angular.rotationRate, Vector3dExt(), 1e-18);
    expectNear(both.angular.rotationAcceleration, Vector3dExt(), 1e-20);

    // A pair of vectors gives a pure attitude that maps x onto y, with zero rate.
    const AngularCoordinates fromPair(Vector3dExt(1, 0, 0), Vector3dExt(0, 1, 0));
    expectNear(fromPair.rotation.applyTo(Vector3dExt(1, 0, 0)), Vector3dExt(0, 1, 0), kTol);
    EXPECT_EQ(fromPair.rotationRate, Vector3dExt::ZERO);
    EXPECT_EQ(AngularCoordinates::IDENTITY.rotation.getQ0(), 1.0);
}

TEST(FrameTransform, CompositionWithTheInverseIsTheIdentity) {
    std::mt19937 rng(2024);
    for (int k = 0; k < 50; ++k) {
        const FrameTransform t = randomTransform(rng, "T");
        const FrameTransform u = randomTransform(rng, "U");
        const CartesianCoordinates c = randomCoordinates(rng);
        // Both orders of applying the transform and its inverse are checked, since each order
        // exercises different terms.
        expectSameCoordinates(t.getInverse().transform(t.transform(c)), c);
        expectSameCoordinates(t.transform(t.getInverse().transform(c)), c);
        // The composite of a transform with its inverse must act as the identity, not only
        // applying them in turn.
        const FrameTransform roundTrip(t.date, t, t.getInverse());
        expectSameCoordinates(roundTrip.transform(c), c);
        // A composite is the two transforms in turn.
        const FrameTransform tu(t.date, t, u);
        expectSameCoordinates(tu.transform(c), u.transform(t.transform(c)));
        // A composite's name joins the two names with a slash, and an inverse's name gets the
        // prefix Inversed_.
        EXPECT_EQ(tu.name, "T/U");
        EXPECT_EQ(t.getInverse().name, "Inversed_T");
        // transformPosition must match the position part of the full transform.
        expectNear(t.transformPosition(c.position), t.transform(c).position, 1e-13 * 1e8);
        // A bare vector is only rotated, with no translation or rate terms, so the match is exact.
        expectNear(t.transform(c.velocity), t.angular.rotation.applyTo(c.velocity), 0.0);
    }
    // A pure translation: position, velocity and acceleration offsets with an identity attitude.
    const FrameTransform translation("move", GenericDate(), Vector3dExt(1, 2, 3), Vector3dExt(4, 5, 6),
                                     Vector3dExt(7, 8, 9));
    const CartesianCoordinates moved = translation.transform(CartesianCoordinates::ZERO);
    EXPECT_EQ(moved.position, Vector3dExt(1, 2, 3));
    EXPECT_EQ(moved.velocity, Vector3dExt(4, 5, 6));
    EXPECT_EQ(moved.acceleration, Vector3dExt(7, 8, 9));

    // Advancing 86400 s moves the default date's value to exactly 1, and the name is kept.
    const FrameTransform later = translation.propagate(86400.0);
    EXPECT_EQ(later.date.value, 1.0);
    EXPECT_EQ(later.name, "move");
    EXPECT_EQ(later.cartesian.position, Vector3dExt(1, 2, 3));
}

TEST(FrameTransform, JacobianMatchesCentralDifferences) {
    std::mt19937 rng(99);
    const FrameTransform t = randomTransform(rng, "T");
    const CartesianCoordinates c = randomCoordinates(rng);
    // Every entry is preset to -7 so entries that getJacobian does not write can be recognised
    // afterwards.
    Eigen::Matrix<double, 9, 9> jacobian = Eigen::Matrix<double, 9, 9>::Constant(-7.0);
    t.getJacobian(jacobian);
    const auto pack = [](const CartesianCoordinates& x) {
        Eigen::Matrix<double, 9, 1> y;
        y << x.position, x.velocity, x.acceleration;
        return y;
    };
    for (int col = 0; col < 6; ++col) {
        const double h = col < 3 ? 1e3 : 1e-1;  // the transform is affine: any step is exact
        // Each column perturbs one component: columns 0-2 perturb position and columns 3-5 perturb
        // velocity.
        CartesianCoordinates plus = c, minus = c;
        (col < 3 ? plus.position : plus.velocity)(col % 3) += h;
        (col < 3 ? minus.position : minus.velocity)(col % 3) -= h;
        // A central difference over plus and minus h, packed as position, velocity, acceleration
        // rows to match the Jacobian layout.
        const Eigen::Matrix<double, 9, 1> diff = (pack(t.transform(plus)) - pack(t.transform(minus))) / (2 * h);
        // Written blocks: dV/dp (rows 3-5, columns 0-2), dA/dp and dA/dv (rows 6-8, columns 0-5).
        for (int row = (col < 3 ? 3 : 6); row < 9; ++row) {
            // Position rows, and velocity rows of the velocity columns, are not compared here; the
            // checks below expect some of those entries still at -7.
            EXPECT_NEAR(jacobian(row, col), diff(row), 1e-9) << "row " << row << " col " << col;
        }
    }
    // Blocks on and above the diagonal are left as they were.
    EXPECT_EQ(jacobian(0, 0), -7.0);
    EXPECT_EQ(jacobian(4, 4), -7.0);
    EXPECT_EQ(jacobian(0, 8), -7.0);
    EXPECT_EQ(jacobian(8, 8), -7.0);
}

TEST(FrameTransform, TheThreeFramesCoincideAtAnyDate) {
    const Frame* frames[] = {FramesFactory::GCRF, FramesFactory::ICRF, FramesFactory::EME2000};
    const CartesianCoordinates c(Vector3dExt(7e6, -1e6, 3e5), Vector3dExt(10, 7500, -3), Vector3dExt(-8, 1, 0.5));
    for (const Frame* from : frames)
        for (const Frame* to : frames)
            for (double mjd : {-1e4, 0.0, 9131.25}) {
                SCOPED_TRACE(from->name + " -> " + to->name);
                // Every ordered pair, including a frame with itself, is tried at three dates.
                // EXPECT_EQ rather than a tolerance demands bit-for-bit unchanged output.
                const FrameTransform t = from->getTransformTo(*to, GenericDate(mjd, Dastrel::MJD2000));
                const CartesianCoordinates out = t.transform(c);
                EXPECT_EQ(out.position, c.position);
                EXPECT_EQ(out.velocity, c.velocity);
                EXPECT_EQ(out.acceleration, c.acceleration);
            }
    // The shared identity transform carries its own name, a fixed Julian date and a unit scalar
    // part.
    const FrameTransform& id = FrameTransform::IDENTITY;
    EXPECT_EQ(id.name, "Identity");
    EXPECT_EQ(id.date.getJD(), 2451545.0);
    EXPECT_EQ(id.angular.rotation.getQ0(), 1.0);
}

TEST(Orbit, CoordinatesInAnotherFrame) {
    const GenericDate date(100.0, Dastrel::MJD2000);
    // A Keplerian orbit defined in EME2000, with the mu value also used by the input tests.
    const KeplerianOrbit kep(2.4e7, 0.7, 0.5, 0.2, 0.1, 2.5, TRUE_ANOMALY, FramesFactory::EME2000, date,
                             3.986004418e14);
    const CartesianCoordinates own = kep.getCartesianCoordinates();
    // The three frames coincide, so the coordinates must match exactly in each of them.
    EXPECT_EQ(kep.getCartesianCoordinates(FramesFactory::EME2000), own);
    EXPECT_EQ(kep.getCartesianCoordinates(FramesFactory::GCRF), own);
    EXPECT_EQ(kep.getCartesianCoordinates(FramesFactory::ICRF), own);
    // The acceleration a coordinate-built orbit keeps goes through as well.
    CartesianCoordinates withAcc = own;
    // An orbit built from coordinates keeps an explicit acceleration, and a change of frame must
    // carry it through.
    withAcc.acceleration = Vector3dExt(1, 2, 3);
    const EquinoctialOrbit eq(withAcc, FramesFactory::ICRF, date, 3.986004418e14);
    EXPECT_EQ(eq.getCartesianCoordinates(FramesFactory::GCRF).acceleration, Vector3dExt(1, 2, 3));
    // Without a frame there is nothing to transform from.
    const KeplerianOrbit loose(2.4e7, 0.7, 0.5, 0.2, 0.1, 2.5, TRUE_ANOMALY, nullptr, date, 3.986004418e14);
    // A null target frame means the orbit's own coordinates, so no transform is needed even
    // without a frame.
    EXPECT_EQ(loose.getCartesianCoordinates(nullptr), loose.getCartesianCoordinates());
    // The message names a missing source frame as (none).
    EXPECT_EQ(messageOf([&] { loose.getCartesianCoordinates(FramesFactory::GCRF); }),
              "Orbit: cannot express coordinates from frame (none) to frame GCRF");
}
