// Fuzz target of the writers: the input bytes decoded as trajectory rows and as the figures of a
// solution (finite values of any magnitude, NaN and infinities), written as the trajectory file
// and as the XML and JSON reports; what is written must be well-formed: the trajectory file its
// layout with one number per column in every row, the XML report a document the XML parser
// accepts, the JSON report one JSON value (JSON has no NaN or infinity).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "FuzzDecode.h"
#include "core/Error.h"
#include "core/Log.h"
#include "driver/SolutionReport.h"
#include "propagation/TrajectoryFile.h"

namespace {

using namespace lowthrust;

// Per-process file name set in LLVMFuzzerInitialize; every input overwrites the same file.
std::string trajectoryPath;

// Prints the failed check and the offending text between markers, then aborts, which the fuzzer
// records as a crash together with the input.
[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "writers: %s\n---\n%s\n---\n", what, text.c_str());
    std::abort();
}

// Values mostly in [-1e4, 1e4], plus the special list, which includes both NaN signs, both
// infinities, the type's extremes and a subnormal.
double decode(FuzzedDataProvider& in) {
    static constexpr double kSpecial[] = {0.0,
                                          -0.0,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          -std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min()};
    return fuzz::decodeDouble(in, -1e4, 1e4, kSpecial);
}

// ---- JSON: a strict recursive-descent check of one value (RFC 8259) ----
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}
    // True only for exactly one value with optional whitespace around it; empty text fails, and so
    // does "1 2", which leaves the second number unread.
    bool valid() {
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        return i_ == s_.size();
    }

private:
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Advances past word only on an exact match; near the end compare sees a shorter substring and
    // fails.
    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }
    // JSON number grammar: optional minus, a lone 0 or a digit run, then optional fraction and
    // exponent, each needing at least one digit. "-0.5e+3" passes; "1." and ".5" fail; in "01"
    // only the 0 is read, leaving "1" for the caller to reject. NaN and Infinity reach here and
    // fail, which is how non-finite output is caught.
    bool number() {
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (!digits())
            return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        return true;
    }
    // A quoted string: raw control characters below 0x20 fail, a backslash must be followed by one
    // of the escape letters, and a string without its closing quote fails.
    bool string() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size() || !std::strchr("\"\\/bfnrtu", s_[i_])) return false;
            }
        }
        return false;
    }
    // Nesting deeper than 64 containers fails, bounding the recursion. An empty container closes
    // at once; otherwise members are read one by one, each object member as a string key, a colon
    // and a value, separated by commas. A trailing comma fails: in "[1,]" the loop expects a value
    // at ']' and number() rejects it.
    bool value(int depth) {
        if (depth > 64 || i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            skipSpace();
            if (i_ < s_.size() && s_[i_] == close) {
                ++i_;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    if (!string()) return false;
                    skipSpace();
                    if (i_ >= s_.size() || s_[i_] != ':') return false;
                    ++i_;
                    skipSpace();
                }
                if (!value(depth + 1)) return false;
                skipSpace();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    skipSpace();
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == close) {
                    ++i_;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') return string();
        // Anything not a container, string or literal must be a number.
        if (literal("true") || literal("false") || literal("null")) return true;
        return number();
    }

    // A reference: the checked text must outlive the checker, as it does for the temporary at its
    // single use.
    const std::string& s_;
    std::size_t i_ = 0;
};

// ---- XML: the parser must accept the document ----
bool wellFormedXml(const std::string& text) {
    xercesc::XercesDOMParser parser;
    // No validation, namespaces or external DTD, so only well-formedness is checked; any exception
    // from the parse, or any error counted without one, rejects the document.
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setLoadExternalDTD(false);
    xercesc::HandlerBase handler;  // throws on fatal errors
    parser.setErrorHandler(&handler);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "report");
    try {
        parser.parse(source);
    } catch (...) {
        return false;
    }
    return parser.getErrorCount() == 0;
}

// ---- the trajectory file: "%", titles, description, one row per point, "", "%END" ----
void checkTrajectoryFile(const TrajectoryTable& table) {
    // The whole file is read into text so a finding can print it.
    std::ifstream file(trajectoryPath);
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string text = whole.str();
    std::istringstream lines(text);
    std::string line;
    auto next = [&]() {
        if (!std::getline(lines, line)) finding("the trajectory file ends early", text);
    };
    next();
    if (line != "%") finding("the trajectory file does not start with %", text);
    next();
    {
        // The title line is '%' followed by whitespace-separated titles, one per column.
        std::istringstream titles(line.substr(1));
        std::string title;
        std::size_t count = 0;
        while (titles >> title) ++count;
        if (line.empty() || line[0] != '%' || count != table.columns())
            finding("the title line does not hold one title per column", text);
    }
    next();
    // The description line is '% ' followed by the table's description exactly.
    if (line != "% " + table.description) finding("the description line differs", text);
    for (std::size_t k = 0; k < table.rows(); ++k) {
        next();
        const char* p = line.c_str();
        // Each column must parse with strtod, which also accepts nan and inf forms; finite values
        // only need to parse, but a NaN must come back as NaN and an infinity as the same signed
        // infinity.
        for (std::size_t j = 0; j < table.columns(); ++j) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) finding("a row holds fewer numbers than columns", text);
            const double written = table.at(k, j);
            if (std::isnan(written) != std::isnan(v) || (std::isinf(written) && v != written))
                finding("a non-finite value is written as another value", text);
            p = end;
        }
        while (*p == ' ') ++p;
        if (*p != '\0') finding("a row holds more than its numbers", text);
    }
    // With zero rows, the empty line and %END follow the description directly.
    next();
    if (!line.empty()) finding("no empty line after the rows", text);
    next();
    if (line != "%END") finding("the trajectory file does not end with %END", text);
}

void run(FuzzedDataProvider& in) {
    // The trajectory file.
    TrajectoryTable table;
    // As the library builds its tables: the time first, then elements, costates and fixed columns.
    static constexpr TrajectoryTable::Kind kKinds[] = {TrajectoryTable::Kind::Element, TrajectoryTable::Kind::Costate,
                                                       TrajectoryTable::Kind::Fixed};
    // 1 to 24 columns and 0 to 16 rows, so an empty table is covered; column 0 is always the time,
    // the others a decoded kind, titled c1[u], c2[u] and so on.
    const std::size_t columns = in.ConsumeIntegralInRange<std::size_t>(1, 24);
    const std::size_t rows = in.ConsumeIntegralInRange<std::size_t>(0, 16);
    for (std::size_t j = 0; j < columns; ++j) {
        table.titles.push_back("c" + std::to_string(j) + "[u]");
        table.kinds.push_back(j == 0 ? TrajectoryTable::Kind::Time
                                     : kKinds[in.ConsumeIntegralInRange<std::size_t>(0, 2)]);
    }
    table.description = "representation=EQUINOCTIAL mu[m^3/s^2]=" + std::to_string(decode(in));
    // rows × columns decoded values; the description carries a decoded value too, so NaN and
    // infinities also reach the header line.
    for (std::size_t k = 0; k < rows * columns; ++k) table.values.push_back(decode(in));
    if (!writeTrajectoryFile(trajectoryPath.c_str(), table)) finding("the trajectory file cannot be written", "");
    checkTrajectoryFile(table);

    // The reports.
    LtProblemDefinition def;
    // The constraint type spans -1 to 5, and the int fields below are taken raw, negatives
    // included.
    def.constraintType = static_cast<TerminalConstraintType>(in.ConsumeIntegralInRange<int>(-1, 5));
    ProblemScaling scaling;
    scaling.timeUnit = decode(in);
    scaling.thrustRatio = decode(in);
    LtProblemSolution solution;
    solution.transferDuration = decode(in);
    solution.consumedMass = decode(in);
    solution.dvcost = decode(in);
    for (double& v : solution.solution) v = decode(in);
    for (double& v : solution.finalState) v = decode(in);
    solution.res = in.ConsumeIntegral<int>();
    SolveFigures figures;
    figures.residualNorm = decode(in);
    figures.iterations = in.ConsumeIntegral<int>();
    figures.residualEvaluations = in.ConsumeIntegral<int>();
    figures.attempts = in.ConsumeIntegral<int>();
    figures.wallTime = decode(in);

    // Both reports are built from the same decoded figures; each must pass its own parser check.
    const std::string xml = solutionReportXml(def, scaling, solution, figures);
    if (!wellFormedXml(xml)) finding("the XML report is not well-formed", xml);
    const std::string json = solutionReportJson(def, scaling, solution, figures);
    if (!JsonCheck(json).valid()) finding("the JSON report is not valid JSON", json);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lowthrust::log::setLevel(lowthrust::log::Level::Silent);
    // Xerces must be initialised once before any parser is built, so it is done here, ahead of
    // every input.
    xercesc::XMLPlatformUtils::Initialize();
    // The process id in the name keeps parallel fuzzing processes from sharing one file; atexit
    // removes it when the process ends normally.
    trajectoryPath = "/tmp/lowthrust-fuzz-writers-" + std::to_string(getpid()) + ".txt";
    std::atexit([] { std::remove(trajectoryPath.c_str()); });
    return 0;
}

// Only exceptions of the library's Error family are caught; any other leaves this function and
// ends the process, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    try {
        run(in);
    } catch (const lowthrust::Error&) {
        // An exception of the library's family is a clean refusal.
    }
    return 0;
}
