#pragma once
// The bundled example problems, read for a test with their report and trajectory files switched
// off (the reader's messages captured).
#include <gtest/gtest.h>

#include <string>

#include "input/UtilsInputScript.h"
#include "records/LtProblemRecords.h"

namespace example_problems {

struct Problem {
    lowthrust::LtProblemDefinition def;
    lowthrust::LtProblemContext ctx;
};

inline Problem loadExample(const std::string& name) {
    Problem p;
    lowthrust::InputScriptReader reader;
    reader.Init();
    testing::internal::CaptureStdout();
    const bool ok = reader.readXml(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name, p.def, p.ctx);
    testing::internal::GetCapturedStdout();
    reader.Close();
    EXPECT_TRUE(ok) << name;
    p.ctx.reportFilename.clear();
    p.ctx.outputFilename.clear();
    return p;
}

}  // namespace example_problems
