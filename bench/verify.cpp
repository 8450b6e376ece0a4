// The verification flight (the averaged solution flown in the osculating dynamics) of the bundled
// GTO -> GEO example (about 140 revolutions) and of the same transfer at 0.05 N (about a thousand
// revolutions) and of LEO -> GEO at 0.05 N (thousands of revolutions). Each problem is solved
// once, outside the timing; one iteration is one flyTransfer call: the two averaged propagations
// (the solved one and the resolved reference) and the flight, with its trajectory rows at 20 per
// revolution. The counters give the revolutions, the flight's steps and the flight's own wall
// time (on a loaded machine the CPU column is the figure to read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/VerificationFlight.h"
#include "input/UtilsInputScript.h"

using namespace lowthrust;

namespace {

struct Solved {
    LtProblemDefinition def;
    UnknownVector unknowns{};
    bool ok = false;
};

Solved solveExample(const char* name, double thrust) {
    Solved s;
    LtProblemContext ctx;
    InputScriptReader reader;
    if (!reader.Init()) return s;
    log::setLevel(log::Level::Error);
    s.ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name, s.def, ctx);
    reader.Close();
    if (!s.ok) return s;
    ctx.reportFilename.clear();
    ctx.outputFilename.clear();
    if (thrust > 0.0) s.def.spacecraft.propulsion.Fth = thrust;
    LtProblemSolution solution;
    s.ok = processSolving(s.def, ctx, solution, false) == 0;
    s.unknowns = solution.solution;
    return s;
}

void flight(benchmark::State& state, const char* name, double thrust, FlightMode mode) {
    const Solved s = solveExample(name, thrust);
    if (!s.ok) {
        state.SkipWithError("the problem could not be solved");
        return;
    }
    FlightReport report;
    double flightSeconds = 0.0;
    for (auto _ : state) {
        report = flyTransfer(s.def, s.unknowns, mode);
        flightSeconds += report.wallSeconds;
        benchmark::DoNotOptimize(report.meanMiss.aRelative);
    }
    state.counters["revolutions"] = report.revolutions;
    state.counters["steps"] = static_cast<double>(report.steps);
    state.counters["flight_s"] = flightSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(flight, gto_geo_averaged, "gto_geo.xml", 0.0, FlightMode::Averaged)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flight, gto_geo_indirect, "gto_geo.xml", 0.0, FlightMode::Indirect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flight, gto_geo_005N, "gto_geo.xml", 0.05, FlightMode::Averaged)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flight, leo_geo_005N, "leo_geo.xml", 0.05, FlightMode::Averaged)->Unit(benchmark::kMillisecond);
