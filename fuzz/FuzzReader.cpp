// Fuzz target of the problem-file reader: the input bytes as a problem file, read as the command
// line reads it (InputScriptReader with its list of problems), then, when the file reads, the
// physical checks of a solve and the construction of the start vector, the target state and its
// terminal constraint. Every outcome must be a return value or an exception of the library's
// Error family.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Error.h"
#include "core/Log.h"
#include "driver/ProblemChecks.h"
#include "driver/ShootingSetup.h"
#include "input/UtilsInputScript.h"
#include "records/LtProblemRecords.h"
#include "shooting/TerminalConstraintBase.h"

namespace {

using namespace lowthrust;

std::string problemPath;

bool writeFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(problemPath.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void readAndBuild() {
    LtProblemDefinition def;
    LtProblemContext ctx;
    InputScriptReader reader;
    if (!reader.Init()) std::abort();
    const bool read = reader.readXml(problemPath, def, ctx);
    reader.Close();
    for (const ReaderProblem& p : reader.problems()) (void)p.text();
    if (!read) return;

    (void)estimateTransfer(def);
    (void)describeGuessClamping(def, ctx);
    const std::vector<ProblemFinding> findings = checkProblem(def, ctx);
    for (const ProblemFinding& f : findings)
        if (f.severity == ProblemFinding::Severity::Error) return;  // the command line stops here

    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);
    std::unique_ptr<TerminalConstraintBase> constraint = makeTerminalConstraint(def.constraintType);
    if (!constraint) return;
    constraint->setReferenceState(def.statef);
    constraint->setScaling(def.statef.keplerian[0]);
    double g[7];
    y[0] /= def.statef.keplerian[0];
    constraint->eval_g(1.0, y, g);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lowthrust::log::setLevel(lowthrust::log::Level::Silent);
    problemPath = "/tmp/lowthrust-fuzz-reader-" + std::to_string(getpid()) + ".xml";
    std::atexit([] { std::remove(problemPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!writeFile(data, size)) return 0;
    try {
        readAndBuild();
    } catch (const lowthrust::Error&) {
        // An exception of the library's family is a clean refusal.
    }
    return 0;
}
