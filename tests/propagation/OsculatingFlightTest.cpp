// The pieces of the osculating flight: the J2 acceleration, the recorded averaged propagation read
// at a time, and the resolved averaged equations.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "dynamics/EquinoctialGauss.h"
#include "frames/FramesFactory.h"
#include "mechanics/EquinoctialOrbit.h"
#include "primitives/GenericDate.h"
#include "propagation/OsculatingFlight.h"

using namespace lowthrust;

TEST(OsculatingFlight, ZonalAccelerationIsTheGradientOfTheJ2Potential) {
    // Against the Cartesian J2 acceleration -3/2 J2 R^2 mu / r^5 (x (1 - 5 z^2/r^2), y (...),
    // z (3 - 5 z^2/r^2)) projected on T (velocity), W (angular momentum) and N = W x T; scaled
    // units (mu = 1), relative 1e-12 (rounding only: both are closed forms).
    const double coefficient = 1.08263e-3 * 0.15 * 0.15;
    const double cases[][6] = {
        {1.0, 0.3, -0.4, 0.1, -0.2, 1.1}, {1.3, 0.0, 0.0, 0.5, 0.4, -2.0}, {0.8, -0.6, 0.2, -0.9, 0.3, 3.0}};
    for (const auto& c : cases) {
        const EquinoctialOrbit orbit(c[0], c[1], c[2], c[3], c[4], c[5], TRUE_LONGITUDE, FramesFactory::EME2000,
                                     GenericDate(0.0, Dastrel::JD), 1.0);
        const CartesianCoordinates pv = orbit.getCartesianCoordinates();
        const Eigen::Vector3d r(pv.getPosition()[0], pv.getPosition()[1], pv.getPosition()[2]);
        const Eigen::Vector3d v(pv.getVelocity()[0], pv.getVelocity()[1], pv.getVelocity()[2]);
        const double rn = r.norm(), z2 = r.z() * r.z() / (rn * rn);
        const double k = -1.5 * coefficient / std::pow(rn, 5);
        const Eigen::Vector3d cartesian(k * r.x() * (1 - 5 * z2), k * r.y() * (1 - 5 * z2), k * r.z() * (3 - 5 * z2));
        const Eigen::Vector3d T = v.normalized(), W = r.cross(v).normalized(), N = W.cross(T);

        const double el[7] = {c[0], c[1], c[2], c[3], c[4], c[5], 1.0};
        equinoctial::OrbitTerms o;
        equinoctial::computeOrbitTerms(el, o);
        equinoctial::PointTerms t;
        equinoctial::computePointTerms(o, std::cos(c[5]), std::sin(c[5]), t);
        double a[3];
        zonalAcceleration(o, t, coefficient, a);
        const double scale = cartesian.norm();
        EXPECT_NEAR(a[0], cartesian.dot(T), 1e-12 * scale);
        EXPECT_NEAR(a[1], cartesian.dot(N), 1e-12 * scale);
        EXPECT_NEAR(a[2], cartesian.dot(W), 1e-12 * scale);
    }
}

TEST(OsculatingFlight, RecordedPropagationReadsItselfBackAtAnyTime) {
    // At the end of each kept step atTime(s) must return that step's end point (its own time), and
    // between steps a point whose time entry is the asked time (relative 1e-13); outside the
    // propagation the end points.
    ThrusterData thruster(0.35, 1800.0 * 9.80665);
    TDynamicsAveragedEquinoctial model(3.986004418e14, 0.0, 6378137.0, thruster);
    model.setScaling(42164137.0, 42164137.0, 1500.0);
    const double y0[16] = {0.5786, -0.7278, 0.0254, 0.0612, 0.0, 0.0,  1.0, 0.7,
                           0.7,    0.0,     -0.3,   0.0,    0.0, -0.7, 0.9, 0.0};
    RecordedPropagation p(&model);
    p.SetOptions(1e-10, 1e-10, 0.0);
    ASSERT_EQ(p.run(y0), 1);
    ASSERT_GT(p.stepCount(), 10u);
    double out[16];
    for (int k = 0; k <= 97; ++k) {
        const double s = p.endTime() * k / 97.0;
        p.atTime(s, out);
        EXPECT_NEAR(out[15], s, 1e-13 * p.endTime()) << k;
    }
    p.atTime(p.endTime(), out);
    for (int j = 0; j < 16; ++j) EXPECT_NEAR(out[j], p.endPoint()[j], 1e-12) << j;
    p.atTime(-1.0, out);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(out[j], y0[j]) << j;

    // The resolved rule and the 24-node rule agree on a near-circular orbit (their difference is
    // the 24-node rule's error, below 1e-8 there) and differ at e = 0.73 (above 1e-6 of the rate).
    ResolvedAveragedEquinoctial resolved(3.986004418e14, 0.0, 6378137.0, thruster, 128);
    resolved.setScaling(42164137.0, 42164137.0, 1500.0);
    for (double e : {0.01, 0.73}) {
        double x[16];
        std::copy(y0, y0 + 16, x);
        x[1] = -e;
        x[2] = 0.0;
        CommonVariables cv;
        model.ComputeCommonVariables(0.0, x, cv);
        double gauss[16], trapezoid[16];
        model.getDynamics(0.0, cv, gauss);
        resolved.getDynamics(0.0, cv, trapezoid);
        const double difference = std::fabs(gauss[15] - trapezoid[15]) / trapezoid[15];
        if (e < 0.1)
            EXPECT_LT(difference, 1e-8);
        else
            EXPECT_GT(difference, 1e-6);
    }
}
