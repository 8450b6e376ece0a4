// One whole solve of the bundled GTO -> GEO example from its bundled guess, as the Python solve
// runs it: Newton iterations with the integrated Jacobians, each residual evaluation one
// averaged propagation at 1e-9, then the final propagation and the solution record. The report
// and trajectory files are switched off so that only the computation is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/PropellantTransfer.h"
#include "driver/ShootingSetup.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "input/UtilsInputScript.h"
#include "problem/AveragedDynamics.h"
#include "problem/Objective.h"
#include "problem/ProblemUnits.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "problem/Unknowns.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/TerminalConstraintBase.h"
#include "solver/Nleq1Jacobian.h"

using namespace lowthrust;

namespace {

// Runs f with standard output sent to the file at path (or discarded when path is null).
template <typename F>
void withStdoutTo(const char* path, F&& f) {
    // Flushing first sends output already buffered to the old stream, and saved keeps a duplicate
    // of the original descriptor so it can be put back afterwards. If open fails, target is
    // negative and f still runs with standard output unchanged.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int target = open(path ? path : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (target >= 0) dup2(target, STDOUT_FILENO);
    f();
    // Flushed again before restoring, or text that f left in the buffer would reach the original
    // stream instead of the file.
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    if (target >= 0) close(target);
    if (saved >= 0) close(saved);
}

// The bundled gto_geo.xml read once; ok is true only when the reader starts and readXml succeeds,
// and everything the reader prints is discarded.
struct GtoGeo {
    LtProblemDefinition def;
    LtProblemContext ctx;
    bool ok = false;
    GtoGeo() {
        InputScriptReader reader;
        if (!reader.Init()) return;
        withStdoutTo(nullptr, [&] {
            ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/gto_geo.xml", def, ctx);
        });
        reader.Close();
        // Cleared after the read, so whatever names the file set are overridden and the solves
        // write no files.
        ctx.reportFilename.clear();
        ctx.outputFilename.clear();
    }
};

// The driver's shooting problem, counting residual evaluations and integrator work.
class CountingProblem : public AveragedProblemNlp {
public:
    using AveragedProblemNlp::AveragedProblemNlp;
    // Each call counts one residual evaluation and, after the base evaluation returns, adds the
    // propagator's nfcn and naccpt as they stand to the totals, also when r reports a failure.
    long Function(int n, const double* z, double* g) override {
        ++evaluations;
        const long r = AveragedProblemNlp::Function(n, z, g);
        rhsEvaluations += getPropagator()->nfcn;
        steps += getPropagator()->naccpt;
        return r;
    }
    long evaluations = 0;
    long rhsEvaluations = 0;
    long steps = 0;
};

// res holds the return code of Solve; newtonIterations stays 0 when no statistics line is found in
// the printed output.
struct SolveCounts {
    int res = -1;
    long newtonIterations = 0;
    long evaluations = 0;
    long rhsEvaluations = 0;
    long steps = 0;
};

// One solve built exactly as processSolving builds it, with the Newton statistics printed to a
// scratch file and read back.
SolveCounts countOneSolve(const GtoGeo& p) {
    SolveCounts counts;
    // dynamics and constraint are declared before problem, which receives their addresses, so both
    // are destroyed after it.
    TDynamicsAveragedEquinoctial dynamics(p.def.mu, p.def.cj2, p.def.radius,
                                          dynamicsThruster(p.def.spacecraft.propulsion));
    ConstraintOrbit constraint;
    CountingProblem problem(&dynamics, &constraint);
    double y[kStartVectorSize];
    getInitialConditions(y, p.def, p.ctx);
    problem.setInitialState(y);
    State target = p.def.statef;
    problem.setFinalState(target);
    double lower[7], upper[7];
    computeBounds(p.def, lower, upper);
    problem.setBounds(lower, upper);
    // A dry mass is passed on only when positive; zero or a negative value is not set.
    if (p.def.spacecraft.dryMass > 0.0) problem.setDryMass(p.def.spacecraft.dryMass);
    double x[7], xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    copyInitialGuess(p.ctx, x);
    NonLinearEquationSolverOptions options;
    // Error and monitor printing on, solution printing off, so the Newton statistics go to
    // standard output, which is redirected to the scratch file below.
    options.mprerr = 1;
    options.mprmon = 1;
    options.mprsol = 0;
    // Iteration limit and tolerance come from the context as read from the example.
    options.nitmax = p.ctx.maxIter;
    // mkstemp replaces the six X's with a unique name and creates the file; only the name is used,
    // so the descriptor is closed at once and withStdoutTo reopens the file with truncation.
    char path[] = "/tmp/bench_solve_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    // Solve's return code is kept in res; everything it prints lands in the scratch file.
    withStdoutTo(path, [&] { counts.res = problem.Solve(7, x, xscal, p.ctx.rTol, options); });
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        // Each line is searched for the label; atol starts 19 characters further on, the length of
        // "Newton iterations :", and reads the number after it. If the label appears more than
        // once, the last value wins.
        while (std::fgets(line, sizeof line, f))
            if (const char* at = std::strstr(line, "Newton iterations :")) counts.newtonIterations = std::atol(at + 19);
        std::fclose(f);
    }
    // The scratch file is removed whether or not it could be read.
    std::remove(path);
    // The problem is built afresh in this function, so its counters hold the evaluations of this
    // one solve only.
    counts.evaluations = problem.evaluations;
    counts.rhsEvaluations = problem.rhsEvaluations;
    counts.steps = problem.steps;
    return counts;
}

// The example is read once outside the timed loop; a read failure marks the benchmark as errored
// instead of timing nothing.
void BM_SolveGtoGeoFromGuess(benchmark::State& state) {
    const GtoGeo problem;
    if (!problem.ok) {
        state.SkipWithError("examples/gto_geo.xml could not be read");
        return;
    }
    int rc = 0;
    for (auto _ : state) {
        // A fresh copy of the context per pass, so every timed solve starts from the same context
        // as read.
        LtProblemContext ctx = problem.ctx;
        LtProblemSolution solution;
        rc = processSolving(problem.def, ctx, solution, false);
        // DoNotOptimize on the cost keeps the solution in use so the solve cannot be dropped.
        benchmark::DoNotOptimize(solution.dvcost);
    }
    // rc holds the code of the last timed pass only.
    if (rc != 0) state.SkipWithError("the solve did not converge");
    // The counters come from one further solve after the loop, outside the timing, with its own
    // problem objects.
    const SolveCounts counts = countOneSolve(problem);
    state.counters["newton_code"] = counts.res;
    state.counters["newton_iterations"] = static_cast<double>(counts.newtonIterations);
    state.counters["residual_evals"] = static_cast<double>(counts.evaluations);
    state.counters["rhs_evals"] = static_cast<double>(counts.rhsEvaluations);
    state.counters["steps"] = static_cast<double>(counts.steps);
}

}  // namespace

BENCHMARK(BM_SolveGtoGeoFromGuess)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The Jacobian of the shooting residuals: the integrated one (the residuals' propagations on one
// step sequence, docs/derivatives.md) against the forward differences of the Newton solver, and the
// solves of the bundled examples with each.

namespace {

// Like GtoGeo but for any bundled file, and with multi-start turned off so that a solve runs from
// the file's guess alone.
struct Example {
    LtProblemDefinition def;
    LtProblemContext ctx;
    bool ok = false;
    explicit Example(const std::string& name) {
        InputScriptReader reader;
        if (!reader.Init()) return;
        withStdoutTo(nullptr,
                     [&] { ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name, def, ctx); });
        reader.Close();
        ctx.reportFilename.clear();
        ctx.outputFilename.clear();
        ctx.initGuessMultiStart = false;
    }
};

// Indexed by arg 0: BM_ShootingJacobian uses the first three entries, BM_SolveExample all seven.
const char* const kExamples[] = {"gto_geo.xml",     "gto_geo_eclipse.xml", "leo_geo.xml",         "energy_raise.xml",
                                 "sma_ecc_inc.xml", "sma_ecc_inc_aop.xml", "sma_ecc_inc_raan.xml"};

// One Jacobian at the example's guess: arg 0 the example, arg 1 0 = integrated, 1 = differences.
void BM_ShootingJacobian(benchmark::State& state) {
    const char* name = kExamples[state.range(0)];
    const bool difference = state.range(1) == 1;
    state.SetLabel(std::string(name) + (difference ? " difference" : " integrated"));
    const Example ex(name);
    if (!ex.ok) {
        state.SkipWithError("the example could not be read");
        return;
    }
    const TransferProblem problem = TransferProblem::from(ex.def);
    // Dynamics with the minimum-time objective and the terminal constraint of the target, handed
    // to the counting problem and configured with the context's unknowns.
    const auto dynamics = makeAveragedDynamics(problem, Objective::minimumTime());
    const auto constraint = makeTerminalConstraint(problem.target);
    CountingProblem nlp(dynamics.get(), constraint.get());
    configureShootingProblem(nlp, problem, Unknowns::fromContext(ex.ctx));
    double z[7], g[7], jac[49], fu[7];
    Unknowns::fromContext(ex.ctx).toArray(z);
    nlp.prepareScaling(z);
    // One evaluation at the guess before the loop fills g, the base residuals the forward
    // differences are taken from; a failing guess ends the benchmark.
    if (nlp.Function(7, z, g) != 0) {
        state.SkipWithError("the residuals fail at the guess");
        return;
    }
    const double yscal[7] = {1, 1, 1, 1, 1, 1, 1};
    // Relative step of the differences: the square root of ten times the double's machine epsilon,
    // about 4.7e-8.
    const double ajdel = std::sqrt(10.0 * 2.220446049250313e-16);
    long nfcn = 0, ifail = 0;
    for (auto _ : state) {
        // Either the forward-difference Jacobian from the stored residuals g or the integrated
        // one; both fill the 49 entries of jac.
        if (difference)
            nleq1::N1JAC(nlp, 7, 7, z, g, jac, yscal, ajdel, 0.0, nfcn, fu, ifail);
        else
            ifail = nlp.Jacobian(7, 7, z, jac);
        benchmark::DoNotOptimize(jac[0]);
    }
    // ifail reflects the last pass only.
    if (ifail != 0) state.SkipWithError("the Jacobian failed");
    // Steps per counted residual evaluation, the guess evaluation included; max with 1 keeps the
    // ratio finite when nothing was counted.
    state.counters["steps_per_propagation"] =
        static_cast<double>(nlp.steps) / static_cast<double>(std::max(1L, nlp.evaluations));
}
// Three examples times two Jacobian kinds: six runs of exactly three iterations each, timed on the
// wall clock.
BENCHMARK(BM_ShootingJacobian)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One solve of each bundled example from its guess, no multi-start: arg 0 the example, arg 1 the
// Jacobian (0 integrated, 1 differences). Counters: Newton iterations, residual evaluations,
// integrated Jacobians, 1 when solved.
void BM_SolveExample(benchmark::State& state) {
    const char* name = kExamples[state.range(0)];
    const bool difference = state.range(1) == 1;
    state.SetLabel(std::string(name) + (difference ? " difference" : " integrated"));
    const Example ex(name);
    if (!ex.ok) {
        state.SkipWithError("the example could not be read");
        return;
    }
    const TransferProblem problem = TransferProblem::from(ex.def);
    // The request as the context describes it, then the Jacobian kind forced by arg 1.
    SolveRequest request = SolveRequest::fromContext(ex.ctx, false);
    request.jacobian = difference ? JacobianMethod::Difference : JacobianMethod::Integrated;
    SolveResult r;
    // An empty handler for log messages, held for the rest of the function.
    log::ScopedSink quiet([](const log::Message&) {});
    for (auto _ : state) {
        r = solveProblem(problem, request);
        benchmark::DoNotOptimize(r.figures.residualNorm);
    }
    // Each run has one iteration, so the counters describe that single solve.
    state.counters["solved"] = r.solved() ? 1 : 0;
    state.counters["iterations"] = r.figures.iterations;
    state.counters["residual_evals"] = r.figures.residualEvaluations;
    state.counters["jacobians"] = r.figures.jacobians;
    state.counters["attempts"] = r.figures.attempts;
}
// Seven examples times two Jacobian kinds: fourteen runs of one iteration each.
BENCHMARK(BM_SolveExample)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The minimum-propellant transfer of gto_geo.xml from its solved minimum-time transfer: arg 0 the
// duration in per cent of the minimum time, arg 1 the Jacobian (0 integrated, 1 differences).
void BM_PropellantExample(benchmark::State& state) {
    // Arg 0 in per cent: 110 gives factor 1.1, so a minimum time of 100 days asks for a 110-day
    // transfer.
    const double factor = static_cast<double>(state.range(0)) / 100.0;
    const bool difference = state.range(1) == 1;
    state.SetLabel(std::to_string(factor) + (difference ? " difference" : " integrated"));
    const Example ex("gto_geo.xml");
    const TransferProblem problem = TransferProblem::from(ex.def);
    log::ScopedSink quiet([](const log::Message&) {});
    SolveRequest solve = SolveRequest::fromContext(ex.ctx, false);
    // The minimum-time transfer is solved once before the loop; its unknowns and duration are
    // handed to the propellant request.
    const SolveResult m = solveProblem(problem, solve);
    if (!m.solved()) {
        state.SkipWithError("the minimum-time solve failed");
        return;
    }
    PropellantRequest request;
    request.minimumTime = m.unknowns;
    request.minimumTimeDays = m.solution.transferDuration;
    request.durationDays = factor * m.solution.transferDuration;
    request.jacobian = difference ? JacobianMethod::Difference : JacobianMethod::Integrated;
    PropellantResult r;
    for (auto _ : state) {
        r = solvePropellant(problem, request);
        benchmark::DoNotOptimize(r.figures.propellantKg);
    }
    // solved is 1 only for the Solved outcome of the last pass.
    state.counters["solved"] = r.outcome == PropellantOutcome::Solved ? 1 : 0;
    state.counters["propellant_kg"] = r.figures.propellantKg;
    state.counters["residual_evals"] = static_cast<double>(r.figures.evaluations);
}
// Three durations, 110, 125 and 200 per cent, times two Jacobian kinds.
BENCHMARK(BM_PropellantExample)
    ->ArgsProduct({{110, 125, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
