// The integrated Jacobian of the shooting residuals (shooting/AveragedProblemNlp.h): the derivative
// of the integrator's map, checked against central differences of the residuals themselves, on a
// minimum-time transfer, one through the Earth's shadow and a minimum-propellant one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/ExampleProblems.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ShootingSetup.h"
#include "problem/AveragedDynamics.h"
#include "problem/Objective.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/TerminalConstraintBase.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

constexpr int kMax = AveragedProblemNlp::kMaxUnknowns;

// One shooting problem of an example, at the example's guess.
struct Shooting {
    example_problems::Problem p;
    TransferProblem problem;
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<TerminalConstraintBase> constraint;
    std::unique_ptr<AveragedProblemNlp> nlp;
    int n = AveragedProblemNlp::kUnknowns;
    double z[kMax] = {};

    // durationDays > 0: minimum propellant over that duration with the throttle smoothed by epsilon.
    Shooting(const char* example, double durationDays, double epsilon)
        : Shooting(loadExample(example), durationDays, epsilon) {}
    Shooting(example_problems::Problem given, double durationDays, double epsilon)
        : p(std::move(given)), problem(TransferProblem::from(p.def)) {
        const Objective objective =
            durationDays > 0.0 ? Objective::minimumPropellant(durationDays, epsilon) : Objective::minimumTime();
        dynamics = makeAveragedDynamics(problem, objective);
        constraint = makeTerminalConstraint(problem.target);
        nlp = std::make_unique<AveragedProblemNlp>(dynamics.get(), constraint.get());
        const Unknowns u = Unknowns::fromContext(p.ctx);
        configureShootingProblem(*nlp, problem, u);
        u.toArray(z);
        if (durationDays > 0.0) {
            nlp->setFixedDuration(durationDays);
            n = kMax;
            z[7] = -1.0;
        }
        nlp->prepareScaling(z);
    }

    // Central differences of the residuals, each propagated with its own steps at tolerance tol.
    void differences(double tol, double increment, double* jac) {
        nlp->getPropagator()->settol(tol, tol);
        double up[kMax], down[kMax], moved[kMax];
        for (int k = 0; k < n; ++k) {
            std::copy(z, z + n, moved);
            const double h = increment * std::max(std::fabs(z[k]), 1.0);
            moved[k] = z[k] + h;
            ASSERT_EQ(nlp->Function(n, moved, up), 0);
            moved[k] = z[k] - h;
            ASSERT_EQ(nlp->Function(n, moved, down), 0);
            for (int i = 0; i < n; ++i) jac[i * n + k] = (up[i] - down[i]) / (2.0 * h);
        }
    }
};

// The largest difference of a and b in a column over the column's largest entry of b.
double worstColumnError(int n, const double* a, const double* b) {
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        double size = 0.0, error = 0.0;
        for (int i = 0; i < n; ++i) {
            size = std::max(size, std::fabs(b[i * n + k]));
            error = std::max(error, std::fabs(a[i * n + k] - b[i * n + k]));
        }
        worst = std::max(worst, error / size);
    }
    return worst;
}

}  // namespace

// Two checks per case, at the example's guess:
// - smoothness: the central differences at the increment and at twice it differ by 3 times the
//   truncation error (order h^2) of the first, plus the change of the steps that the differences
//   help choose: measured 7.5e-10 to 8e-9 (column-relative). Copies on steps of their own would
//   differ by about the tolerance over the increment, 1e-9 / 7.6e-6 ~ 1e-4. Bound 5e-8.
// - the flow's derivative: against central differences (increment 1e-4) of the residuals, each
//   propagated on its own steps at 1e-13. These agree with the same differences at 1e-5 to 4e-8
//   (eclipse-free and shadow) and 7e-6 (the smoothed throttle's higher derivatives); the measured
//   gaps are 6e-8, 9e-8 and 1.6e-5: bounds 1e-6 and 1e-4. A wrong column, row, sign or scale
//   fails them by orders of magnitude.
TEST(ShootingJacobian, IsTheDerivativeOfTheIntegratorsMap) {
    struct Case {
        const char* name;
        const char* example;
        double durationDays;  // 0: minimum time
        double epsilon;       // the throttle's smoothing
        double flowTolerance;
    };
    const Case cases[] = {
        {"minimum time", "gto_geo.xml", 0.0, 0.0, 1e-6},
        {"through the shadow", "gto_geo_eclipse.xml", 0.0, 0.0, 1e-6},
        {"minimum propellant", "gto_geo.xml", 125.0, 0.1, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shooting s(c.example, c.durationDays, c.epsilon);
        const int n = s.n;
        double integrated[kMax * kMax], twice[kMax * kMax], reference[kMax * kMax];
        ASSERT_EQ(s.nlp->Jacobian(n, n, s.z, integrated), 0);
        s.nlp->setSensitivityIncrement(2.0 * AveragedProblemNlp::kSensitivityIncrement);
        ASSERT_EQ(s.nlp->Jacobian(n, n, s.z, twice), 0);
        EXPECT_LT(worstColumnError(n, twice, integrated), 5e-8);
        s.differences(1e-13, 1e-4, reference);
        EXPECT_LT(worstColumnError(n, integrated, reference), c.flowTolerance);
    }
}

// With the shadow at the GTO's launch of the bundled eclipse example, and at an equinox where the
// forward differences stop short (residual norm 3e-5, Newton's "converged slowly"), the Newton
// iteration on the integrated Jacobian reaches the eclipse-free accuracy.
TEST(ShootingJacobian, EclipseSolvesReachTheEclipseFreeResidual) {
    struct Case {
        const char* epoch;  // null: the example's own
        EclipseModel model;
        double bound;
    };
    // Measured: 5.5e-12 (2000-01-01, cylinder) and 3.0e-8 (2024-09-22, cones; "converged slowly",
    // the square-root kinks of the rates where revolutions start meeting the penumbra).
    const Case cases[] = {{nullptr, EclipseModel::Cylindrical, 1e-9},
                          {"2024-09-22T12:44:00", EclipseModel::Conical, 1e-7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch ? c.epoch : "the example's epoch");
        example_problems::Problem p = loadExample("gto_geo_eclipse.xml");
        p.ctx.initGuessMultiStart = false;
        p.def.eclipse = c.model;
        if (c.epoch) setEpoch(p.def, c.epoch);
        log::ScopedSink quiet([](const log::Message&) {});
        const SolveResult r = solveProblem(TransferProblem::from(p.def), SolveRequest::fromContext(p.ctx, false));
        ASSERT_TRUE(r.solved()) << r.figures.failure;
        EXPECT_LT(r.figures.residualNorm, c.bound);
        EXPECT_GT(r.figures.jacobians, 0);
    }
}
