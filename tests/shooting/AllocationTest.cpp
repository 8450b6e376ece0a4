// A residual evaluation is one whole propagation and runs eight times per Newton iteration: once
// warmed up (integrator and event buffers sized), it must not allocate.
#include <gtest/gtest.h>

#include "common/AllocationCounter.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "mechanics/State.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintSmaExEyInc.h"

using namespace lowthrust;

using namespace allocation_counter;

TEST(Allocation, ResidualEvaluationAllocatesNothing) {
    const double mu = 3.986004418e14;
    TDynamicsAveragedEquinoctial dynamics(mu, 1.08262668e-3, 6378137.0, ThrusterData(0.35, 17652.0));
    ConstraintSmaExEyInc constraint;
    AveragedProblemNlp problem(&dynamics, &constraint);
    double y[16] = {24505e3, -0.72, 0.02, 0.06, 0.0, 0.0, 1500.0};
    problem.setInitialState(y);
    State target(26600e3, 0.7, 1.1, -1.57, 0.0, 0.0, nullptr, mu);
    problem.setFinalState(target);
    const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6}, upper[7] = {1, 1, 1, 1, 1, 1, 1e9};
    problem.setBounds(lower, upper);
    problem.setDryMass(225.0);
    NonLinearEquationSolverOptions options;
    options.mprerr = options.mprmon = options.mprsol = 0;
    options.nitmax = 0;
    double z[7] = {0.7, 0.7, 0.0, -0.3, 0.0, -0.7, 0.3}, zscal[7] = {1, 1, 1, 1, 1, 1, 1};
    problem.Solve(7, z, zscal, 1e-8, options);  // fixes the scaling and warms the buffers up

    const double z2[7] = {0.6, 0.5, 0.1, -0.2, 0.1, -0.5, 0.35};
    double g[7];
    allocations = 0;
    counting = true;
    const long code = problem.Function(7, z2, g);
    counting = false;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(allocations.load(), 0);

    // The integrated Jacobian: its copies' storage is sized by the first call, reused afterwards.
    double jac[49];
    ASSERT_EQ(problem.Jacobian(7, 7, z2, jac), 0);
    allocations = 0;
    counting = true;
    const long jacobianCode = problem.Jacobian(7, 7, z, jac);
    counting = false;
    EXPECT_EQ(jacobianCode, 0);
    EXPECT_EQ(allocations.load(), 0);
}
