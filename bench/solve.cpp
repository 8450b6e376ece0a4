// One whole solve of the bundled GTO -> GEO example from its bundled guess, as the Python solve
// runs it: Newton iterations with forward-difference Jacobians, each residual evaluation one
// averaged propagation at 1e-9, then the final propagation and the solution record. The report
// and trajectory files are switched off so that only the computation is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "driver/LtAvgOcpMainInterface.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "input/UtilsInputScript.h"
#include "problem/ProblemUnits.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintOrbit.h"

using namespace lowthrust;

namespace {

// Runs f with standard output sent to the file at path (or discarded when path is null).
template <typename F>
void withStdoutTo(const char* path, F&& f) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int target = open(path ? path : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (target >= 0) dup2(target, STDOUT_FILENO);
    f();
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    if (target >= 0) close(target);
    if (saved >= 0) close(saved);
}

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
        ctx.reportFilename.clear();
        ctx.outputFilename.clear();
    }
};

// The driver's shooting problem, counting residual evaluations and integrator work.
class CountingProblem : public AveragedProblemNlp {
public:
    using AveragedProblemNlp::AveragedProblemNlp;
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
    if (p.def.spacecraft.dryMass > 0.0) problem.setDryMass(p.def.spacecraft.dryMass);
    double x[7], xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    copyInitialGuess(p.ctx, x);
    NonLinearEquationSolverOptions options;
    options.mprerr = 1;
    options.mprmon = 1;
    options.mprsol = 0;
    options.nitmax = p.ctx.maxIter;
    char path[] = "/tmp/bench_solve_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    withStdoutTo(path, [&] { counts.res = problem.Solve(7, x, xscal, p.ctx.rTol, options); });
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (const char* at = std::strstr(line, "Newton iterations :")) counts.newtonIterations = std::atol(at + 19);
        std::fclose(f);
    }
    std::remove(path);
    counts.evaluations = problem.evaluations;
    counts.rhsEvaluations = problem.rhsEvaluations;
    counts.steps = problem.steps;
    return counts;
}

void BM_SolveGtoGeoFromGuess(benchmark::State& state) {
    const GtoGeo problem;
    if (!problem.ok) {
        state.SkipWithError("examples/gto_geo.xml could not be read");
        return;
    }
    int rc = 0;
    for (auto _ : state) {
        LtProblemContext ctx = problem.ctx;
        LtProblemSolution solution;
        rc = processSolving(problem.def, ctx, solution, false);
        benchmark::DoNotOptimize(solution.dvcost);
    }
    if (rc != 0) state.SkipWithError("the solve did not converge");
    const SolveCounts counts = countOneSolve(problem);
    state.counters["newton_code"] = counts.res;
    state.counters["newton_iterations"] = static_cast<double>(counts.newtonIterations);
    state.counters["residual_evals"] = static_cast<double>(counts.evaluations);
    state.counters["rhs_evals"] = static_cast<double>(counts.rhsEvaluations);
    state.counters["steps"] = static_cast<double>(counts.steps);
}

}  // namespace

BENCHMARK(BM_SolveGtoGeoFromGuess)->Unit(benchmark::kMillisecond);
