// Dormand-Prince integrator on problems with known solutions, its dense output, and the step
// counts and return codes of its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/CorvaneException.h"
#include "core/LtException.h"
#include "integration/Integrator.h"

using namespace lowthrust;

namespace {

using Rhs = std::function<void(double, const double*, double*)>;
using Observer = std::function<int(long, double, double, const double*)>;

// An integrator whose right-hand side and observer are given as callables.
class TestIntegrator : public Integrator {
public:
    TestIntegrator(unsigned dim, Rhs f) : Integrator(dim, ODE_DOPRI5), rhs(std::move(f)) {}
    void DiffEqn(double x, const double* y, double* dydx) override { rhs(x, y, dydx); }
    int AtStep(long nr, double xo, double x, const double* y) override {
        ++observerCalls;
        return observer ? observer(nr, xo, x, y) : 0;
    }
    Rhs rhs;
    Observer observer;
    int observerCalls = 0;
};

// y'' = -y as (y, y'), exact (sin x, cos x) from (0, 1).
void oscillator(double, const double* y, double* d) {
    d[0] = y[1];
    d[1] = -y[0];
}

// y1' = -y1, y2' = y1 - 2 y2 from (1, 0): exact (e^-x, e^-x - e^-2x).
void triangular(double, const double* y, double* d) {
    d[0] = -y[0];
    d[1] = y[0] - 2.0 * y[1];
}
double triangularExact(int i, double x) { return i == 0 ? std::exp(-x) : std::exp(-x) - std::exp(-2.0 * x); }

// Planar two-body problem with mu = 1: state (x, y, vx, vy).
void kepler(double, const double* s, double* d) {
    const double r2 = s[0] * s[0] + s[1] * s[1];
    const double r3 = r2 * std::sqrt(r2);
    d[0] = s[2];
    d[1] = s[3];
    d[2] = -s[0] / r3;
    d[3] = -s[1] / r3;
}

// Exact two-body position at time t for a = 1, mu = 1, pericentre on +x at t = 0.
void keplerExact(double e, double t, double* pos) {
    double E = t;
    for (int k = 0; k < 50; ++k) E -= (E - e * std::sin(E) - t) / (1.0 - e * std::cos(E));
    pos[0] = std::cos(E) - e;
    pos[1] = std::sqrt(1.0 - e * e) * std::sin(E);
}

}  // namespace

TEST(DormandPrince5, OscillatorGlobalErrorFollowsTolerance) {
    // Over 2 pi with atol = rtol = tol, the global error of a well-conditioned problem stays within a
    // small multiple of tol; 50 tol leaves room for the accumulation over ~tens of steps.
    double previousError = 1.0;
    for (double tol : {1e-6, 1e-8, 1e-10, 1e-12}) {
        SCOPED_TRACE(tol);
        TestIntegrator ig(2, oscillator);
        ig.settol(tol, tol);
        ASSERT_EQ(ig.Initialise(no_call), 1);
        double x = 0.0;
        double y[2] = {0.0, 1.0};
        const double xend = 2.0 * M_PI;
        ASSERT_EQ(ig.solve_normal(x, y, xend, no_call, 0.0, 0.0), 1);
        EXPECT_EQ(x, xend);
        const double error = std::hypot(y[0] - std::sin(xend), y[1] - std::cos(xend));
        EXPECT_LT(error, 50.0 * tol);
        EXPECT_LT(error, previousError);
        previousError = error;
        EXPECT_EQ(ig.nfcn, 6 * ig.nstep + 2);  // six new stages per step plus the start and hinit
        EXPECT_EQ(ig.nstep, ig.naccpt + ig.nrejct);
        EXPECT_EQ(ig.observerCalls, 0);
    }
}

TEST(DormandPrince5, KeplerOrbitOverTenPeriods) {
    // Eccentric orbit (e = 0.5) over ten periods. The along-track error accumulates over the
    // pericentre passages: measured at about 1e3-3e3 times the tolerance, so the bound is 5e3 tol;
    // each decade of tolerance must cut the error at least threefold. Energy and angular momentum
    // drift far less than the phase.
    const double e = 0.5;
    double previousError = 1.0;
    for (double tol : {1e-8, 1e-9, 1e-10, 1e-11, 1e-12}) {
        SCOPED_TRACE(tol);
        TestIntegrator ig(4, kepler);
        ig.settol(tol, tol);
        ASSERT_EQ(ig.Initialise(no_call), 1);
        double x = 0.0;
        double s[4] = {1.0 - e, 0.0, 0.0, std::sqrt((1.0 + e) / (1.0 - e))};
        const double energy0 = 0.5 * (s[2] * s[2] + s[3] * s[3]) - 1.0 / std::hypot(s[0], s[1]);
        const double momentum0 = s[0] * s[3] - s[1] * s[2];
        const double xend = 20.0 * M_PI;
        ASSERT_EQ(ig.solve_normal(x, s, xend, no_call, 0.0, 0.0), 1);
        double exact[2];
        keplerExact(e, xend, exact);
        const double error = std::hypot(s[0] - exact[0], s[1] - exact[1]);
        EXPECT_LT(error, 5e3 * tol);
        EXPECT_LT(error, previousError / 3.0);
        previousError = error;
        const double energy = 0.5 * (s[2] * s[2] + s[3] * s[3]) - 1.0 / std::hypot(s[0], s[1]);
        EXPECT_NEAR(energy, energy0, 5e3 * tol);
        EXPECT_NEAR(s[0] * s[3] - s[1] * s[2], momentum0, 5e3 * tol);
    }
}

TEST(DormandPrince5, NoGrowthRightAfterARejection) {
    // A forcing that jumps at x = 1.3 makes the integrator reject steps there; the step that
    // follows an accepted step preceded by a rejection is no longer than that accepted step.
    TestIntegrator ig(2, [](double x, const double* y, double* d) {
        d[0] = y[1];
        d[1] = -y[0] + (x > 1.3 ? 5.0 : 0.0);
    });
    ig.settol(1e-9, 1e-9);
    ASSERT_EQ(ig.Initialise(call_at_step), 1);
    std::vector<double> steps;
    std::vector<bool> afterRejection;
    int64_t rejections = 0;
    ig.observer = [&](long nr, double, double, const double*) {
        if (nr == 1) return 0;
        steps.push_back(ig.hout);
        afterRejection.push_back(ig.nrejct > rejections);
        rejections = ig.nrejct;
        return 0;
    };
    double x = 0.0;
    double y[2] = {0.0, 1.0};
    ASSERT_EQ(ig.solve_normal(x, y, 3.0, call_at_step, 0.0, 0.0), 1);
    ASSERT_GT(ig.nrejct, 0);
    int checked = 0;
    for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
        if (!afterRejection[k]) continue;
        EXPECT_LE(steps[k + 1], steps[k]) << "step " << k;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(DormandPrince5, LinearSystemForwardAndBackward) {
    // Backward integration: steps are negative and the end point is reached exactly. Integrated
    // backwards the decaying modes grow (up to e^(2*2.5) ~ 150 from x = 3 to 0.5), and so do the
    // errors made forwards: bound 20 tol forwards, 3000 tol after the way back.
    constexpr double kTol = 1e-10;
    TestIntegrator ig(2, triangular);
    ig.settol(kTol, kTol);
    ASSERT_EQ(ig.Initialise(call_at_step), 1);
    double x = 0.0;
    double y[2] = {1.0, 0.0};
    ASSERT_EQ(ig.solve_normal(x, y, 3.0, no_call, 0.0, 0.0), 1);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(y[i], triangularExact(i, 3.0), 20.0 * kTol);

    std::vector<double> stepEnds;
    ig.observer = [&](long, double xo, double xn, const double*) {
        if (xn != xo) {
            EXPECT_LT(xn, xo);
            stepEnds.push_back(xn);
        }
        return 0;
    };
    ASSERT_EQ(ig.solve_normal(x, y, 0.5, call_at_step, 0.0, 0.0), 1);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(stepEnds.back(), 0.5);
    EXPECT_EQ(static_cast<long>(stepEnds.size()), ig.naccpt);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(y[i], triangularExact(i, 0.5), 3000.0 * kTol);
}

TEST(DormandPrince5, VectorTolerancesAndStepBound) {
    constexpr double kTol = 1e-9;
    TestIntegrator ig(2, triangular);
    const double atol[2] = {kTol, kTol};
    const double rtol[2] = {kTol, kTol};
    ig.settol(atol, rtol);
    ASSERT_EQ(ig.Initialise(call_at_step), 1);
    double maxStep = 0.0;
    ig.observer = [&](long nr, double, double, const double*) {
        if (nr > 1) maxStep = std::max(maxStep, ig.hout);
        return 0;
    };
    double x = 0.0;
    double y[2] = {1.0, 0.0};
    ASSERT_EQ(ig.solve_normal(x, y, 2.0, call_at_step, 0.05, 0.0), 1);
    EXPECT_LE(maxStep, 0.05 * (1.0 + 1e-12));
    EXPECT_GE(ig.naccpt, 40);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(y[i], triangularExact(i, 2.0), 20.0 * kTol);
}

TEST(DormandPrince5, DenseOutputMatchesExactSolutionBetweenSteps) {
    // The interpolant is of order 4: inside each step its error is of the size of the local error,
    // so a few times the tolerance. The record copy and the member evaluation agree to the last bit.
    constexpr double kTol = 1e-9;
    TestIntegrator ig(2, oscillator);
    ig.settol(kTol, kTol);
    ig.setmaxdense(2);
    ASSERT_EQ(ig.Initialise(call_for_dense_output), 1);
    double worst = 0.0;
    int checkedSteps = 0;
    ig.observer = [&](long nr, double xo, double xn, const double* y) {
        if (nr == 1) return 0;
        EXPECT_NEAR(ig.hout, xn - xo, 1e-15);
        const std::unique_ptr<OdePolyData<double, 5>> poly = ig.getContinuousPolyData();
        EXPECT_EQ(poly->degree, 5u);
        EXPECT_EQ(poly->nrdens, 2);
        for (double s : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            const double t = xo + s * (xn - xo);
            double fromRecord[2];
            Integrator::cont(ODE_DOPRI5, *poly, t, fromRecord);
            for (unsigned i = 0; i < 2; ++i) {
                const double v = ig.cont(i, t);
                EXPECT_EQ(v, fromRecord[i]);
                worst = std::max(worst, std::fabs(v - (i == 0 ? std::sin(t) : std::cos(t))));
            }
        }
        EXPECT_NEAR(ig.cont(0, xn), y[0], 1e-15);  // the interpolant ends on the new solution
        ++checkedSteps;
        return 0;
    };
    double x = 0.0;
    double y[2] = {0.0, 1.0};
    ASSERT_EQ(ig.solve_normal(x, y, 10.0, call_for_dense_output, 0.0, 0.0), 1);
    EXPECT_EQ(checkedSteps, ig.naccpt);
    EXPECT_LT(worst, 20.0 * kTol);
}

TEST(DormandPrince5, DenseOutputConvergesWithOrderFour) {
    // Fixed steps (loose tolerances, step given and bounded): the mid-step interpolation error of an
    // order-4 interpolant scales as h^5, so halving h divides it by about 32 (accept > 20).
    auto midStepError = [](double h) {
        TestIntegrator ig(2, oscillator);
        ig.settol(1.0, 1.0);
        ig.setmaxdense(2);
        EXPECT_EQ(ig.Initialise(call_for_dense_output), 1);
        double worst = 0.0;
        ig.observer = [&](long nr, double xo, double xn, const double*) {
            if (nr == 1) return 0;
            const double t = 0.5 * (xo + xn);
            const double err = std::fabs(ig.cont(0, t) - std::sin(t));
            worst = std::max(worst, err);
            return 0;
        };
        double x = 0.0;
        double y[2] = {0.0, 1.0};
        EXPECT_EQ(ig.solve_normal(x, y, 1.0, call_for_dense_output, h, h), 1);
        return worst;
    };
    const double e1 = midStepError(0.1);
    const double e2 = midStepError(0.05);
    EXPECT_GT(e1 / e2, 20.0);
    EXPECT_LT(e1 / e2, 50.0);
}

TEST(DormandPrince5, PartialDenseOutput) {
    TestIntegrator ig(3, [](double, const double* y, double* d) {
        d[0] = 1.0;
        d[1] = y[0];
        d[2] = y[1];
    });
    ig.setmaxdense(2);
    EXPECT_TRUE(ig.setdense(2));
    EXPECT_FALSE(ig.setdense(5));  // no such component
    // The second slot stays free: it must neither be read nor crash the integration.
    ASSERT_EQ(ig.Initialise(call_for_dense_output), 1);
    ASSERT_EQ(ig.indir.size(), 3u);
    EXPECT_EQ(ig.nrds, 2u);
    testing::internal::CaptureStdout();
    ig.observer = [&](long nr, double xo, double xn, const double*) {
        if (nr == 1) return 0;
        const double t = 0.5 * (xo + xn);
        EXPECT_NEAR(ig.cont(2, t), t * t * t / 6.0, 1e-9);
        EXPECT_EQ(ig.cont(0, t), 0.0);  // not dense
        return 0;
    };
    double x = 0.0;
    double y[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(ig.solve_normal(x, y, 1.0, call_for_dense_output, 0.0, 0.0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No dense output available for 0th component\n"), std::string::npos);

    TestIntegrator all(2, oscillator);
    all.setmaxdense(7);
    EXPECT_EQ(all.nrdens, 2u);
    EXPECT_TRUE(all.setdense(1));
    ASSERT_EQ(all.Initialise(call_for_dense_output), 1);
    EXPECT_TRUE(all.indir.empty());
}

TEST(DormandPrince5, NoDenseOutputRequested) {
    TestIntegrator ig(2, oscillator);
    ASSERT_EQ(ig.Initialise(call_for_dense_output), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ig.cont(1, 0.0), 0.0);
    EXPECT_EQ(ig.cont(9, 0.0), 0.0);  // out of range: same message, no read
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No dense output available for 1th component\nNo dense output available for 9th component\n");
}

TEST(DormandPrince5, ZeroLengthInterval) {
    // With no step given, the estimated first step is 0: step size too small, no step taken.
    TestIntegrator estimated(2, oscillator);
    ASSERT_EQ(estimated.Initialise(call_at_step), 1);
    double x = 1.0;
    double y[2] = {0.0, 1.0};
    EXPECT_EQ(estimated.solve_normal(x, y, 1.0, call_at_step, 0.0, 0.0), -3);
    EXPECT_EQ(estimated.nstep, 0);
    EXPECT_EQ(estimated.observerCalls, 1);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(estimated.hout, 0.0);

    // With a step given, one accepted step of length 0.
    TestIntegrator given(2, oscillator);
    ASSERT_EQ(given.Initialise(call_at_step), 1);
    EXPECT_EQ(given.solve_normal(x, y, 1.0, call_at_step, 0.0, 0.1), 1);
    EXPECT_EQ(given.nstep, 1);
    EXPECT_EQ(given.naccpt, 1);
    EXPECT_EQ(given.observerCalls, 2);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 1.0);
}

TEST(DormandPrince5, ObserverStopsTheIntegration) {
    TestIntegrator ig(2, oscillator);
    ASSERT_EQ(ig.Initialise(call_at_step), 1);
    ig.observer = [](long, double, double, const double*) { return -1; };
    double x = 0.0;
    double y[2] = {0.0, 1.0};
    EXPECT_EQ(ig.solve_normal(x, y, 5.0, call_at_step, 0.0, 0.0), 2);
    EXPECT_EQ(ig.nstep, 0);
    EXPECT_EQ(ig.irtrn, -1);
    EXPECT_EQ(x, 0.0);

    // Stopping after the third accepted step leaves x and y at that step's end.
    ig.observer = [](long nr, double, double, const double*) { return nr == 4 ? -1 : 0; };
    EXPECT_EQ(ig.solve_normal(x, y, 5.0, call_at_step, 0.0, 0.0), 2);
    EXPECT_EQ(ig.naccpt, 3);
    EXPECT_EQ(ig.xout, x);
    EXPECT_NEAR(y[0], std::sin(x), 1e-8);
}

TEST(DormandPrince5, FailureCodesAreQuietUnlessVerbose) {
    struct Case {
        const char* name;
        double xend;
        long nmax;
        int expected;
    };
    // y' = y^2 from y(0) = 1 blows up at x = 1: the step size collapses before x = 2.
    auto blowUp = [](double, const double* y, double* d) { d[0] = y[0] * y[0]; };
    const Case cases[] = {{"nmax", 0.99, 5, -2}, {"step too small", 2.0, 0, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestIntegrator ig(1, blowUp);
        ig.nmax = c.nmax;
        ASSERT_EQ(ig.Initialise(call_at_step), 1);
        double x = 0.0;
        double y[1] = {1.0};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ig.solve_normal(x, y, c.xend, call_at_step, 0.0, 0.0), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ig.xout, x);
        EXPECT_LT(x, 1.0);
        if (c.expected == -2) {
            EXPECT_EQ(ig.nstep, 6);  // nmax + 1 steps are computed
            EXPECT_NEAR(y[0], 1.0 / (1.0 - x), 1e-6 * y[0]);
        } else {
            EXPECT_GT(y[0], 1e6);  // stopped close to the singularity
        }
    }

    TestIntegrator loud(1, blowUp);
    loud.nmax = 5;
    loud.verbose = 1;
    loud.settol(1e-6, 1e-6);
    ASSERT_EQ(loud.Initialise(call_at_step), 1);
    double x = 0.0;
    double y[1] = {1.0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(loud.solve_normal(x, y, 0.99, no_call, 0.0, 0.0), -2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than nmax = 5 are needed"), std::string::npos);
}

TEST(DormandPrince5, StiffnessIsDetected) {
    // y' = -1e4 (y - cos x) at a loose tolerance: the step is limited by stability, not accuracy
    // (h*lambda above 3.25), which the stiffness test reports after 15 positive checks.
    auto stiff = [](double x, const double* y, double* d) { d[0] = -1e4 * (y[0] - std::cos(x)); };
    TestIntegrator quiet(1, stiff);
    quiet.nstiff = 10;
    quiet.settol(1e-6, 1e-6);
    ASSERT_EQ(quiet.Initialise(no_call), 1);
    double x = 0.0;
    double y[1] = {1.0};
    EXPECT_EQ(quiet.solve_normal(x, y, 10.0, no_call, 0.0, 0.0), -4);
    EXPECT_LT(x, 10.0);
    EXPECT_EQ(quiet.xout, x);

    // Verbose: the warning is printed and the integration goes on to the end.
    TestIntegrator loud(1, stiff);
    loud.nstiff = 10;
    loud.verbose = 1;
    loud.settol(1e-6, 1e-6);
    ASSERT_EQ(loud.Initialise(no_call), 1);
    x = 0.0;
    y[0] = 1.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(loud.solve_normal(x, y, 0.5, no_call, 0.0, 0.0), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("The problem seems to become stiff at x = "),
              std::string::npos);
    EXPECT_NEAR(y[0], std::cos(0.5), 1e-3);
}

TEST(DormandPrince5, InvalidParameters) {
    struct Case {
        const char* name;
        std::function<void(DOPRI5&)> set;
    };
    const Case cases[] = {
        {"beta", [](DOPRI5& d) { d.beta = 0.25; }}, {"nmax", [](DOPRI5& d) { d.nmax = -1; }},
        {"meth", [](DOPRI5& d) { d.meth = 2; }},    {"uround", [](DOPRI5& d) { d.uround = 2.0; }},
        {"safe", [](DOPRI5& d) { d.safe = 1.5; }},  {"nrdens", [](DOPRI5& d) { d.nrdens = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestIntegrator ig(2, oscillator);
        c.set(ig);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ig.Initialise(call_at_step), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(ig.initialised);
        double x = 0.0;
        double y[2] = {0.0, 1.0};
        testing::internal::CaptureStderr();
        EXPECT_EQ(ig.solve_normal(x, y, 1.0, call_at_step, 0.0, 0.0), -9);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "DOPRI5 must be initialised before calling solve()\n");
    }

    TestIntegrator verbose(2, oscillator);
    verbose.verbose = 1;
    verbose.beta = 0.25;
    testing::internal::CaptureStdout();
    EXPECT_EQ(verbose.Initialise(call_at_step), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Curious input for beta : beta = 2.5000000000000000e-01\n");

    TestIntegrator defaults(2, oscillator);
    ASSERT_EQ(defaults.Initialise(no_call), 1);
    EXPECT_EQ(defaults.nmax, 100000);
    EXPECT_EQ(defaults.nstiff, 1000);
    EXPECT_EQ(defaults.meth, 1);
    EXPECT_EQ(defaults.uround, 2.3e-16);
    EXPECT_EQ(defaults.safe, 0.9);
    EXPECT_EQ(defaults.fac1, 0.333);
    EXPECT_EQ(defaults.fac2, 6.0);
    EXPECT_EQ(defaults.beta, 0.0);
}

TEST(DormandPrince5, ExceptionLeavesLastAcceptedPoint) {
    int calls = 0;
    TestIntegrator ig(2, [&](double x, const double* y, double* d) {
        if (x > 1.0 && ++calls > 0) throw std::runtime_error("boom");
        oscillator(x, y, d);
    });
    ASSERT_EQ(ig.Initialise(call_at_step), 1);
    double x = 0.0;
    double y[2] = {0.0, 1.0};
    EXPECT_THROW(ig.solve_normal(x, y, 3.0, call_at_step, 0.2, 0.0), std::runtime_error);
    EXPECT_LE(x, 1.0);
    EXPECT_GT(x, 0.5);
    EXPECT_NEAR(y[0], std::sin(x), 1e-8);
}

TEST(DormandPrince5, ResizeNeedsNewInitialise) {
    TestIntegrator ig(2, oscillator);
    ASSERT_EQ(ig.Initialise(no_call), 1);
    EXPECT_EQ(ig.resize(2), 2u);
    EXPECT_TRUE(ig.initialised);
    EXPECT_EQ(ig.resize(3), 2u);
    EXPECT_FALSE(ig.initialised);
    EXPECT_EQ(ig.n, 3u);
}

TEST(Integrator, StaticDenseEvaluationChecksSolverAndDegree) {
    OdePolyData<double, 5> poly;
    double out[1];
    testing::internal::CaptureStdout();
    try {
        Integrator::cont(static_cast<ODE_SOLVER_ID>(52), poly, 0.0, out);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "ODE_SOLVER_ID can only be ODE_DOPRI5!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ODE_SOLVER_ID can only be ODE_DOPRI5!\n");
    poly.degree = 4;
    try {
        Integrator::cont(ODE_DOPRI5, poly, 0.0, out);
        FAIL() << "expected CorvaneException";
    } catch (const CorvaneException& e) {
        EXPECT_STREQ(e.message(), "Using wrong order for dense output! Expecting degree 5.");
    }
}

TEST(Integrator, SolverNames) {
    EXPECT_EQ(Integrator::getSolverId("DOPRI5"), ODE_DOPRI5);
    EXPECT_EQ(static_cast<int>(Integrator::getSolverId("RK4")), 52);
    EXPECT_EQ(Integrator::getSolveName(ODE_DOPRI5), "DOPRI5");
    EXPECT_EQ(Integrator::getSolveName(static_cast<ODE_SOLVER_ID>(52)), "RK4");
    testing::internal::CaptureStdout();
    EXPECT_THROW(Integrator::getSolverId("euler"), LtException);
    testing::internal::GetCapturedStdout();
}
