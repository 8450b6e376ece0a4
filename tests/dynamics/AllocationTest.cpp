// The right-hand side runs at every quadrature node of every integration step, so it must not
// allocate.
#include <gtest/gtest.h>

#include "averaging/ArcQuadrature.h"
#include "averaging/OrbitArcs.h"
#include "common/AllocationCounter.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/ShadowModel.h"
#include "environment/SolarEphemeris.h"

using namespace lowthrust;

using namespace allocation_counter;

TEST(Allocation, RightHandSideAllocatesNothing) {
    TDynamicsAveragedEquinoctial dyn(3.986004418e14, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.setScaling(4.2e7, 4.2e7, 1000.0);
    double x[16] = {0.2, 0.3, -0.1, 0.2, 0.1, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    double f[16];
    CommonVariables cv;

    allocations = 0;
    counting = true;
    dyn.ComputeCommonVariables(0.0, x, cv);
    dyn.getDynamics(0.5, cv, f);                        // averaged, J2 included
    dyn.TDynamicsEquinoctial::getDynamics(0.5, cv, f);  // instantaneous
    dyn.integrand(0.5, f);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    // The counter does see allocations (the pointer escapes, so the pair cannot be elided).
    double* volatile probe = nullptr;
    EXPECT_EQ(allocationsDuring([&] { probe = new double(1.0); }), 1);
    delete probe;
}

TEST(Allocation, EclipseUnitsAllocateNothing) {
    // They run once per averaged right-hand side (the Sun, the arcs, the rule) or per node.
    const double el[5] = {3.8, 0.73, 0.02, 0.06, 0.01};  // a GTO in Earth radii
    ShadowGeometry g;
    g.radius = 1.0;
    g.sunDistance = 23455.0;
    g.sunRadius = 109.1;
    ShadowArcs arcs;
    ArcQuadrature rule;
    Interval sunlit[ShadowArcs::kMaxArcs];
    double fraction = 0.0;
    const long count = allocationsDuring([&] {
        g.sunDir = sunPosition(80.5).direction;
        for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
            g.model = model;
            findShadowArcs(el, g, arcs);
            rule.place(sunlit, arcs.intervals(Lighting::Sunlit, sunlit, ShadowArcs::kMaxArcs));
            const Eigen::Vector3d r(-3.0, 0.9, 0.1);
            fraction += sunlitFraction(model, r, g.sunDir, g.sunDistance, g.radius, g.sunRadius);
        }
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rule.size(), kGaussLegendreSize);
    EXPECT_GE(fraction, 0.0);
}

TEST(Allocation, PerturbationRatesAllocateNothing) {
    // The Moon, the Sun and the drag (on the arc under the atmosphere's top of a GTO whose perigee
    // is at 270 km, and on a LEO revolution wholly in the air): built once, then per evaluation.
    Perturbations p;
    p.moon = p.sun = p.drag = true;
    p.area = 20.0;
    p.dragCoefficient = 2.2;
    p.epochDays = 9190.5;
    const PerturbationAveraging gto(p, scalingFor(42164e3, 3.986004418e14, 1200.0, 0.3), 6378137.0);
    const PerturbationAveraging leo(p, scalingFor(6778e3, 3.986004418e14, 1200.0, 0.3), 6378137.0);
    double xGto[16] = {0.58, 0.72815, 0.0, 0.06, 0.0, 0.0, 0.93, 1.1, 0.35, -0.3, 0.4, 0.12, 0.0, -0.5, 20.0, 3.7};
    double xLeo[16] = {1.003, 0.001, 0.0, 0.4, 0.1, 0.0, 0.93, 1.1, 0.35, -0.3, 0.4, 0.12, 0.0, -0.5, 20.0, 3.7};
    double f[16] = {0.0}, dLambdaT = 0.0;
    const long count = allocationsDuring([&] {
        gto.addRates(xGto, f, dLambdaT);
        leo.addRates(xLeo, f, dLambdaT);
    });
    EXPECT_EQ(count, 0);
    EXPECT_NE(dLambdaT, 0.0);
}
