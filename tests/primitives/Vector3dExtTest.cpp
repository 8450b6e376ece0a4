/*
 * Checks Vector3dExt and CartesianCoordinates. For Vector3dExt it covers constants, scaling and
 * Eigen-based construction, distance, orthogonal(), the accuracy of angle() near 0 and pi, and
 * dangledr against central differences. For CartesianCoordinates it covers momentum, setPV and
 * equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "primitives/CartesianCoordinates.h"
#include "primitives/Vector3dExt.h"

using namespace lowthrust;

namespace {
constexpr double kTol = 1e-15;  // a few ulps on unit-sized quantities
}

TEST(Vector3dExt, ConstructorsAndConstants) {
    EXPECT_EQ(Vector3dExt(), Vector3dExt::ZERO);
    EXPECT_EQ(Vector3dExt::PLUS_K, Vector3dExt(0, 0, 1));
    // The two-argument form scales the vector: 2 * (1, -2, 3) = (2, -4, 6).
    EXPECT_EQ(Vector3dExt(2.0, Vector3dExt(1, -2, 3)), Vector3dExt(2, -4, 6));
    const Eigen::Vector3d e(1, 2, 3);
    const Vector3dExt sum = Vector3dExt(e) + Vector3dExt(1, 1, 1);
    EXPECT_EQ(sum, Vector3dExt(2, 3, 4));
    // The vectors differ by (3, 4, 0), so the distance is 5.
    EXPECT_DOUBLE_EQ(Vector3dExt(1, 2, 3).distance(Vector3dExt(4, 6, 3)), 5.0);
}

TEST(Vector3dExt, OrthogonalBranchesAndZero) {
    // The x axis gives +z and the z axis gives +y, and the zero vector gives zero rather than a
    // NaN.
    EXPECT_EQ(Vector3dExt(1, 0, 0).orthogonal(), Vector3dExt(0, 0, 1));
    EXPECT_EQ(Vector3dExt(0, 0, 2).orthogonal(), Vector3dExt(0, 1, 0));
    EXPECT_EQ(Vector3dExt::ZERO.orthogonal(), Vector3dExt::ZERO);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    for (int k = 0; k < 200; ++k) {
        const Vector3dExt v(u(rng), u(rng), u(rng));
        const Vector3dExt w = v.orthogonal();
        EXPECT_NEAR(w.norm(), 1.0, kTol);
        // Dividing by |v| makes the orthogonality check independent of v's length, which here is
        // up to about 8.7.
        EXPECT_NEAR(w.dot(v) / v.norm(), 0.0, kTol);
    }
}

TEST(Vector3dExt, AngleIsAccurateNearZeroAndPi) {
    const Vector3dExt x(1, 0, 0);
    // Parallel and antiparallel inputs give exactly 0 and pi, and a zero vector gives 0.
    EXPECT_EQ(x.angle(Vector3dExt(3, 0, 0)), 0.0);
    EXPECT_EQ(x.angle(Vector3dExt(-2, 0, 0)), M_PI);
    EXPECT_EQ(x.angle(Vector3dExt::ZERO), 0.0);
    EXPECT_NEAR(x.angle(Vector3dExt(0, 1, 0)), M_PI / 2, kTol);
    // 1e-8 rad: acos alone would be wrong in the 9th digit here.
    const double small = 1e-8;
    EXPECT_NEAR(x.angle(Vector3dExt(std::cos(small), std::sin(small), 0)), small, 1e-22);
    // Near pi the bound is 4e-16, since pi - small is itself rounded at that level.
    EXPECT_NEAR(x.angle(Vector3dExt(-std::cos(small), std::sin(small), 0)), M_PI - small, 4e-16);
}

TEST(Vector3dExt, DangledrMatchesCentralDifferences) {
    // p and q depend linearly on three variables: p(r) = p0 + Jp^T r, q(r) = q0 + Jq^T r.
    const Vector3dExt p0(1.0, 0.3, -0.2), q0(0.1, 0.9, 0.4);
    Eigen::Matrix3d jp, jq;
    jp << 0.5, 0.1, -0.3, 0.0, 1.0, 0.2, 0.7, -0.4, 0.1;
    jq << -0.2, 0.3, 0.6, 0.1, 0.0, -0.5, 0.4, 0.2, 0.3;
    Vector3dExt grad;
    // dangledr stores in grad the gradient of the p-q angle with respect to the three variables.
    // Row k of jp and jq holds the change of p and q per unit of variable k, as the differences
    // below use.
    grad.dangledr(p0, q0, jp, jq);
    const double h = 1e-6;
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d dp = jp.row(k).transpose() * h, dq = jq.row(k).transpose() * h;
        const double plus = Vector3dExt(p0 + dp).angle(q0 + dq);
        const double minus = Vector3dExt(p0 - dp).angle(q0 - dq);
        // central difference error O(h^2) ~ 1e-12, rounding ~ 1e-16/h ~ 1e-10
        EXPECT_NEAR(grad(k), (plus - minus) / (2 * h), 1e-9) << "variable " << k;
    }
    // A zero p gives a zero gradient.
    grad.dangledr(Vector3dExt::ZERO, q0, jp, jq);
    EXPECT_EQ(grad, Vector3dExt::ZERO);
    grad.dangledr(p0, Vector3dExt(2.0, p0), jp, jq);  // parallel: no NaN
    EXPECT_EQ(grad, Vector3dExt::ZERO);
}

TEST(CartesianCoordinates, AccessorsMomentumAndEquality) {
    CartesianCoordinates c(Vector3dExt(1, 0, 0), Vector3dExt(0, 2, 0), Vector3dExt(5, 5, 5));
    // r x v = (1, 0, 0) x (0, 2, 0) = (0, 0, 2).
    EXPECT_EQ(c.getMomentum(), Vector3dExt(0, 0, 2));
    // The two-argument constructor sets the acceleration to zero.
    EXPECT_EQ(CartesianCoordinates(c.position, c.velocity).acceleration, Vector3dExt::ZERO);

    CartesianCoordinates other(Vector3dExt(7, 7, 7), Vector3dExt(8, 8, 8), Vector3dExt(9, 9, 9));
    other.setPV(c);
    EXPECT_EQ(other.getAcceleration(), Vector3dExt(9, 9, 9));  // kept by setPV
    EXPECT_TRUE(other == c);                                   // accelerations are not compared
    // getVelocity returns a writable reference, and even a change of 1e-300 breaks equality, so
    // the comparison is exact.
    other.getVelocity().x() = 1e-300;
    EXPECT_FALSE(other == c);
    EXPECT_EQ(CartesianCoordinates::ZERO.getPosition(), Vector3dExt::ZERO);
}
