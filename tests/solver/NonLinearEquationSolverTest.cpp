// The damped Newton solver: classic test systems through every Jacobian, storage and iteration mode,
// the input checks, the failure codes with their messages, and the exact monitor layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Nleq1Harness.h"
#include "TestProblems.h"
#include "solver/Nleq1Monitor.h"
#include "solver/Nleq1Options.h"

using namespace lowthrust;

namespace {

using namespace testproblems;

// Machine epsilon, for the lower clamp of the tolerance: N1PCheck raises RTOL to 10 * eps * n, as
// the 1e-20 case shows for n = 7.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Infinity norm of the residual at x; the classic-system test calls it only after it has compared
// p.functionCalls with the solver's counters.
double maxResidual(TestProblem& p, const std::vector<double>& x) {
    std::vector<double> f(x.size());
    p.Function(static_cast<int>(x.size()), x.data(), f.data());
    double m = 0.0;
    for (double v : f) m = std::max(m, std::fabs(v));
    return m;
}

// std::getline drops each newline and adds no empty entry after a final one, so golden lists hold
// exactly the printed lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

struct SolveResult {
    int ierr;
    std::vector<double> x;
    std::vector<double> xscal;
    std::string output;
};

// Wraps the one-call Solve with standard output captured. An empty xscal becomes zeros, which the
// input check replaces by its defaults; x and xscal are taken by value and come back as Solve left
// them.
SolveResult solveCaptured(NonLinearEquationSolver& p, std::vector<double> x, double rtol,
                          const NonLinearEquationSolverOptions& o, std::vector<double> xscal = {}) {
    if (xscal.empty()) xscal.assign(x.size(), 0.0);
    testing::internal::CaptureStdout();
    const int ierr = p.Solve(static_cast<int>(x.size()), x.data(), xscal.data(), rtol, o);
    return {ierr, x, xscal, testing::internal::GetCapturedStdout()};
}

// ------------------------------------------------------------------------------------------------
// Classic systems from their standard starting points
// ------------------------------------------------------------------------------------------------

struct ClassicCase {
    const char* name;
    TestProblem::Residual residual;
    TestProblem::JacobianFn jacobian;
    std::vector<double> x0;
    // Adjusts the quiet options for the case; one of the one-line setters below.
    void (*configure)(NonLinearEquationSolverOptions&);
    // Expected outcome, recorded from this implementation and checked for plausibility against the
    // structure of each problem (e.g. Rosenbrock's second equation is linear, so Newton needs two steps
    // plus the convergence check; the discrete BVP is nearly linear).
    int ierr;
    // Counters as the harness reads them: Newton steps, residual calls of the iteration itself,
    // Jacobian evaluations, and residual calls spent inside difference Jacobians.
    long niter, nfcn, njac, nfcnj;
    std::vector<double> solution;  // empty: check only the residual
};

void defaults(NonLinearEquationSolverOptions&) {}
void analytic(NonLinearEquationSolverOptions& o) { o.jacgen = 1; }
void feedback(NonLinearEquationSolverOptions& o) { o.jacgen = 3; }
void rank1(NonLinearEquationSolverOptions& o) { o.qrank1 = true; }
void highly(NonLinearEquationSolverOptions& o) { o.nonlin = 3; }
void extremely(NonLinearEquationSolverOptions& o) { o.nonlin = 4; }  // bounded damping switches on
void boundedDamping(NonLinearEquationSolverOptions& o) { o.ibdamp = 1; }
// Band storage with bandwidths 1 and 1, the shape the banded discrete-BVP cases below rely on.
void tridiagonal(NonLinearEquationSolverOptions& o) {
    o.mstor = 1;
    o.lowerBandwidth = 1;
    o.upperBandwidth = 1;
}
// The comma runs tridiagonal first, so the Jacobian choice is added on top of the band layout.
void tridiagonalAnalytic(NonLinearEquationSolverOptions& o) { tridiagonal(o), o.jacgen = 1; }
void tridiagonalFeedback(NonLinearEquationSolverOptions& o) { tridiagonal(o), o.jacgen = 3; }
void tridiagonalRank1(NonLinearEquationSolverOptions& o) { tridiagonal(o), o.qrank1 = true; }
void ordinary(NonLinearEquationSolverOptions& o) { o.qordi = true; }
// The simplified-Newton case below evaluates the Jacobian once (njac 1) for all six of its steps.
void simplified(NonLinearEquationSolverOptions& o) { o.qsimpl = true; }
void stepwise(NonLinearEquationSolverOptions& o) { o.mode = 1; }
void noRowScaling(NonLinearEquationSolverOptions& o) { o.qnscal = true; }

TEST(ClassicSystems, SolvedFromStandardStartsInEveryMode) {
    // Solutions agree to 1e-8: RTOL = 1e-10 bounds the scaled correction, and the scaling of these
    // problems is at most of order 10 (Powell's x2 = 9.1).
    constexpr double kSolutionTol = 1e-8;
    // Residuals: Powell's first equation multiplies x1*x2 by 1e4, so 1e-10 in x gives up to 1e-5 there.
    constexpr double kResidualTol = 1e-5;
    const std::vector<double> rosenbrockRoot = {1.0, 1.0};
    const std::vector<double> powellRoot = {1.098159329699759e-05, 9.106146739867318};
    const std::vector<double> chemRoot = {0.003114102265984, 34.59792453029, 0.06504177869401, 0.8593780505466,
                                          0.03695185914554};
    const std::vector<double> logRoot = {std::exp(1.0), std::exp(-1.0)};
    // One start for every discrete-BVP case, so their solutions can be compared with each other
    // below.
    const std::vector<double> bvp10 = discreteBvpStart(10);

    // For difference Jacobians nfcnj is njac times the residual calls per Jacobian: Rosenbrock 3 *
    // 2 = 6, Powell 15 * 2 = 30, the chemical system 13 * 5 = 65, the full BVP 3 * 10 = 30 and the
    // banded BVP 3 * 3 = 9; an analytic Jacobian spends none. nfcn is mostly niter + 1, the start
    // plus one trial per step; the logarithm case has one more for its rejected first trial.
    const ClassicCase cases[] = {
        {"Rosenbrock", rosenbrock, nullptr, {-1.2, 1.0}, defaults, 0, 3, 4, 3, 6, rosenbrockRoot},
        {"Rosenbrock analytic Jacobian",
         rosenbrock,
         rosenbrockJacobian,
         {-1.2, 1.0},
         analytic,
         0,
         3,
         4,
         3,
         0,
         rosenbrockRoot},
        {"Rosenbrock feedback differences", rosenbrock, nullptr, {-1.2, 1.0}, feedback, 0, 3, 4, 3, 6, rosenbrockRoot},
        {"Rosenbrock rank-1 updates", rosenbrock, nullptr, {-1.2, 1.0}, rank1, 0, 3, 4, 2, 4, rosenbrockRoot},
        {"Rosenbrock bounded damping", rosenbrock, nullptr, {-1.2, 1.0}, boundedDamping, 0, 3, 4, 3, 6, rosenbrockRoot},
        {"Powell badly scaled", powellBadlyScaled, nullptr, {0.0, 1.0}, defaults, 0, 15, 16, 15, 30, powellRoot},
        // Newton's method is drawn to the local minimum near (11.41, -0.897), which is no root.
        {"Freudenstein-Roth", freudensteinRoth, nullptr, {0.5, -2.0}, defaults, 3, 4, 5, 4, 8, {}},
        {"Chemical equilibrium, highly nonlinear",
         chemicalEquilibrium,
         nullptr,
         {10, 10, 10, 10, 10},
         highly,
         0,
         13,
         14,
         13,
         65,
         chemRoot},
        {"Chemical equilibrium, extremely nonlinear",
         chemicalEquilibrium,
         nullptr,
         {10, 10, 10, 10, 10},
         extremely,
         0,
         17,
         18,
         17,
         85,
         chemRoot},
        {"Chemical equilibrium rank-1 updates",
         chemicalEquilibrium,
         nullptr,
         {10, 10, 10, 10, 10},
         rank1,
         0,
         15,
         16,
         12,
         60,
         chemRoot},
        {"Discrete BVP full", discreteBvp, nullptr, bvp10, defaults, 0, 3, 4, 3, 30, {}},
        {"Discrete BVP without row scaling", discreteBvp, nullptr, bvp10, noRowScaling, 0, 3, 4, 3, 30, {}},
        // Banded differences need ML + MU + 1 = 3 residuals per Jacobian instead of n = 10.
        {"Discrete BVP banded", discreteBvp, nullptr, bvp10, tridiagonal, 0, 3, 4, 3, 9, {}},
        {"Discrete BVP banded analytic",
         discreteBvp,
         discreteBvpBandJacobian,
         bvp10,
         tridiagonalAnalytic,
         0,
         3,
         4,
         3,
         0,
         {}},
        {"Discrete BVP banded feedback", discreteBvp, nullptr, bvp10, tridiagonalFeedback, 0, 3, 4, 3, 9, {}},
        {"Discrete BVP rank-1 updates", discreteBvp, nullptr, bvp10, rank1, 0, 4, 5, 1, 10, {}},
        {"Discrete BVP banded rank-1", discreteBvp, nullptr, bvp10, tridiagonalRank1, 0, 4, 5, 1, 3, {}},
        {"Discrete BVP ordinary Newton", discreteBvp, nullptr, bvp10, ordinary, 0, 3, 5, 4, 40, {}},
        {"Discrete BVP simplified Newton", discreteBvp, nullptr, bvp10, simplified, 0, 6, 8, 1, 10, {}},
        {"Discrete BVP stepwise", discreteBvp, nullptr, bvp10, stepwise, 0, 3, 4, 3, 30, {}},
        // The first full step lands at x0 < 0, where the residual answers 1: the step is halved.
        {"Logarithm with failing region",
         logarithmWithFailingRegion,
         nullptr,
         {10.0, 1.0},
         defaults,
         0,
         5,
         7,
         5,
         10,
         logRoot},
    };

    // The first converged discrete-BVP solution; every later BVP case, whatever its Jacobian,
    // storage or mode, must land within kSolutionTol of it.
    std::vector<double> bvpReference;
    for (const ClassicCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestProblem p(c.residual, c.jacobian);
        NonLinearEquationSolverOptions o = quietOptions();
        c.configure(o);
        // The harness keeps calling while ierr is -1, so the stepwise case is expected to end with
        // the same counters as one call.
        const Nleq1Run r = runNleq1(p, c.x0, o, 1e-10);
        EXPECT_EQ(r.ierr, c.ierr);
        EXPECT_EQ(r.niter(), c.niter);
        EXPECT_EQ(r.nfcn(), c.nfcn);
        EXPECT_EQ(r.njac(), c.njac);
        EXPECT_EQ(r.nfcnj(), c.nfcnj);
        // Every residual and Jacobian call is accounted for in the counters.
        EXPECT_EQ(p.functionCalls, c.nfcn + c.nfcnj);
        // Only an analytic Jacobian goes through the user's Jacobian function, so only then can
        // its call count be compared with njac.
        if (o.jacgen == 1) {
            EXPECT_EQ(p.jacobianCalls, c.njac);
        }
        // The failing case must also have stopped away from any root, with some residual component
        // above 1.
        if (c.ierr != 0) {
            EXPECT_GT(maxResidual(p, r.x), 1.0);
            continue;
        }
        EXPECT_LE(maxResidual(p, r.x), kResidualTol);
        for (std::size_t i = 0; i < c.solution.size(); ++i) EXPECT_NEAR(r.x[i], c.solution[i], kSolutionTol);
        // std::function::target yields the stored function pointer only when the residual was
        // stored as exactly that pointer type; for lambdas it is null and the comparison is
        // skipped.
        if (c.residual.target<long (*)(int, const double*, double*)>() &&
            *c.residual.target<long (*)(int, const double*, double*)>() == discreteBvp) {
            if (bvpReference.empty()) bvpReference = r.x;
            for (std::size_t i = 0; i < r.x.size(); ++i) EXPECT_NEAR(r.x[i], bvpReference[i], kSolutionTol);
        }
    }
}

// Rank-1 updates with nonlin 3; mprmon 2 is needed so that the rejected damping factor appears in
// the captured monitor text.
TEST(ClassicSystems, FailingRankOneStepIsRedoneWithANewJacobian) {
    // Start found by a seeded random search: here a Broyden-updated step fails the monotonicity test
    // twice and is rejected.
    TestProblem p(helicalValley);
    NonLinearEquationSolverOptions o = quietOptions();
    o.qrank1 = true;
    o.nonlin = 3;
    o.mprmon = 2;
    const Nleq1Run r = runNleq1(p, {-1.1452445972421024, 1.0657207969571036, 0.65434039526923371}, o, 1e-10);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.nrejr1(), 1);
    EXPECT_EQ(r.niter(), 12);
    // njac below niter shows that rank-1 updates stood in for some Jacobian evaluations.
    EXPECT_EQ(r.njac(), 7);
    EXPECT_TRUE(contains(r.output, " Not accepted damping factor ")) << r.output;
    EXPECT_NEAR(r.x[0], 1.0, 1e-9);  // RTOL 1e-10 on components of order 1
    EXPECT_NEAR(r.x[1], 0.0, 1e-9);
    EXPECT_NEAR(r.x[2], 0.0, 1e-9);
}

TEST(ClassicSystems, StepwiseRunReturnsAfterEachStepAndEndsLikeOneCall) {
    TestProblem once(discreteBvp), steps(discreteBvp);
    NonLinearEquationSolverOptions o = quietOptions();
    const Nleq1Run whole = runNleq1(once, discreteBvpStart(10), o, 1e-10);
    o.mode = 1;
    const Nleq1Run stepwise = runNleq1(steps, discreteBvpStart(10), o, 1e-10);
    EXPECT_EQ(stepwise.calls, 3);  // two -1 returns, then the converged call
    EXPECT_EQ(stepwise.iopt[1], 1);
    EXPECT_EQ(stepwise.ierr, 0);
    // Exact equality: splitting the run into calls must not change a single bit of the iterate or
    // of the scaling.
    EXPECT_EQ(stepwise.x, whole.x);
    EXPECT_EQ(stepwise.xscal, whole.xscal);
}

// A negative iwk[12] on entry turns the call into a query: the solver writes its identification
// number there, reports ierr 0 and returns without evaluating the residual.
TEST(ClassicSystems, NegativeIdentificationOnlyAnswersWithTheIdentification) {
    TestProblem p(rosenbrock);
    std::vector<long> iopt(52, 0), iwk(60, 0);
    std::vector<double> rwk(300, 0.0), x = {-1.2, 1.0}, xs(2, 0.0);
    iwk[12] = -1;
    // Preset to 99 so that EXPECT_EQ(ierr, 0) shows the query cleared it.
    int ierr = 99;
    EXPECT_EQ(p.NLEQ1(2, x.data(), xs.data(), 1e-10, iopt.data(), ierr, 59, iwk.data(), 299, rwk.data()), 0);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(iwk[12], 21112300);
    EXPECT_EQ(p.functionCalls, 0);
}

// ------------------------------------------------------------------------------------------------
// Options, workspaces and the option report
// ------------------------------------------------------------------------------------------------

TEST(OptionReport, SevenUnknownsWithDefaultOptions) {
    TestProblem p(discreteBvp);
    NonLinearEquationSolverOptions o;  // defaults: mprmon 1, mprerr 2, mprsol 1
    // mprsol 0 keeps the solution listing out, leaving the option report and the iteration
    // monitor.
    o.mprsol = 0;
    const SolveResult r = solveCaptured(p, discreteBvpStart(7), 1e-10, o);
    ASSERT_EQ(r.ierr, 0);
    const std::vector<std::string> expected = {
        "   N L E Q 1  *****  V e r s i o n  2 . 3 ***",
        " Newton-Method for the solution of nonlinear systems",
        // liwk = max(7 + 50, 57); lrwk = max(7*20 + 61, 250); required 7*7 + 61 + 12*7 - 1 = 193.
        " Real    Workspace declared as       250 is used up to       193 ( 77.2 percent)",
        " Integer Workspace declared as        57 is used up to        50 ( 87.7 percent)",
        " N =    7",
        " Prescribed relative      1e-10",
        " The Jacobian is supplied by numerical differentiation (without feedback strategy)",
        " The Jacobian will be stored in full",
        " Automatic row scaling of the Jacobian is allowed",
        " Rank-1 updates are inhibited",
        " Problem is specified as being mildly nonlinear",
        " Bounded damping strategy is off",
        " Maximum permitted number of iteration steps :     50",
    };
    const std::vector<std::string> got = lines(r.output);
    // ASSERT_GE: only the leading report lines are pinned; the iteration monitor after them is
    // left unchecked.
    ASSERT_GE(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

TEST(OptionReport, BandedTridiagonalShowsBandwidthsAndUsesBandLeadingDimension) {
    // Set by the Jacobian callback, which runs because jacgen is 1.
    int ldjacSeen = 0;
    TestProblem p(discreteBvp, [&](int n, int ld, const double* x, double* a) {
        ldjacSeen = ld;
        return discreteBvpBandJacobian(n, ld, x, a);
    });
    NonLinearEquationSolverOptions o;
    o.mprsol = 0;
    o.jacgen = 1;
    tridiagonal(o);
    const SolveResult r = solveCaptured(p, discreteBvpStart(10), 1e-10, o);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_TRUE(contains(r.output,
                         " The Jacobian is supplied by a user subroutine\n"
                         " The Jacobian will be stored in banded\n"
                         " Lower bandwidth :   1   Upper bandwidth :   1\n"));
    EXPECT_EQ(ldjacSeen, 4);  // 2*ML + MU + 1
}

// jacgen 3, nonlin 4, qsimpl and qnscal each change an announcement; nonlin 4 also switches
// bounded damping on, as its report line shows.
TEST(OptionReport, FeedbackBoundedDampingAndSpecialModesAreAnnounced) {
    TestProblem p(discreteBvp);
    NonLinearEquationSolverOptions o;
    o.mprsol = 0;
    o.jacgen = 3;
    o.nonlin = 4;
    o.qsimpl = true;
    o.qnscal = true;
    const SolveResult r = solveCaptured(p, discreteBvpStart(4), 1e-10, o);
    EXPECT_EQ(r.ierr, 0);
    for (const char* line :
         {" The Jacobian is supplied by numerical differentiation (feedback strategy included)",
          " Automatic row scaling of the Jacobian is inhibited", " Problem is specified as being extremely nonlinear",
          " Bounded damping strategy is active. Bounding factor is         10",
          " Special mode Ordinary Newton iteration will be done" /* absent: set by qsimpl later */,
          " Simplified Newton iteration will be done"}) {
        // Each line is looked up together with its newline, so a longer line cannot match by
        // prefix; only the ordinary-Newton announcement must be absent.
        const bool expectPresent = std::string(line).find("Special mode") == std::string::npos;
        EXPECT_EQ(contains(r.output, std::string(line) + "\n"), expectPresent) << line;
    }
}

TEST(Workspace, RankOneUpdatesDoNotFitTheWorkspaceOfSolve) {
    TestProblem p(discreteBvp);
    NonLinearEquationSolverOptions o = quietOptions();
    // mprerr 1 prints the error message alone, so the output can be compared in full.
    o.mprerr = 1;
    o.qrank1 = true;
    const SolveResult r = solveCaptured(p, discreteBvpStart(7), 1e-10, o);
    EXPECT_EQ(r.ierr, 10);
    // 193 + 7*NBROY with NBROY = max(7, 10).
    EXPECT_EQ(r.output,
              "******************** Workspace Error ********************\n"
              "Real Workspace dimensioned as       250 must be enlarged at least up to       263\n");
    // The workspace check refuses the call before any residual is evaluated.
    EXPECT_EQ(p.functionCalls, 0);
}

TEST(Workspace, DimensionBeyondAnyWorkspaceIsRefused) {
    TestProblem p(rosenbrock);
    double x = 0.0, xs = 0.0;  // never touched
    // For this n Solve answers 10 without a single residual call.
    EXPECT_EQ(p.Solve(100000, &x, &xs, 1e-10, quietOptions()), 10);
    EXPECT_EQ(p.functionCalls, 0);
}

TEST(Workspace, ShortIntegerWorkspaceIsReported) {
    TestProblem p(rosenbrock);
    NonLinearEquationSolverOptions o = quietOptions();
    o.mprerr = 1;
    // The report lines show 50 integers used for n = 2 and for n = 7 alike, so declaring 49 is one
    // short.
    std::vector<long> iopt(52, 0), iwk(60, 0);
    std::vector<double> rwk(300, 0.0), x = {-1.2, 1.0}, xs(2, 0.0);
    NonLinearEquationSolver::setOptionArrays(o, iopt.data(), iwk.data(), rwk.data());
    int ierr = 0;
    testing::internal::CaptureStdout();
    p.NLEQ1(2, x.data(), xs.data(), 1e-10, iopt.data(), ierr, 49, iwk.data(), 299, rwk.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "******************** Workspace Error ********************\n"
              "Integer Workspace dimensioned as        49 must be enlarged at least up to        50\n");
    EXPECT_EQ(ierr, 10);
}

// Too small a tolerance is raised to 10 * eps * n and too large a one lowered to 0.1, both with
// code 0; zero or negative is refused with 21 and rtol stays as given.
TEST(InputCheck, ToleranceIsClampedIntoItsReasonableRange) {
    struct Case {
        double rtol;
        int code;
        double adjusted;
    } cases[] = {
        {1e-20, 0, 10.0 * kEps * 7},  // about 1.55e-14 for n = 7
        {1e-6, 0, 1e-6},
        {5.0, 0, 0.1},
        {0.0, 21, 0.0},
        {-1e-6, 21, -1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtol);
        std::vector<long> iopt(52, 0);
        iopt[12] = iopt[14] = iopt[16] = iopt[20] = 6;
        std::vector<double> xs(7, 1.0), x(7, 0.0);
        // rtol is passed by reference, and N1PCheck writes the clamped value back.
        double rtol = c.rtol;
        EXPECT_EQ(nleq1::N1PCheck(7, x.data(), xs.data(), rtol, iopt.data()), c.code);
        EXPECT_EQ(rtol, c.adjusted);
    }
    // A NaN tolerance could never be met; it is refused like a non-positive one.
    std::vector<long> iopt(52, 0);
    iopt[12] = iopt[14] = iopt[16] = iopt[20] = 6;
    std::vector<double> xs(2, 1.0), x(2, 0.0);
    double rtol = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(nleq1::N1PCheck(2, x.data(), xs.data(), rtol, iopt.data()), 21);
}

// 1e-20 becomes 10 * eps * 7, about 1.55e-14: the warning's fixed format shows it as 0.00, the
// report as 1.6e-14.
TEST(InputCheck, ClampedToleranceIsAnnouncedAndUsed) {
    TestProblem p(discreteBvp);
    NonLinearEquationSolverOptions o = quietOptions();
    o.mprerr = 2;
    o.mprmon = 1;
    const SolveResult r = solveCaptured(p, discreteBvpStart(7), 1e-20, o);
    EXPECT_TRUE(contains(r.output,
                         "Warning: User prescribed RTOL increased to reasonable smallest value RTOL =        0.00\n"));
    EXPECT_TRUE(contains(r.output, " Prescribed relative    1.6e-14\n"));
}

// A zero component becomes 1 for a mildly nonlinear problem (nonlin 2) and RTOL for a highly
// nonlinear one, and nonlin 0 behaves like 3. Values below SMALL count as zero, infinity becomes
// the largest double, and a negative component is refused with 22 and left as it was. The second
// component, 2.0, must pass untouched each time.
TEST(InputCheck, ScalingDefaultsAndRefusals) {
    const double rtol0 = 1e-6;
    struct Case {
        const char* name;
        int nonlin;
        double xscal;
        int code;
        double adjusted;
    } cases[] = {
        {"zero, mildly nonlinear", 2, 0.0, 0, 1.0},
        {"zero, highly nonlinear", 3, 0.0, 0, rtol0},
        {"zero, default problem type (3)", 0, 0.0, 0, rtol0},
        {"below SMALL is treated as zero", 2, 1e-320, 0, 1.0},
        {"infinite becomes GREAT", 2, std::numeric_limits<double>::infinity(), 0, std::numeric_limits<double>::max()},
        {"negative", 2, -1.0, 22, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> iopt(52, 0);
        iopt[12] = iopt[14] = iopt[16] = iopt[20] = 6;
        // Element 31 holds the problem type, the element the range check reports for NONLIN.
        iopt[31] = c.nonlin;
        std::vector<double> xs = {c.xscal, 2.0}, x(2, 0.0);
        double rtol = rtol0;
        EXPECT_EQ(nleq1::N1PCheck(2, x.data(), xs.data(), rtol, iopt.data()), c.code);
        EXPECT_EQ(xs[0], c.adjusted);
        EXPECT_EQ(xs[1], 2.0);
    }
}

// Each bad entry is written after setOptionArrays, so it overrides the quiet defaults; the IOPT
// number in the message equals the array index written here.
TEST(InputCheck, BadDimensionAndOptionsAreRefusedWithTheirMessages) {
    TestProblem p(rosenbrock);
    struct Case {
        const char* name;
        int n;
        int element;
        long value;
        int code;
        const char* message;
    } cases[] = {
        {"n = 0", 0, 0, 0, 20,
         " Error: Bad input to dimensional parameter N supplied choose N positive, your input is: N =     0\n"},
        {"MPRSOL 4", 2, 15, 4, 30,
         " Invalid option specified: IOPT(15)=           4 range of permitted values is        0 to        3\n"},
        {"lower bandwidth in full storage", 2, 6, 1, 30,
         " Invalid option specified: IOPT( 6)=           1 range of permitted values is        0 to        0\n"},
        {"reserved element", 2, 40, 1, 30,
         " Invalid option specified: IOPT(40)=           1 range of permitted values is        0 to        0\n"},
        {"NONLIN 5", 2, 31, 5, 30,
         " Invalid option specified: IOPT(31)=           5 range of permitted values is        0 to        4\n"},
        // The storage check answers 23, but the range check of element 4 comes later and has the last word.
        {"MSTOR 2", 2, 4, 2, 30,
         " Error: Bad parameter for MSTOR (MSTOR = 2)\n"
         " Invalid option specified: IOPT( 4)=           2 range of permitted values is        0 to        1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NonLinearEquationSolverOptions o = quietOptions();
        o.mprerr = 1;
        std::vector<long> iopt(52, 0), iwk(70, 0);
        std::vector<double> rwk(400, 0.0), x = {-1.2, 1.0}, xs(2, 0.0);
        NonLinearEquationSolver::setOptionArrays(o, iopt.data(), iwk.data(), rwk.data());
        iopt[c.element] = c.value;
        int ierr = 0;
        testing::internal::CaptureStdout();
        p.NLEQ1(c.n, x.data(), xs.data(), 1e-10, iopt.data(), ierr, 69, iwk.data(), 399, rwk.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(ierr, c.code);
        // Every refusal comes before the first residual call.
        EXPECT_EQ(p.functionCalls, 0);
    }
}

// ------------------------------------------------------------------------------------------------
// Iteration limits and the damping start
// ------------------------------------------------------------------------------------------------

// x^3 with its exact derivative: Newton converges only linearly (factor 2/3) to the triple root; the
// factor 1e15 keeps the final residual clear of the exactly-zero rule.
long cube(int, const double* x, double* f) {
    f[0] = 1e15 * x[0] * x[0] * x[0];
    return 0;
}
// The exact derivative 3e15 x^2, read only when jacgen is 1.
long cubeJacobian(int, int, const double* x, double* a) {
    a[0] = 3e15 * x[0] * x[0];
    return 0;
}

TEST(IterationLimit, NegativeMeansFiftyAndZeroStopsAfterTheFirstStep) {
    {
        TestProblem p(cube, cubeJacobian);
        NonLinearEquationSolverOptions o = quietOptions();
        o.jacgen = 1;
        o.mprerr = 1;
        // A negative limit is replaced by 50, which iwk[31] reports after the run.
        o.nitmax = -5;
        // From 1 the error shrinks only by 2/3 per step, so the limit of 50 is reached long before
        // RTOL 1e-10.
        const Nleq1Run r = runNleq1(p, {1.0}, o, 1e-10);
        EXPECT_EQ(r.ierr, 2);
        EXPECT_EQ(r.iwk[31], 50);
        EXPECT_EQ(r.niter(), 51);  // the exit counts the step that hit the limit once more
        EXPECT_EQ(r.output, " Iteration terminates after NITMAX  50  Iteration steps\n");
    }
    {
        TestProblem p(rosenbrock);
        NonLinearEquationSolverOptions o = quietOptions();
        // A limit of 0 still lets the first Newton step through; the run then stops with code 2.
        o.nitmax = 0;
        const Nleq1Run r = runNleq1(p, {-1.2, 1.0}, o, 1e-10);
        EXPECT_EQ(r.ierr, 2);
        EXPECT_EQ(r.njac(), 1);
        EXPECT_EQ(r.nfcn(), 2);   // initial point and one trial
        EXPECT_NE(r.x[0], -1.2);  // the first step was taken
    }
    {
        // An initial point that already passes the convergence test is a solution even with NITMAX 0.
        TestProblem p([](int, const double* x, double* f) {
            f[0] = x[0] - 1.0;
            return 0L;
        });
        NonLinearEquationSolverOptions o = quietOptions();
        o.nitmax = 0;
        EXPECT_EQ(runNleq1(p, {1.0}, o, 1e-10).ierr, 0);
    }
}

TEST(DampingStart, DefaultFirstFactorDependsOnTheProblemType) {
    // F(x) = x - 1 from 0: the Newton correction is 1, so after one step x equals the first factor.
    struct Case {
        int nonlin;
        double fcstart;
        double x1;
    } cases[] = {{2, 0.0, 1.0}, {3, 0.0, 0.01}, {4, 0.0, 1e-4}, {2, 0.25, 0.25}};
    // fcstart 0 asks for the default of the problem type: 1 for nonlin 2, 0.01 for 3 and 1e-4 for
    // 4; an explicit 0.25 overrides it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nonlin);
        TestProblem p([](int, const double* x, double* f) {
            f[0] = x[0] - 1.0;
            return 0L;
        });
        NonLinearEquationSolverOptions o = quietOptions();
        o.nonlin = c.nonlin;
        o.fcstart = c.fcstart;
        o.nitmax = 1;
        o.ibdamp = 2;
        // A scale of 1 is given so the scaling is the same for every problem type; a zero would
        // become 1 or RTOL depending on nonlin.
        const Nleq1Run r = runNleq1(p, {0.0}, o, 1e-10, {1.0});
        // With a limit of 1 the run ends with code 2 right after the first step, so x holds the
        // first damped iterate.
        EXPECT_EQ(r.ierr, 2);
        // The correction comes from a forward-difference Jacobian: exact to about 1e-8 relative.
        EXPECT_NEAR(r.x[0], c.x1, 1e-8 * c.x1);
    }
}

// ------------------------------------------------------------------------------------------------
// Failures of the problem functions
// ------------------------------------------------------------------------------------------------

TEST(ProblemFailures, ResidualFailingAtTheInitialGuess) {
    // Positive and negative codes at the initial guess both end with 82 and the same advice.
    for (long code : {1L, -3L}) {
        SCOPED_TRACE(code);
        TestProblem p([code](int, const double*, double*) { return code; });
        NonLinearEquationSolverOptions o = quietOptions();
        o.mprerr = 1;
        // The zero scale component is replaced by 1, the mildly nonlinear default, during the
        // input check, before the failing residual call.
        const SolveResult r = solveCaptured(p, {3.0, 4.0}, 1e-10, o, {0.5, 0.0});
        EXPECT_EQ(r.ierr, 82);
        EXPECT_EQ(r.output, " Error " + std::to_string(code) +
                                " signalled by user function FCN\n"
                                " Try to find a better initial guess for the solution\n");
        EXPECT_EQ(r.x, (std::vector<double>{3.0, 4.0}));
        // No scaling was ever computed; the user's (checked) scaling stays.
        EXPECT_EQ(r.xscal, (std::vector<double>{0.5, 1.0}));
    }
}

TEST(ProblemFailures, ResidualFailingAtEveryTrialPointEndsWithSmallDamping) {
    // Good at the start and in the Jacobian's neighbourhood, failing (1) on every trial point.
    TestProblem p([](int, const double* x, double* f) {
        if (std::fabs(x[0] - 2.0) > 1e-6) return 1L;
        f[0] = x[0] * x[0] - 1.0;
        return 0L;
    });
    NonLinearEquationSolverOptions o = quietOptions();
    o.mprerr = 1;
    const Nleq1Run r = runNleq1(p, {2.0}, o, 1e-10);
    // F(2) = 3 and F'(2) = 4 give the correction -3/4 used in the last check below.
    EXPECT_EQ(r.ierr, 3);
    // Trials at 1, 1/2, ..., 2^-13, then once at FCMIN = 1e-4; the next halving ends the solve.
    EXPECT_EQ(r.nfcn(), 1 + 15);
    // The printed lambda is FCMIN / 2 = 5e-05, the halving that fell below the minimum.
    EXPECT_EQ(r.output, " Damping factor has become too small: lambda =      5e-05\n");
    // The last trial point, x + FCMIN*dx with dx = -3/4 from a forward-difference Jacobian.
    EXPECT_NEAR(r.x[0], 2.0 + 1e-4 * (-0.75), 1e-11);
}

TEST(ProblemFailures, ReductionFactorFromTheResidual) {
    // Result 2 asks for the damping factor times f[0]; a factor outside (0, 1) is error 82.
    for (double factor : {0.3, 1.5}) {
        SCOPED_TRACE(factor);
        int trials = 0;
        TestProblem p([&](int, const double* x, double* f) {
            // Only the first call at a point farther than 1e-6 from 0 answers 2 with the factor in
            // f[0]; the start, points within 1e-6 of it and every later call get the plain
            // residual x - 1.
            if (x[0] != 0.0 && std::fabs(x[0]) > 1e-6 && trials++ == 0) {
                f[0] = factor;
                return 2L;
            }
            f[0] = x[0] - 1.0;
            return 0L;
        });
        NonLinearEquationSolverOptions o = quietOptions();
        o.mprerr = 1;
        // A limit of 1 ends the accepted case after its one damped step, with code 2.
        o.nitmax = 1;
        const Nleq1Run r = runNleq1(p, {0.0}, o, 1e-10);
        if (factor < 1.0) {
            EXPECT_EQ(r.ierr, 2);
            EXPECT_NEAR(r.x[0], 0.3, 1e-8);  // 0.3 times a forward-difference correction of 1
        } else {
            EXPECT_EQ(r.ierr, 82);
            // iwk[23] keeps the return code 2 that ended the solve.
            EXPECT_EQ(r.iwk[23], 2);
            EXPECT_TRUE(contains(r.output, " Error 2 signalled by user function FCN\n"));
        }
    }
}

TEST(ProblemFailures, JacobianFailureAndExceptions) {
    {
        // A Jacobian function returning -4 ends the solve with 83, and its code appears in the
        // message.
        TestProblem p(rosenbrock, [](int, int, const double*, double*) { return -4L; });
        NonLinearEquationSolverOptions o = quietOptions();
        o.mprerr = 1;
        o.jacgen = 1;
        const SolveResult r = solveCaptured(p, {-1.2, 1.0}, 1e-10, o);
        EXPECT_EQ(r.ierr, 83);
        EXPECT_EQ(r.output,
                  " Error -4 signalled by user function JAC\n"
                  " Try to find a better initial guess for the solution\n");
    }
    {
        // A residual failing inside the difference Jacobian is error 82, and the iterate comes back whole.
        TestProblem p([](int, const double* x, double* f) {
            // At the start x = {-1.2, 1.0}: perturbing x[0] keeps x[1] at 1 and succeeds, while
            // perturbing x[1] fails inside the difference Jacobian.
            if (x[1] != 1.0) return -1L;
            return rosenbrock(2, x, f);
        });
        const SolveResult r = solveCaptured(p, {-1.2, 1.0}, 1e-10, quietOptions());
        EXPECT_EQ(r.ierr, 82);
        EXPECT_EQ(r.x, (std::vector<double>{-1.2, 1.0}));
    }
    {
        // An exception thrown by the residual leaves Solve with its type intact.
        TestProblem p([](int, const double*, double*) -> long { throw std::runtime_error("no residual here"); });
        std::vector<double> x = {1.0}, xs = {0.0};
        EXPECT_THROW(p.Solve(1, x.data(), xs.data(), 1e-10, quietOptions()), std::runtime_error);
    }
}

// Each system has a singular or non-finite Jacobian at the start {0.5, 0.5}, so the solve ends
// with code 1, the message, and x as given.
TEST(ProblemFailures, SingularOrNonFiniteJacobianInFullStorageIsErrorOne) {
    struct Case {
        const char* name;
        TestProblem::Residual residual;
    } cases[] = {
        // x1 does not enter: a zero column.
        {"zero column",
         [](int, const double* x, double* f) {
             f[0] = x[0] - 1.0;
             f[1] = x[0] * x[0] - 1.0;
             return 0L;
         }},
        {"dependent rows",
         [](int, const double* x, double* f) {
             // The second row is twice the first plus a constant, so the Jacobian rows are
             // proportional.
             f[0] = x[0] + x[1] - 1.0;
             f[1] = 2.0 * (x[0] + x[1]) - 3.0;
             return 0L;
         }},
        // NaN away from the start: the difference Jacobian is not finite.
        {"non-finite Jacobian",
         [](int, const double* x, double* f) {
             // f[0] is finite only while x[0] is exactly 0.5, so the start stays finite and the
             // difference in x[0] puts NaN in the first Jacobian column.
             f[0] = x[0] == 0.5 ? x[0] : std::numeric_limits<double>::quiet_NaN();
             f[1] = x[1] - 2.0;
             return 0L;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProblem p(c.residual);
        NonLinearEquationSolverOptions o = quietOptions();
        o.mprerr = 1;
        const SolveResult r = solveCaptured(p, {0.5, 0.5}, 1e-10, o);
        EXPECT_EQ(r.ierr, 1);
        EXPECT_EQ(r.output, "Iteration terminates due to singular jacobian matrix\n");
        EXPECT_EQ(r.x, (std::vector<double>{0.5, 0.5}));
    }
}

TEST(ProblemFailures, NonFiniteResidualAtATrialPointIsDampedAway) {
    // NaN beyond x = 2.2 (the full first step goes to 2.5): the monotonicity test must reject it.
    TestProblem p([](int, const double* x, double* f) {
        f[0] = x[0] > 2.2 ? std::numeric_limits<double>::quiet_NaN() : x[0] * x[0] - 4.0;
        return 0L;
    });
    const Nleq1Run r = runNleq1(p, {1.0}, quietOptions(), 1e-10);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_NEAR(r.x[0], 2.0, 1e-9);
    // The rejected trial shows up in the corrector-step counter.
    EXPECT_GE(r.ncorr(), 1);
}

TEST(Silence, NoMessageAtErrorLevelZero) {
    struct Case {
        const char* name;
        TestProblem::Residual residual;
        std::vector<double> x0;
        double rtol;
        void (*configure)(NonLinearEquationSolverOptions&);
        int code;
    } cases[] = {
        {"initial failure", [](int, const double*, double*) { return -1L; }, {1.0}, 1e-10, defaults, 82},
        {"damping",
         [](int, const double* x, double* f) {
             f[0] = x[0];
             return std::fabs(x[0] - 2.0) < 1e-6 ? 0L : 1L;
         },
         {2.0},
         1e-10,
         defaults,
         3},
        {"singular",
         [](int, const double*, double* f) {
             // A constant residual has a zero Jacobian, hence the singular case.
             f[0] = 1.0;
             return 0L;
         },
         {1.0},
         1e-10,
         defaults,
         1},
        {"tolerance", rosenbrock, {-1.2, 1.0}, -1.0, defaults, 21},
        {"option", rosenbrock, {-1.2, 1.0}, 1e-10, [](NonLinearEquationSolverOptions& o) { o.mstor = 2; }, 30},
        {"workspace", discreteBvp, discreteBvpStart(7), 1e-20, rank1, 10},
        {"iteration limit", rosenbrock, {-1.2, 1.0}, 1e-20, [](NonLinearEquationSolverOptions& o) { o.nitmax = 1; }, 2},
        {"linear convergence", cube, {1.0}, 1e-10, [](NonLinearEquationSolverOptions& o) { o.nitmax = 100; }, 0},
    };
    // The workspace case fails like the Workspace test above, rank-1 updates for n = 7, before its
    // 1e-20 tolerance matters; "option" sets mstor 2, refused with 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cubeJacobian is passed to every case but used only with jacgen 1, which the
        // linear-convergence case alone sets.
        TestProblem p(c.residual, cubeJacobian);
        NonLinearEquationSolverOptions o = quietOptions();
        c.configure(o);
        if (std::string(c.name) == "linear convergence") o.jacgen = 1;
        const SolveResult r = solveCaptured(p, c.x0, c.rtol, o);
        // The table's 0 for linear convergence is checked as 5, the code of the convergence
        // monitor's warning, which must stay silent too.
        EXPECT_EQ(r.ierr, c.code == 0 ? 5 : c.code);
        EXPECT_EQ(r.output, "");
    }
}

// ------------------------------------------------------------------------------------------------
// Convergence-order monitor and special problem types
// ------------------------------------------------------------------------------------------------

TEST(ConvergenceMonitor, LinearConvergenceIsFlaggedAsErrorFive) {
    TestProblem p(cube, cubeJacobian);
    NonLinearEquationSolverOptions o = quietOptions();
    o.jacgen = 1;
    o.nitmax = 100;
    o.mprerr = 1;
    const Nleq1Run r = runNleq1(p, {1.0}, o, 1e-10);
    EXPECT_EQ(r.ierr, 5);
    // 53 steps, against a limit of 100, end with the warning code 5 instead of a plain solution.
    EXPECT_EQ(r.niter(), 53);
    EXPECT_EQ(r.output,
              "Warning: No quadratic or superlinear convergence established yet\n"
              "        your solution may perhaps may be less accurate as indicated by the standard error estimate\n");
    // Switching the monitor off accepts the same iterate as a solution.
    TestProblem q(cube, cubeJacobian);
    // iormon 1 switches the convergence monitor off, and the same final iterate then counts as a
    // solution with code 0.
    o.iormon = 1;
    o.mprerr = 0;
    const Nleq1Run off = runNleq1(q, {1.0}, o, 1e-10);
    EXPECT_EQ(off.ierr, 0);
    EXPECT_EQ(off.x, r.x);
}

TEST(ConvergenceMonitor, QuadraticConvergenceThatSlowsDownStopsWithErrorFour) {
    // x^2 = 2 with a Jacobian that turns 1.9 times too steep close to the root: quadratic convergence
    // first, then only linear.
    const auto residual = [](int, const double* x, double* f) {
        f[0] = x[0] * x[0] - 2.0;
        return 0L;
    };
    const auto jacobian = [](int, int, const double* x, double* a) {
        // Near the root the step is 1/1.9 of the Newton step, so the error shrinks only by 1 -
        // 1/1.9, about 0.47, per step.
        a[0] = 2.0 * x[0] * (std::fabs(x[0] * x[0] - 2.0) < 1e-3 ? 1.9 : 1.0);
        return 0L;
    };
    TestProblem p(residual, jacobian);
    NonLinearEquationSolverOptions o = quietOptions();
    o.jacgen = 1;
    // iormon 3 stops once the slowdown is detected and answers 4.
    o.iormon = 3;
    o.mprerr = 1;
    const Nleq1Run r = runNleq1(p, {1.0}, o, 1e-12);
    EXPECT_EQ(r.ierr, 4);
    EXPECT_EQ(r.output, " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent\n");
    EXPECT_NEAR(r.x[0], std::sqrt(2.0), 1e-6);  // the monitor stopped at a good, not yet converged iterate
    // Without the stop the slow iteration goes on to meet the tolerance.
    TestProblem q(residual, jacobian);
    // iormon 2 lets the slow iteration continue to the tolerance.
    o.iormon = 2;
    const Nleq1Run go = runNleq1(q, {1.0}, o, 1e-12);
    EXPECT_EQ(go.ierr, 0);
    EXPECT_NEAR(go.x[0], std::sqrt(2.0), 1e-11);
}

TEST(SpecialProblemTypes, LinearProblemTakesOneStep) {
    // 2x + y = 3, x - y = 0.
    TestProblem p([](int, const double* x, double* f) {
        f[0] = 2.0 * x[0] + x[1] - 3.0;
        f[1] = x[0] - x[1];
        return 0L;
    });
    NonLinearEquationSolverOptions o = quietOptions();
    // nonlin 1 declares the system linear: the single step takes no trial point, so nfcn counts
    // only the start residual.
    o.nonlin = 1;
    o.mprmon = 1;
    const Nleq1Run r = runNleq1(p, {5.0, -7.0}, o, 1e-10);
    EXPECT_EQ(r.ierr, 0);
    // One step with a forward-difference Jacobian, exact to about 1e-8 relative.
    EXPECT_NEAR(r.x[0], 1.0, 1e-7);
    EXPECT_NEAR(r.x[1], 1.0, 1e-7);
    EXPECT_EQ(r.nfcn(), 1);
    EXPECT_TRUE(contains(r.output,
                         " Solution of linear system of equations obtained by NLEQ1\n"
                         "No estimate available for the achieved relative accuracy\n"));
}

// ------------------------------------------------------------------------------------------------
// Output layout
// ------------------------------------------------------------------------------------------------

TEST(GoldenOutput, MonitorLevelTwoWithSolutionListingAndStatistics) {
    TestProblem p(logarithmWithFailingRegion);
    NonLinearEquationSolverOptions o;
    o.mprerr = 1;
    o.mprmon = 2;
    o.mprsol = 1;
    // For n = 2 the real workspace use is 2*2 + 61 + 12*2 - 1 = 88 of the 250 Solve declares; the
    // failed first trial is the "FCN could not be evaluated" line, followed by damping factor 0.5
    // in step 1.
    const SolveResult r = solveCaptured(p, {10.0, 1.0}, 1e-10, o);
    ASSERT_EQ(r.ierr, 0);
    const std::vector<std::string> expected = {
        "   N L E Q 1  *****  V e r s i o n  2 . 3 ***",
        " Newton-Method for the solution of nonlinear systems",
        " Real    Workspace declared as       250 is used up to        88 ( 35.2 percent)",
        " Integer Workspace declared as        57 is used up to        50 ( 87.7 percent)",
        " N =    2",
        " Prescribed relative      1e-10",
        " The Jacobian is supplied by numerical differentiation (without feedback strategy)",
        " The Jacobian will be stored in full",
        " Automatic row scaling of the Jacobian is allowed",
        " Rank-1 updates are inhibited",
        " Problem is specified as being mildly nonlinear",
        " Bounded damping strategy is off",
        " Maximum permitted number of iteration steps :     50",
        " Starting value for damping factor FCSTART =         1",
        " Minimum allowed damping factor    FCMIN   =    0.0001",
        " Rank-1 updates decision parameter SIGMA   =     1e+05",
        "******************************************************************",
        "        It        Normf           Normx         Damp.Fct.   New",
        "         0           6.43           0.964                  0",
        "FCN could not be evaluated  0 1.00000     0",
        "  Start data:",
        "  N =     2",
        "  Format: iteration-number, (x[I],i=1,...N)  Normf , Normx ",
        "  Initial data:",
        "     0",
        "                 10.0000000000       1.0000000000 ",
        "                   6.430269354       0.9640546657",
        "         1           2.26           0.406      0.50000     0",
        "         2          0.551           0.203      0.88766     0",
        "         3       0.000436         0.00016      1.00000     0",
        "         4       1.35e-10        4.98e-11      1.00000     0",
        "         5              0    *          0      1.00000",
        " Solution of nonlinear system of equations obtained within   5 iteration steps",
        " Achieved relative accuracy          0",
        "  Solution data:",
        "     5",
        "                  2.7182818285       0.3678794412 ",
        "                             0    4.976726986e-11",
        "  End data:",
        "   ******  Statistics *     NLEQ1 *******",
        "   ***  Newton iterations :        5  ***",
        "   ***  Corrector steps   :        0  ***",
        "   ***  Rejected rk-1 st. :        0  ***",
        "   ***  Jacobian eval.    :        5  ***",
        "   ***  Function eval.    :        7  ***",
        "   ***  ...  for Jacobian :       10  ***",
        "   *************************************",
    };
    const std::vector<std::string> got = lines(r.output);
    // ASSERT_EQ on the line count: an extra or missing line fails before the per-line comparison.
    ASSERT_EQ(got.size(), expected.size()) << r.output;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

TEST(GoldenOutput, MonitorShowsRejectedTrialsAndIntermediateIterates) {
    // From this start Freudenstein-Roth ends with 3, as in the classic-system table; mprsol 2 adds
    // every accepted iterate to the listing.
    TestProblem p(freudensteinRoth);
    NonLinearEquationSolverOptions o = quietOptions();
    o.mprmon = 2;
    o.mprsol = 2;
    const SolveResult r = solveCaptured(p, {0.5, -2.0}, 1e-10, o);
    EXPECT_EQ(r.ierr, 3);
    // A trial that fails the monotonicity test is listed with its mark; every accepted iterate is listed.
    EXPECT_TRUE(contains(r.output, "    * ")) << r.output;
    EXPECT_TRUE(contains(r.output, "  Intermediate data:\n"));
    EXPECT_TRUE(contains(r.output, "  Final data:\n"));
}

TEST(GoldenOutput, HighMonitorLevelsShowEstimatesScalingAndConvergenceMonitor) {
    TestProblem p(powellBadlyScaled);
    NonLinearEquationSolverOptions o = quietOptions();
    // Level 6 adds the estimates, the scaling listing and the convergence-monitor values to the
    // monitor.
    o.mprmon = 6;
    o.ibdamp = 1;
    o.nonlin = 3;   // starts at FC = 0.01 ...
    o.fcbnd = 1.5;  // ... and may grow only by 1.5 per step
    const SolveResult r = solveCaptured(p, {0.0, 1.0}, 1e-10, o);
    EXPECT_EQ(r.ierr, 0);
    for (const char* line :
         {" ++++++++++++++++++++++++++++++++++++++++++\n      X-components   Scaling-components    \n",
          " +++ apriori estimate +++', \n", " +++ corrector computation +++\n", " *** incr. rest. act. (a prio) ***\n",
          " ** ICONV: ", "    CONST-ALPHA: ", " ** ALPHA-POST: ", "\n*************************\n",
          "        It       Normf          Normx                    New"}) {
        // Every fragment must appear except the monitor header without the Damp.Fct. column, the
        // only entry containing "It  ".
        EXPECT_EQ(contains(r.output, line), std::string(line).find("It  ") == std::string::npos) << line;
    }
}

TEST(SolutionListing, AlternativeFormatAndModes) {
    const double x[] = {1.5, -2.25};
    std::vector<long> iopt(52, 0), iwk(60, 0);
    std::vector<double> rwk(100, 0.0);
    // iwk[1] is the iteration number, printed as "7".
    iwk[1] = 7;
    rwk[18] = 8.0;  // Normx = sqrt(8/2) = 2
    // rwk[19] is printed as Normf, before Normx.
    rwk[19] = 0.5;
    struct Case {
        long format;
        int mode;
        const char* text;
    } cases[] = {
        {0, 2,
         "     7\n                  1.5000000000      -2.2500000000 \n                           0.5                  "
         "2\n"},
        {0, 4,
         "  Final data:\n     7\n                  1.5000000000      -2.2500000000 \n"
         "                           0.5                  2\n  End data:\n"},
        {1, 3, "&data     7\n            1.5000000000 \n     -2.2500000000 \n               0.5                  2"},
        {2, 3, ""},
    };
    // iopt[46] picks the format: 0 the standard layout, 1 a list headed by "&data", 2 nothing at
    // all. Mode 4 wraps the standard listing in Final data and End data lines; mode 2 prints it
    // bare.
    for (const Case& c : cases) {
        // format * 10 + mode labels each case, e.g. 13 for format 1, mode 3.
        SCOPED_TRACE(c.format * 10 + c.mode);
        iopt[46] = c.format;
        testing::internal::CaptureStdout();
        nleq1::N1SOUT(2, x, c.mode, iopt.data(), rwk.data(), 99, iwk.data(), 59, 1, 6);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
}

}  // namespace
