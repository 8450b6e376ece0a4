// The minimum-propellant transfer of the bundled GTO -> GEO example: from no guess (the search for
// the minimum-time transfer, then the continuation to 1.25 times its duration), from the solved
// minimum-time transfer alone, and one warm-started point of a duration sweep (the solution at
// 1.25 times the minimum time carried to 1.35 times, a step of a 10-point sweep from the minimum
// time to twice it). Messages are dropped; no file is written.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Log.h"
#include "driver/PropellantTransfer.h"
#include "driver/TransferSearch.h"
#include "input/UtilsInputScript.h"
#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"

using namespace lowthrust;

namespace {

struct Gto {
    TransferProblem problem;
    SearchResult minimumTime;
    bool ok = false;
};

// The example without its guess, and its minimum-time transfer found by the search.
Gto gto() {
    LtProblemDefinition def;
    LtProblemContext ctx;
    InputScriptReader reader;
    reader.Init();
    reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/gto_geo.xml", def, ctx);
    reader.Close();
    Gto g{TransferProblem::from(def), SearchResult(), false};
    SearchRequest request;
    request.options.jobs = 1;
    g.minimumTime = searchProblem(g.problem, request);
    g.ok = g.minimumTime.outcome == SearchOutcome::Solved;
    return g;
}

PropellantRequest requestFor(const Gto& g, double factor) {
    PropellantRequest request;
    request.minimumTime = g.minimumTime.solve.unknowns;
    request.minimumTimeDays = g.minimumTime.solve.solution.transferDuration;
    request.durationDays = factor * request.minimumTimeDays;
    return request;
}

void BM_PropellantFromNoGuess(benchmark::State& state) {
    const log::ScopedSink quiet([](const log::Message&) {});
    bool solved = true;
    for (auto _ : state) {
        const Gto g = gto();
        const PropellantResult r = g.ok ? solvePropellant(g.problem, requestFor(g, 1.25)) : PropellantResult();
        solved = solved && r.solved();
        state.counters["kg"] = r.figures.propellantKg;
    }
    if (!solved) state.SkipWithError("not solved");
}
BENCHMARK(BM_PropellantFromNoGuess)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_PropellantFromMinimumTime(benchmark::State& state) {
    const log::ScopedSink quiet([](const log::Message&) {});
    const Gto g = gto();
    bool solved = g.ok;
    for (auto _ : state) {
        const PropellantResult r = solvePropellant(g.problem, requestFor(g, 1.25));
        solved = solved && r.solved();
        state.counters["evaluations"] = static_cast<double>(r.figures.evaluations);
    }
    if (!solved) state.SkipWithError("not solved");
}
BENCHMARK(BM_PropellantFromMinimumTime)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_PropellantWarmSweepPoint(benchmark::State& state) {
    const log::ScopedSink quiet([](const log::Message&) {});
    const Gto g = gto();
    const PropellantResult first = solvePropellant(g.problem, requestFor(g, 1.25));
    bool solved = first.solved();
    for (auto _ : state) {
        PropellantRequest request = requestFor(g, 1.35);
        request.warm = true;
        request.warmStart = first.unknowns;
        request.warmDays = first.figures.durationDays;
        const PropellantResult r = solvePropellant(g.problem, request);
        solved = solved && r.solved();
        state.counters["evaluations"] = static_cast<double>(r.figures.evaluations);
    }
    if (!solved) state.SkipWithError("not solved");
}
BENCHMARK(BM_PropellantWarmSweepPoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
