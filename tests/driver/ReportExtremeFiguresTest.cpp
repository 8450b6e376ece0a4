// The reports of figures no solve should produce but a caller may hand over: values near the
// largest double, infinities and NaN. Found by fuzzing the writers (fuzz/FuzzWriters.cpp; the input
// is fuzz/regressions/writers/report-line-cut): a figure above about 1e230 printed with %f made a
// line longer than the report's line buffer, and the line was cut together with its closing tag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include "driver/SolutionReport.h"

using namespace lowthrust;

namespace {

struct Figures {
    LtProblemDefinition def;
    ProblemScaling scaling;
    LtProblemSolution solution;
    SolveFigures figures;

    Figures() {
        constexpr double kMax = std::numeric_limits<double>::max();
        def.constraintType = C_ORBIT;
        scaling.thrustRatio = 1e-3;
        scaling.timeUnit = kMax;
        solution.transferDuration = -1.2603192758534198e113;  // the fuzzer's value
        solution.consumedMass = kMax;
        solution.dvcost = std::numeric_limits<double>::infinity();
        solution.solution = {kMax, -kMax, 0.0, 1.0, -1.0, 0.5, kMax};
        solution.finalState = {-kMax, 0.5, 0.0, 0.0, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
        figures.wallTime = kMax;
    }
};

// The text between <name ...> and </name> on the line holding the element.
std::string elementText(const std::string& xml, const std::string& name) {
    const std::regex pattern("<" + name + "( [^>]*)?>([^<]*)</" + name + ">");
    std::smatch match;
    return std::regex_search(xml, match, pattern) ? match[2].str() : std::string("(missing)");
}

}  // namespace

TEST(SolutionReport, ExtremeFiguresKeepEveryXmlLineWhole) {
    const Figures f;
    const std::string xml = solutionReportXml(f.def, f.scaling, f.solution, f.figures);
    // Each line is an opening tag, a closing tag, or one element with its text and closing tag.
    const std::regex line(
        R"( *(<[A-Za-z_0-9]+( [a-z]+="[^"]*")*>|</[A-Za-z_0-9]+>|<([A-Za-z_0-9]+)( [a-z]+="[^"]*")*>[^<]*</\3>))");
    std::istringstream lines(xml);
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_EQ(count, 44);
    // %f prints the exact decimal value: it reads back as the same double.
    EXPECT_EQ(std::strtod(elementText(xml, "tof").c_str(), nullptr), f.solution.transferDuration);
    EXPECT_EQ(std::strtod(elementText(xml, "dm").c_str(), nullptr), f.solution.consumedMass);
    EXPECT_EQ(elementText(xml, "dv"), "inf");
}

TEST(SolutionReport, ExtremeFiguresGiveJsonNumbersOrNull) {
    const Figures f;
    const std::string json = solutionReportJson(f.def, f.scaling, f.solution, f.figures);
    EXPECT_NE(json.find("\"duration_days\": -1.2603192758534198e+113, "), std::string::npos) << json;
    EXPECT_NE(json.find("\"dv_m_s\": null, "), std::string::npos) << json;
    EXPECT_NE(json.find("\"final_mass_kg\": null, "), std::string::npos) << json;
    EXPECT_EQ(json.find("inf"), std::string::npos) << json;
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
    EXPECT_EQ(json.substr(json.size() - 3), "}}\n");
}
