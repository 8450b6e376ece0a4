// One propagation of the bundled GTO -> GEO example from its initial guess, as the shooting
// function evaluates it: averaged dynamics in the solve's scaling, tolerances 1e-9, no storage.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "input/UtilsInputScript.h"
#include "propagation/StateNumericalPropagator.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

struct GtoGeo {
    LtProblemDefinition def;
    LtProblemContext ctx;
    bool ok = false;
    GtoGeo() {
        InputScriptReader reader;
        if (!reader.Init()) return;
        reader.Default(def, ctx);
        // The reader reports what it reads on standard output; keep the benchmark output clean.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
        ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/gto_geo.xml", def, ctx);
        std::fflush(stdout);
        if (saved >= 0) dup2(saved, STDOUT_FILENO);
        if (devNull >= 0) close(devNull);
        if (saved >= 0) close(saved);
    }
};

void setUp(const GtoGeo& problem, TDynamicsAveragedEquinoctial& dynamics, double* y) {
    dynamics.setScaling(problem.def.statef.keplerian[0], problem.def.statef.keplerian[0], problem.def.state0.mass);
    getInitialConditions(y, problem.def, problem.ctx);
    y[0] /= problem.def.statef.keplerian[0];
    y[6] /= problem.def.state0.mass;
}

void BM_PropagateGtoGeoFromGuess(benchmark::State& state, double atol, double rtol) {
    const GtoGeo problem;
    if (!problem.ok) {
        state.SkipWithError("examples/gto_geo.xml could not be read");
        return;
    }
    TDynamicsAveragedEquinoctial dynamics(problem.def.mu, problem.def.cj2, problem.def.radius,
                                          problem.def.spacecraft.propulsion);
    double y[kStartVectorSize];
    setUp(problem, dynamics, y);
    StateNumericalPropagator propagator(&dynamics, nullptr, ODE_DOPRI5);
    propagator.SetOptions(atol, rtol, 0.0);
    const auto noStorage = static_cast<DYNAMICALMODEL_TYPE>(0);
    int result = 0;
    for (auto _ : state) {
        result = propagator.Solve(0.0, y, 1.0, noStorage);
        benchmark::DoNotOptimize(result);
    }
    if (result != 1) state.SkipWithError("the propagation did not reach the end of the interval");
    state.counters["steps"] = static_cast<double>(propagator.nstep);
    state.counters["accepted"] = static_cast<double>(propagator.naccpt);
    state.counters["rhs_evals"] = static_cast<double>(propagator.nfcn);
}

}  // namespace

// The shooting problem's tolerances (the residual-evaluation path).
BENCHMARK_CAPTURE(BM_PropagateGtoGeoFromGuess, shooting_tolerances, 1e-9, 1e-9)->Unit(benchmark::kMicrosecond);
// The propagator's own defaults, as the propagation driver uses them.
BENCHMARK_CAPTURE(BM_PropagateGtoGeoFromGuess, default_tolerances, 1e-12, 1e-10)->Unit(benchmark::kMicrosecond);
