// The reports of figures no solve should produce but a caller may hand over: values near the
// largest double, infinities and NaN. Found by fuzzing the writers (fuzz/FuzzWriters.cpp; the input
// is fuzz/regressions/writers/report-line-cut): a figure above about 1e230 printed with %f made a
// line longer than the report's line buffer, and the line was cut together with its closing tag.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <limits>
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
    for (std::size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const std::size_t after = at + 1 + name.size();
        if (after >= xml.size() || (xml[after] != ' ' && xml[after] != '>')) continue;
        const std::size_t open = xml.find('>', after);
        const std::size_t close = xml.find('<', open);
        if (open == std::string::npos || close == std::string::npos) break;
        if (xml.compare(close, name.size() + 3, "</" + name + ">") != 0) break;
        return xml.substr(open + 1, close - open - 1);
    }
    return "(missing)";
}

// A line of the report: an opening tag (with attributes name="value"), a closing tag, or one
// element with its text and its closing tag, after the indentation.
bool wholeLine(const std::string& line) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] != '<') return false;
    const auto nameAt = [&](std::size_t from) {
        std::size_t end = from;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        return end;
    };
    if (line.compare(i, 2, "</") == 0) {
        const std::size_t end = nameAt(i + 2);
        return end > i + 2 && end + 1 == line.size() && line[end] == '>';
    }
    const std::size_t end = nameAt(i + 1);
    if (end == i + 1) return false;
    const std::string name = line.substr(i + 1, end - i - 1);
    i = end;
    while (i < line.size() && line[i] == ' ') {  // attributes: name="value"
        std::size_t k = i + 1;
        while (k < line.size() && std::islower(static_cast<unsigned char>(line[k]))) ++k;
        if (k == i + 1 || line.compare(k, 2, "=\"") != 0) return false;
        const std::size_t quote = line.find('"', k + 2);
        if (quote == std::string::npos) return false;
        i = quote + 1;
    }
    if (i >= line.size() || line[i] != '>') return false;
    if (++i == line.size()) return true;  // an opening tag
    const std::size_t close = line.find('<', i);
    return close != std::string::npos && line.compare(close, std::string::npos, "</" + name + ">") == 0;
}

}  // namespace

TEST(SolutionReport, ExtremeFiguresKeepEveryXmlLineWhole) {
    const Figures f;
    const std::string xml = solutionReportXml(f.def, f.scaling, f.solution, f.figures);
    // Each line is an opening tag, a closing tag, or one element with its text and closing tag.
    std::istringstream lines(xml);
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) EXPECT_TRUE(wholeLine(text)) << text;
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
