// The search without a guess on the bundled GTO -> GEO example, on one and on two worker threads:
// the same starts and the same answer (the outcomes are read in start order), so the ratio of the
// two times is the parallel speed-up. Messages are dropped; no file is written.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Log.h"
#include "driver/TransferSearch.h"
#include "input/UtilsInputScript.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

struct Problem {
    LtProblemDefinition def;
    LtProblemContext ctx;
};

Problem gtoGeoWithoutGuess() {
    Problem p;
    InputScriptReader reader;
    reader.Init();
    reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/gto_geo.xml", p.def, p.ctx);
    reader.Close();
    p.ctx.initguess = {};
    p.ctx.initguess_duration = 0.0;
    return p;
}

// Threads given by the argument; the early stop is off so that every run does the same 24 starts.
void BM_SearchGtoGeo(benchmark::State& state) {
    const log::ScopedSink quiet([](const log::Message&) {});
    const Problem p = gtoGeoWithoutGuess();
    SearchOptions options;
    options.jobs = static_cast<int>(state.range(0));
    options.starts = 24;
    options.stallConverged = 1000;
    int found = 0;
    for (auto _ : state) {
        SearchReport report;
        found = searchExtremals(p.def, p.ctx, options, report, false);
        benchmark::DoNotOptimize(report.extremals.data());
        state.counters["converged"] = report.converged;
    }
    if (found < 0) state.SkipWithError("no extremal found");
}
BENCHMARK(BM_SearchGtoGeo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
