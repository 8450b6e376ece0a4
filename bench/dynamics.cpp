// Cost of one right-hand-side evaluation: instantaneous equinoctial rates at one longitude, and
// the orbit-averaged rates (24 quadrature nodes plus the J2 secular terms).
#include <benchmark/benchmark.h>

#include "dynamics/TDynamicsAveragedEquinoctial.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;

struct Setup {
    Setup() : dyn(kMu, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0)) {
        dyn.setScaling(4.2164e7, 4.2164e7, 1000.0);
        dyn.ComputeCommonVariables(0.0, x, cv);
    }
    TDynamicsAveragedEquinoctial dyn;
    // Transfer-like point: a = 0.6 GEO, e = 0.3, i = 20 deg, mixed costates.
    double x[16] = {0.6, 0.25, -0.16, 0.15, 0.08, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    CommonVariables cv;
};

void BM_InstantaneousRates(benchmark::State& state) {
    Setup s;
    double f[16];
    double L = 0.0;
    for (auto _ : state) {
        s.dyn.TDynamicsEquinoctial::getDynamics(L, s.cv, f);
        benchmark::DoNotOptimize(f);
        L += 0.1;
    }
}
BENCHMARK(BM_InstantaneousRates);

void BM_AveragedRates(benchmark::State& state) {
    Setup s;
    double f[16];
    for (auto _ : state) {
        s.dyn.getDynamics(0.0, s.cv, f);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
    state.counters["per_node_ns"] = benchmark::Counter(24.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AveragedRates);

void BM_ComputeCommonVariables(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.dyn.ComputeCommonVariables(0.0, s.x, s.cv));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeCommonVariables);

}  // namespace
