/*
 * Renders a minimum-time or minimum-propellant solution as XML or JSON, and writes text to a file.
 * reportEntries and propellantEntries turn the solution, scaling and figures into one tree of
 * Entry values. writeXml and writeJson walk that same tree recursively, so both renderings carry
 * the same content in the same order, each with its own tags or keys and number formats. Text
 * collects the output through printf-style formatting without cutting long lines. finalOrbit
 * derives the classical angles in degrees from the final state and is shared by both kinds of
 * report.
 */
#include "driver/SolutionReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "driver/LtAvgOcpMainInterface.h"

namespace lowthrust {

namespace {

using constants::kDegreesPerRadian;
using constants::kTwoPi;

// An angle in degrees in [0, 360).
double degrees360(double radians) {
    // std::fmod keeps the sign of its first argument, so negative angles are moved up once; for
    // example, -90 degrees becomes 270.
    double d = std::fmod(radians * kDegreesPerRadian, 360.0);
    if (d < 0.0) d += 360.0;
    return d;
}

// Collects formatted output in one growing string; each printf call appends to it.
class Text {
public:
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

void Text::printf(const char* format, ...) {
    // Whole, however long: %f of a value near the largest double alone takes over 300 characters,
    // and a cut line would lose its closing tag.
    char line[256];
    std::va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a copy is kept in case the text has to be formatted a
    // second time.
    std::va_list again;
    va_copy(again, args);
    // args is started above; the analyzer loses it on some paths through the callers.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A negative result (a formatting error) or an empty result appends nothing.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        text_.append(line, static_cast<std::size_t>(length));
    } else if (length > 0) {
        const std::size_t start = text_.size();
        text_.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text_[start], static_cast<std::size_t>(length) + 1, format, again);
        text_.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}

// One entry of the report, written by both renderings: a text, a number, or a group of numbers.
// XML gives each its element (a unit attribute, a notation and digits for numbers); JSON its member
// (numbers to full precision, null where JSON cannot hold the value).
struct Entry {
    // Text entries use text, Number entries use value and the formatting fields, and Group entries
    // use items.
    enum class Kind { Text, Number, Group };
    Kind kind = Kind::Number;
    const char* tag = "";      // XML element
    const char* unit = "";     // XML unit attribute; empty for none
    char style = 'f';          // XML notation of a number: 'f' fixed, 'e' exponent, 'g' shortest
    int digits = 0;            // XML digits after the point ('f', 'e') or significant ('g')
    const char* key = "";      // JSON member
    std::string text;          // Kind::Text
    double value = 0.0;        // Kind::Number
    std::vector<Entry> items;  // Kind::Group
    // Only the items' values are written then; their keys are ignored, which is why the unknowns
    // are built with empty keys.
    bool jsonArray = false;    // Kind::Group written as a JSON array of its numbers
};

// The XML tag also serves as the JSON key.
Entry text(const char* tag, std::string value) {
    Entry e;
    e.kind = Entry::Kind::Text;
    e.tag = e.key = tag;
    e.text = std::move(value);
    return e;
}

// The kind stays at its default, Number.
Entry number(const char* tag, const char* unit, char style, int digits, const char* key, double value) {
    Entry e;
    e.tag = tag;
    e.unit = unit;
    e.style = style;
    e.digits = digits;
    e.key = key;
    e.value = value;
    return e;
}

// Integers print alike in both renderings.
Entry count(const char* tag, int value) { return number(tag, "", 'f', 0, tag, value); }

Entry group(const char* tag, const char* key, std::vector<Entry> items, bool jsonArray = false) {
    Entry e;
    e.kind = Entry::Kind::Group;
    e.tag = tag;
    e.key = key;
    e.items = std::move(items);
    e.jsonArray = jsonArray;
    return e;
}

// The semi-major axis miss is always present; the eccentricity, plane and argument-of-perigee
// misses are added only when their flags are set.
Entry missGroup(const TerminalMiss& m) {
    // Tags of their own, apart from the final state's and orbit's (a reader looking up <sma> finds those).
    std::vector<Entry> miss = {number("delta_sma", "m", 'e', 3, "sma_m", m.aMetres)};
    if (m.hasE) miss.push_back(number("delta_ecc", "", 'e', 3, "ecc", m.e));
    if (m.hasPlane) miss.push_back(number("delta_plane", "deg", 'e', 3, "plane_deg", m.planeDeg));
    if (m.hasAop) miss.push_back(number("delta_aop", "deg", 'e', 3, "aop_deg", m.aopDeg));
    return group("terminal_miss", "terminal_miss", std::move(miss));
}

Entry finalOrbitGroup(const FinalOrbit& o) {
    return group("final_orbit", "final_orbit",
                 {number("sma", "m", 'f', 3, "sma_m", o.sma), number("ecc", "", 'f', 8, "ecc", o.ecc),
                  number("inc", "deg", 'f', 6, "inc_deg", o.inc), number("aop", "deg", 'f', 6, "aop_deg", o.aop),
                  number("raan", "deg", 'f', 6, "raan_deg", o.raan), number("L", "deg", 'f', 6, "L_deg", o.longitude)});
}

// Theta is solution[6]. The longitude is theta / thrustRatio and the revolution count is that
// divided by 2π: theta 62.83 with thrustRatio 0.1 gives 628.3 rad, or 100.0 revolutions.
std::vector<Entry> reportEntries(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                 const LtProblemSolution& solution, const SolveFigures& figures) {
    const double theta = solution.solution[6];
    const auto& f = solution.finalState;
    std::vector<Entry> unknowns;
    unknowns.reserve(7);
    static const char* const kLambdas[] = {"lambda_1", "lambda_2", "lambda_3", "lambda_4", "lambda_5", "lambda_6"};
    // The JSON keys are empty because this group is written as a JSON array.
    for (int i = 0; i < 6; ++i) unknowns.push_back(number(kLambdas[i], "", 'f', 8, "", solution.solution[i]));
    unknowns.push_back(number("theta", "", 'f', 8, "", theta));
    const FinalOrbit o = finalOrbit(solution, scaling);
    // The order here is fixed. The eclipse insertion below counts seven entries from the front,
    // and the miss group is appended to entries.back(), so convergence must stay last.
    std::vector<Entry> entries = {
        text("objective", "MIN_TIME"),
        text("constraint", getTerminalConstraintString(def.constraintType)),
        number("longitude", "rad", 'f', 6, "longitude_rad", theta / scaling.thrustRatio),
        number("revs", "", 'f', 1, "revolutions", theta / scaling.thrustRatio / kTwoPi),
        number("tof", "day", 'f', 3, "duration_days", solution.transferDuration),
        number("dm", "kg", 'f', 3, "propellant_kg", solution.consumedMass),
        number("dv", "m/s", 'f', 3, "dv_m_s", solution.dvcost),
        group("unknown", "unknowns", std::move(unknowns), true),
        group("final_state", "final_state",
              {number("sma", "m", 'f', 3, "sma_m", f[0]), number("ex", "", 'f', 8, "ex", f[1]),
               number("ey", "", 'f', 8, "ey", f[2]), number("hx", "", 'f', 8, "hx", f[3]),
               number("hy", "", 'f', 8, "hy", f[4])}),
        number("scale1", "s", 'g', 6, "scale1_s", scaling.timeUnit),
        number("scale2", "", 'g', 6, "scale2", scaling.thrustRatio),
        number("final_mass", "kg", 'f', 3, "final_mass_kg", f[6]),
        finalOrbitGroup(o),
        group("convergence", "convergence",
              {count("newton_code", solution.res),
               number("residual_norm", "", 'e', 3, "residual_norm", figures.residualNorm),
               count("iterations", figures.iterations), count("residual_evaluations", figures.residualEvaluations),
               count("attempts", figures.attempts), number("wall_time", "s", 'f', 3, "wall_time_s", figures.wallTime)}),
    };
    // The final orbit against the target: the figures the target kind fixes.
    if (figures.hasMiss) entries.back().items.push_back(missGroup(figures.miss));
    if (def.eclipse != EclipseModel::None) {
        // After dv, only with eclipses: the reports of problems without them keep their layout.
        const auto dv = entries.begin() + 7;
        entries.insert(dv, {number("shadow", "day", 'f', 3, "shadow_days", figures.shadowDays),
                            count("eclipse_revolutions", figures.eclipseRevolutions)});
    }
    return entries;
}

// Eight unknowns: toArray fills the leading entries, and x[7] is set to the time costate
// afterwards.
std::vector<Entry> propellantEntries(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                     const PropellantResult& result, double minimumTimePropellantKg) {
    const PropellantFigures& f = result.figures;
    double x[8];
    result.unknowns.toArray(x);
    x[7] = result.unknowns.timeCostate;
    std::vector<Entry> unknowns;
    unknowns.reserve(8);
    static const char* const kNames[] = {"lambda_1", "lambda_2", "lambda_3", "lambda_4",
                                         "lambda_5", "lambda_6", "theta",    "lambda_t"};
    for (int i = 0; i < 8; ++i) unknowns.push_back(number(kNames[i], "", 'f', 8, "", x[i]));
    // A record with only finalState set is enough, because finalOrbit reads nothing else.
    LtProblemSolution record;
    record.finalState = f.finalState;
    const FinalOrbit o = finalOrbit(record, scaling);
    const double m0 = def.state0.mass;
    // The rocket equation: with g0Isp 15000 m/s, 1000 kg at the start and 900 kg at the end, dv =
    // 15000 · ln(1.111) ≈ 1580.4 m/s. A zero final mass makes it infinite, which the JSON writes
    // as null.
    const double dv = def.spacecraft.propulsion.g0Isp * std::log(m0 / f.finalMassKg);
    std::vector<Entry> convergence = {number("residual_norm", "", 'e', 3, "residual_norm", f.residualNorm),
                                      count("iterations", f.steps),
                                      count("residual_evaluations", static_cast<int>(f.evaluations)),
                                      number("wall_time", "s", 'f', 3, "wall_time_s", f.wallTime)};
    // Here the miss goes inside convergence, the same place reportEntries gives it.
    if (f.hasMiss) convergence.push_back(missGroup(f.miss));
    return {
        text("objective", "MIN_PROPELLANT"),
        text("constraint", getTerminalConstraintString(def.constraintType)),
        number("revs", "", 'f', 1, "revolutions", f.revolutions),
        number("tof", "day", 'f', 3, "duration_days", f.durationDays),
        number("dm", "kg", 'f', 3, "propellant_kg", f.propellantKg),
        number("dv", "m/s", 'f', 3, "dv_m_s", dv),
        number("thrust_time", "day", 'f', 3, "thrust_days", f.thrustDays),
        number("coast_time", "day", 'f', 3, "coast_days", f.coastDays),
        number("duty_cycle", "", 'f', 4, "duty_cycle", f.dutyCycle),
        number("smoothing", "", 'g', 6, "smoothing", f.smoothing),
        number("minimum_tof", "day", 'f', 3, "minimum_time_days", f.minimumTimeDays),
        number("minimum_dm", "kg", 'f', 3, "minimum_time_propellant_kg", minimumTimePropellantKg),
        number("minimum_slope", "kg/day", 'f', 3, "minimum_time_slope_kg_per_day", f.minimumTimeSlope),
        group("unknown", "unknowns", std::move(unknowns), true),
        number("final_mass", "kg", 'f', 3, "final_mass_kg", f.finalMassKg),
        finalOrbitGroup(o),
        group("convergence", "convergence", std::move(convergence)),
    };
}

// Each depth adds three spaces of indent. A unit attribute is written only when unit is non-empty.
// Groups open a line of their own and recurse one level deeper, and text values go out as they
// are.
void writeXml(Text& t, const std::vector<Entry>& entries, int depth) {
    const int indent = 3 * depth;
    for (const Entry& e : entries) {
        t.printf("%*s<%s", indent, "", e.tag);
        if (*e.unit) t.printf(" unit=\"%s\"", e.unit);
        switch (e.kind) {
            case Entry::Kind::Text: t.printf(">%s</%s>\n", e.text.c_str(), e.tag); break;
            case Entry::Kind::Number:
                // Any style other than 'e' or 'g' is printed as fixed.
                if (e.style == 'e')
                    t.printf(">%.*e</%s>\n", e.digits, e.value, e.tag);
                else if (e.style == 'g')
                    t.printf(">%.*g</%s>\n", e.digits, e.value, e.tag);
                else
                    t.printf(">%.*f</%s>\n", e.digits, e.value, e.tag);
                break;
            case Entry::Kind::Group:
                t.printf(">\n");
                writeXml(t, e.items, depth + 1);
                t.printf("%*s</%s>\n", indent, "", e.tag);
                break;
        }
    }
}

// JSON has no NaN or infinity, so those become null; 17 significant digits are enough to read back
// the same double.
void writeJsonNumber(Text& t, double value) {
    if (std::isfinite(value))
        t.printf("%.17g", value);
    else
        t.printf("null");
}

// A separator goes before every member except the first; nested objects recurse with their own
// count, so their first member has none either.
void writeJson(Text& t, const std::vector<Entry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (i > 0) t.printf(", ");
        t.printf("\"%s\": ", e.key);
        switch (e.kind) {
            case Entry::Kind::Text: t.printf("\"%s\"", e.text.c_str()); break;
            case Entry::Kind::Number: writeJsonNumber(t, e.value); break;
            case Entry::Kind::Group:
                if (e.jsonArray) {
                    t.printf("[");
                    for (std::size_t k = 0; k < e.items.size(); ++k) {
                        if (k > 0) t.printf(", ");
                        writeJsonNumber(t, e.items[k].value);
                    }
                    t.printf("]");
                } else {
                    t.printf("{");
                    writeJson(t, e.items);
                    t.printf("}");
                }
                break;
        }
    }
}

}  // namespace

FinalOrbit finalOrbit(const LtProblemSolution& solution, const ProblemScaling& scaling) {
    const auto& s = solution.finalState;
    FinalOrbit o;
    o.sma = s[0];
    o.ecc = std::hypot(s[1], s[2]);
    o.inc = 2.0 * std::atan(std::hypot(s[3], s[4])) * kDegreesPerRadian;
    const double raan = std::atan2(s[4], s[3]);
    o.raan = degrees360(raan);
    o.aop = degrees360(std::atan2(s[2], s[1]) - raan);
    o.longitude = degrees360(s[5] / scaling.thrustRatio);
    return o;
}

std::string solutionReportXml(const LtProblemDefinition& def, const ProblemScaling& scaling,
                              const LtProblemSolution& solution, const SolveFigures& figures) {
    Text t;
    // Both XML reports share one root element, with entries indented from depth 1.
    t.printf("<solution>\n");
    writeXml(t, reportEntries(def, scaling, solution, figures), 1);
    t.printf("</solution>\n");
    return t.str();
}

std::string solutionReportJson(const LtProblemDefinition& def, const ProblemScaling& scaling,
                               const LtProblemSolution& solution, const SolveFigures& figures) {
    Text t;
    // Both JSON reports are a single object on one line, ending with a newline.
    t.printf("{");
    writeJson(t, reportEntries(def, scaling, solution, figures));
    t.printf("}\n");
    return t.str();
}

std::string propellantReportXml(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                const PropellantResult& result, double minimumTimePropellantKg) {
    Text t;
    t.printf("<solution>\n");
    writeXml(t, propellantEntries(def, scaling, result, minimumTimePropellantKg), 1);
    t.printf("</solution>\n");
    return t.str();
}

std::string propellantReportJson(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                 const PropellantResult& result, double minimumTimePropellantKg) {
    Text t;
    t.printf("{");
    writeJson(t, propellantEntries(def, scaling, result, minimumTimePropellantKg));
    t.printf("}\n");
    return t.str();
}

// Returns false if opening, writing or closing fails. After a short write, errno is restored to
// its value from before fclose, so the write's error is the one left for the caller; if only the
// close fails, fclose's errno remains.
bool writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) errno = saved;
    return written && closed;
}

}  // namespace lowthrust
