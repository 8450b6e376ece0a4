/*
 * Turns an XML problem file, or a text held in memory, into the problem definition and context,
 * and records each problem with its file, line and element. readXml parses with
 * LineNumberingParser, which notes each start tag's line in a table that lines_ points at only
 * while readXml runs. checkLayout then walks the tree against the static layout table. The section
 * readers fill def and ctx in a fixed order, because the orbits need the mass, mu and body radius
 * read before them. Every problem passes through addProblem; once parsing succeeds, only
 * errorCount, fed by readMode and readSpacecraft, decides the result.
 */
#include "input/UtilsInputScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "input/DOMTreeErrorReporter.h"

namespace lowthrust {

using namespace xercesc;

namespace {

using constants::kRadiansPerDegree;
using constants::kStandardGravity;
// Used when <dynamics> has no <radius>; the Keplerian altitude form adds it to the mean altitude
// to get the semi-major axis.
constexpr double kDefaultRadius = 6378137.0;  // Earth equatorial radius [m]
// Gravitational parameter used to build the states when the file gives no usable mu [m^3/s^2].
constexpr double kDefaultMu = 3.9860064e14;
// At most this many entity expansions per document: a few nested internal entities are fine,
// an exponential expansion ("billion laughs") is stopped long before it costs memory or time.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

// Absent: no such child, nothing stored. Read: a value was stored, even when the text was flagged
// as not a number. OutOfRange: reported, and the target keeps its old value.
enum class NumberRead { Absent, Read, OutOfRange };

// Compares byte by byte after tolower on unsigned char, so only the letter case of single bytes is
// ignored. A length mismatch returns false at once: "Yes" matches "yes", but "yes " does not.
bool equalsIgnoreCase(const std::string& a, const char* b) {
    const std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    }
    return true;
}

// Tests ASCII digits only, so unlike std::isdigit it does not depend on the C locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal number of text: white space skipped, anything after the number ignored, 0 when
// no number starts the text. Only decimal notation is read ("inf", "nan" and hexadecimal give 0),
// independently of the C locale. Returns false when the number lies beyond the range of a double;
// a number too small for a double reads as a zero of its sign.
bool parseLeadingNumber(const std::string& text, double& value, std::size_t* end = nullptr) {
    // The scan only finds the extent of the number and its decimal order; the conversion itself is
    // done by from_chars below.
    std::size_t k = 0;
    const std::size_t n = text.size();
    while (k < n && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
    bool negative = false;
    // The sign is consumed here and mantissaBegin starts after it, because from_chars does not
    // accept a leading '+'; the sign is applied again at the end.
    if (k < n && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    const std::size_t mantissaBegin = k;
    // Together with leadingFracZeros, this gives the decimal order of the first significant digit,
    // which is needed only to tell overflow from underflow when from_chars reports out of range.
    long intDigits = 0;         // significant digits before the point
    long leadingFracZeros = 0;  // zeros after the point before the first significant digit
    bool seenSignificant = false;
    bool anyDigit = false;
    while (k < n && isDigit(text[k])) {
        anyDigit = true;
        if (text[k] != '0') seenSignificant = true;
        if (seenSignificant) ++intDigits;
        ++k;
    }
    if (k < n && text[k] == '.') {
        ++k;
        while (k < n && isDigit(text[k])) {
            anyDigit = true;
            // Fraction zeros count only until the first significant digit, and only when no
            // significant digit came before the point: "0.00012" gives leadingFracZeros 3, while
            // "1.0002" gives 0.
            if (!seenSignificant) {
                if (text[k] != '0')
                    seenSignificant = true;
                else
                    ++leadingFracZeros;
            }
            ++k;
        }
    }
    // No digit on either side of an optional point ("abc", "-", ".") reads as 0 with end 0, which
    // readNumber and readNumberList treat as not a number.
    if (!anyDigit) {
        value = 0.0;
        if (end != nullptr) *end = 0;
        return true;
    }
    long exponent = 0;
    // The exponent is taken only when a digit follows e and its sign. "1e" and "1e+" end the
    // number before the e, so end points at the e and the rest is left to the callers'
    // trailing-text check.
    if (k < n && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t j = k + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) {
                // Accumulation stops once the exponent passes 100000, so a long exponent cannot
                // overflow the long; an order that large is already far outside any double.
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (expNegative) exponent = -exponent;
            k = j;
        }
    }
    // end is the index just past the number, counted from the start of text including the skipped
    // white space, so callers can look at what follows it.
    if (end != nullptr) *end = k;
    // The substring without its sign is a plain decimal number, which from_chars reads exactly.
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data() + mantissaBegin, text.data() + k, magnitude);
    // from_chars reports out of range for both overflow and underflow. The decimal order below
    // decides which one it was: underflow becomes a zero, and overflow returns false.
    if (result.ec == std::errc::result_out_of_range) {
        if (!seenSignificant) {
            magnitude = 0.0;
        } else {
            // Worked examples: "12e400" gives intDigits 2, order 1 + 400 = 401 > 0, so false.
            // "0.00012e-400" gives -3 - 1 - 400 = -404, so 0.
            const long order = (intDigits > 0 ? intDigits - 1 : -leadingFracZeros - 1) + exponent;
            if (order > 0) return false;
            magnitude = 0.0;
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Integer conversion of a number: truncated toward zero, kept within the range of int.
int toInteger(double v) {
    // Clamps before the cast, since converting a double outside int range is undefined. For
    // example, 3.9e9 gives INT_MAX, and -2.7 gives -2 by truncation.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// getElementsByTagName searches every descendant in document order, not only direct children, so
// the first match may sit deeper in the tree. A null parent gives null, so callers can chain
// lookups through absent sections.
const DOMElement* firstElement(const DOMElement* parent, const char* name) {
    if (parent == nullptr) return nullptr;
    const std::u16string tag = utf8ToXml(name);
    const DOMNodeList* list = parent->getElementsByTagName(tag.c_str());
    if (list == nullptr || list->getLength() == 0) return nullptr;
    return dynamic_cast<const DOMElement*>(list->item(0));
}

// getAttribute gives an empty string for an absent attribute, so "" here cannot tell absent from
// empty; the readers call hasAttribute where that difference matters.
std::string attribute(const DOMElement* element, const char* name) {
    if (element == nullptr) return std::string();
    const std::u16string attr = utf8ToXml(name);
    return xmlToUtf8(element->getAttribute(attr.c_str()));
}

void say(const char* line) { log::error("%s\n", line); }

// Short form of a user text for a message.
std::string excerpt(const std::string& text) {
    constexpr std::size_t kMax = 40;
    return text.size() <= kMax ? text : text.substr(0, kMax) + "...";
}

// text without its leading and trailing white space.
std::string trimmed(const std::string& text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For a text of white space only, first reaches end while last stays at begin, so the test
    // fails and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

// "<parent>/<name>" of a child, as messages name it.
std::string childPath(const DOMElement* parent, const char* name) {
    const std::string p = parent == nullptr ? std::string() : xmlToUtf8(parent->getTagName());
    return "<" + p + ">/<" + name + ">";
}

std::string elementName(const DOMElement* element) {
    return element == nullptr ? std::string() : xmlToUtf8(element->getTagName());
}

// Declared here and defined after ReaderAccess, which is the route to the reader's addProblem; the
// helpers above them need to report.
void problem(InputScriptReader& reader, const DOMNode* node, const std::string& message);
void unusableValue(InputScriptReader& reader, const DOMNode* node, const std::string& message);

// Reads a number child; an out-of-range number is reported and its field left unchanged, and a
// text that is not a number (read as its leading number, 0 when none) is recorded; both are
// unusable values, which no reading goes past.
NumberRead readNumber(InputScriptReader& reader, const DOMElement* parent, const char* name, double& value) {
    const DOMElement* child = firstElement(parent, name);
    if (child == nullptr) return NumberRead::Absent;
    const std::string text = xmlToUtf8(child->getTextContent());
    double v = 0.0;
    std::size_t end = 0;
    if (!parseLeadingNumber(text, v, &end)) {
        log::error("Number out of range in %s: %s\n", name, excerpt(text).c_str());
        unusableValue(reader, child, childPath(parent, name) + ": the number '" + excerpt(text) + "' is out of range");
        return NumberRead::OutOfRange;
    }
    // Anything but white space after the number makes the text not a number: "12 km" stores 12 and
    // records a problem, and "abc" stores 0 and records one too.
    const std::size_t rest = text.find_first_not_of(" \t\r\n\f\v", end);
    if (end == 0 || rest != std::string::npos)
        unusableValue(reader, child, childPath(parent, name) + ": '" + excerpt(text) + "' is not a number");
    // Reached even after a not-a-number report, so the leading number, or 0, is stored and Read is
    // returned; the unusable flag on the recorded problem marks it.
    value = v;
    return NumberRead::Read;
}

// Reads a number that must be positive. Returns true when a number was read (and stored, even a
// non-positive one); counts one problem when it is absent, out of range or not positive.
bool readPositive(InputScriptReader& reader, const DOMElement* parent, const char* name, double& value, int& count) {
    // Absent and out-of-range both count one problem. Out of range was already reported inside
    // readNumber, so only absence gets the "is missing" message here. A null parent counts the
    // value without any message.
    if (readNumber(reader, parent, name, value) != NumberRead::Read) {
        ++count;
        if (parent != nullptr && firstElement(parent, name) == nullptr)
            problem(reader, parent, childPath(parent, name) + " is missing");
        return false;
    }
    // Zero and negative values are stored and counted. The function still returns true, so
    // readSpacecraft copies such a mass into the definition.
    if (!(value > 0.0)) {
        log::error("Spacecraft %s must be positive, got %g\n", name, value);
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        problem(reader, firstElement(parent, name), childPath(parent, name) + " must be positive, got " + text);
        ++count;
    }
    return true;
}

// A boolean keyword: yes, no, true or false in any letter case; anything else reads as false and
// is recorded.
bool readBoolean(InputScriptReader& reader, const DOMNode* node, const std::string& where, const std::string& text) {
    if (!StringToBoolean(text) && !equalsIgnoreCase(text, "no") && !equalsIgnoreCase(text, "false"))
        problem(reader, node, where + ": '" + excerpt(text) + "' is not one of yes, no, true, false (read as no)");
    // Yes and true, in any case, give true; every other text, recorded or not, gives false.
    return StringToBoolean(text);
}

// ---------------------------------------------------------------------------------------------
// The layout of a problem file: the elements and attributes each section may hold.

struct Section {
    const char* name;
    std::vector<const char*> attributes;
    std::vector<const char*> children;
};

// Orbit children by type; L only for the initial orbit.
const std::vector<const char*>& orbitChildren(DYNAMICALMODEL_TYPE type) {
    static const std::vector<const char*> kKeplerian = {"sma", "ecc", "ha", "hp", "inc", "aop", "raan", "L"};
    static const std::vector<const char*> kEquinoctial = {"sma", "ex", "ey", "hx", "hy", "L"};
    static const std::vector<const char*> kCartesian = {"x", "y", "z", "vx", "vy", "vz"};
    static const std::vector<const char*> kNone = {};
    switch (type) {
        case D_KEPLERIAN: return kKeplerian;
        case D_EQUINOCTIAL: return kEquinoctial;
        case D_CARTESIAN: return kCartesian;
        default: return kNone;
    }
}

// Built once, on the first call. The orbit and target entries have no children because checkLayout
// replaces them by the list for the element's type attribute. No child name appears in two
// sections, so homeOf has a single answer.
const std::vector<Section>& layout() {
    static const std::vector<Section> kLayout = {
        {"", {}, {"mode", "epoch", "spacecraft", "dynamics", "ocp", "orbit", "target", "output"}},
        {"mode", {"value"}, {}},
        {"spacecraft", {"name"}, {"thrust", "Isp", "mass", "area", "cd", "power", "thruster"}},
        {"power", {}, {"array", "degradation", "distance_law", "c", "bus", "margin"}},
        {"thruster", {"efficiency", "Isp", "model", "count"}, {"pmin", "pmax", "thrust_poly", "flow_poly"}},
        {"dynamics", {}, {"mu", "j2", "radius", "eclipse", "perturbations"}},
        {"eclipse", {"model"}, {}},
        {"perturbations", {}, {"moon", "sun", "drag"}},
        {"moon", {}, {}},
        {"sun", {}, {}},
        {"drag", {}, {}},
        {"ocp", {"objective"}, {"initguess", "terminal_constraint", "solver", "duration"}},
        {"initguess",
         {"allow_multi_start"},
         {"max_attempts", "costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy", "costate_mass",
          "nrev"}},
        {"terminal_constraint", {"type"}, {}},
        {"solver", {}, {"rtol", "max_iter", "verbose"}},
        {"orbit", {"type"}, {}},   // children by type
        {"target", {"type"}, {}},  // children by type
        {"output", {}, {"ephemerides", "format", "density", "print_costate", "report"}},
        {"ephemerides", {"filename"}, {}},
        {"report", {"filename"}, {}},
    };
    return kLayout;
}

// Linear search by name; "" finds the root's section. A name that is not a section, such as
// "mass", gives null, and checkLayout then allows that element no attributes and no children.
const Section* findSection(const std::string& name) {
    for (const Section& section : layout())
        if (name == section.name) return &section;
    return nullptr;
}

// Where a known element name belongs ("" when nowhere).
std::string homeOf(const std::string& name) {
    for (const Section& section : layout())
        for (const char* child : section.children)
            if (name == child) return section.name;
    for (DYNAMICALMODEL_TYPE type : {D_KEPLERIAN, D_EQUINOCTIAL, D_CARTESIAN})
        for (const char* child : orbitChildren(type))
            if (name == child) return "orbit";
    return "";
}

// Names a person may write for another (a suggestion only).
const char* aliasOf(const std::string& name) {
    static const char* const kAliases[][2] = {
        {"theta", "nrev"}, {"eccentricity", "ecc"}, {"inclination", "inc"}, {"semi_major_axis", "sma"}};
    for (const auto& alias : kAliases)
        if (equalsIgnoreCase(name, alias[0])) return alias[1];
    return nullptr;
}

// Example: "theta" in <initguess> is too far from every candidate for closestName, so the alias
// "nrev" is offered as " (did you mean <nrev>?)". element chooses the angle-bracket form used for
// element names.
std::string suggestion(const std::string& name, const std::vector<const char*>& names, bool element) {
    std::vector<std::string> candidates(names.begin(), names.end());
    std::string best = closestName(name, candidates);
    if (best.empty()) {
        const char* alias = aliasOf(name);
        // An alias is offered only if it is a valid name in this place: "inclination" inside
        // <dynamics> gets no suggestion.
        if (alias != nullptr && std::find(candidates.begin(), candidates.end(), alias) != candidates.end())
            best = alias;
    }
    if (best.empty()) return "";
    return element ? " (did you mean <" + best + ">?)" : " (did you mean " + best + "?)";
}

// The parts one after the other (one allocation).
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    out.reserve(size);
    for (std::string_view p : parts) out.append(p);
    return out;
}

// {"x", "y"} gives "<x>, <y>"; an empty list gives "".
std::string joinNames(const std::vector<const char*>& names) {
    std::string out;
    for (const char* n : names) out += (out.empty() ? "<" : ", <") + std::string(n) + ">";
    return out;
}

}  // namespace

// Static bridges from the free helpers to addProblem. add records and keeps a problem; warn only
// logs it (keep false); unusable keeps it with its unusable flag set.
struct ReaderAccess {
    static void add(InputScriptReader& reader, const DOMNode* node, const std::string& message) {
        reader.addProblem(node, message, true);
    }
    static void warn(InputScriptReader& reader, const DOMNode* node, const std::string& message) {
        reader.addProblem(node, message, false);
    }
    static void unusable(InputScriptReader& reader, const DOMNode* node, const std::string& message) {
        reader.addProblem(node, message, true, true);
    }
};

namespace {
void problem(InputScriptReader& reader, const DOMNode* node, const std::string& message) {
    ReaderAccess::add(reader, node, message);
}
void unusableValue(InputScriptReader& reader, const DOMNode* node, const std::string& message) {
    ReaderAccess::unusable(reader, node, message);
}

// Up to `size` numbers of a child, separated by white space (the rest stay 0); returns how many were
// read, and records a text that is not such a list.
int readNumberList(InputScriptReader& reader, const DOMElement* parent, const char* name, double* values, int size) {
    const DOMElement* child = firstElement(parent, name);
    if (child == nullptr) return 0;
    const std::string text = xmlToUtf8(child->getTextContent());
    for (int i = 0; i < size; ++i) values[i] = 0.0;
    std::size_t at = 0;
    int count = 0;
    while (true) {
        // Each round starts at the next non-space character; the loop ends when only white space
        // is left.
        const std::size_t start = text.find_first_not_of(" \t\r\n\f\v", at);
        if (start == std::string::npos) break;
        double v = 0.0;
        std::size_t end = 0;
        const std::string rest = text.substr(start);
        // Fails on a token after size numbers are read, on an out-of-range number, on a token that
        // is not a number, or on a number glued to other text. For example, "1,2" reads 1 and then
        // meets ',' right after it.
        if (count == size || !parseLeadingNumber(rest, v, &end) || end == 0 ||
            (end < rest.size() && std::string(" \t\r\n\f\v").find(rest[end]) == std::string::npos)) {
            problem(reader, child,
                    childPath(parent, name) + ": '" + excerpt(text) + "' is not a list of at most " +
                        std::to_string(size) + " numbers");
            return count;
        }
        values[count++] = v;
        // start + end moves past the number just read, since end counts from start within rest.
        at = start + end;
    }
    return count;
}

// The <power> section: the arrays, their degradation and distance law, the bus and the margin.
void readPowerModel(InputScriptReader& reader, const DOMElement* power, PowerModel& model) {
    double value = 0.0;
    // An out-of-range <array> was already reported by readNumber, so only absence gets the message
    // here.
    if (readNumber(reader, power, "array", value) == NumberRead::Read)
        model.arrayKw = value;
    else if (firstElement(power, "array") == nullptr)
        problem(reader, power, "<power>/<array> is missing: the arrays' power in kW at 1 AU at the epoch");
    if (readNumber(reader, power, "degradation", value) == NumberRead::Read) model.degradation = value;
    if (readNumber(reader, power, "bus", value) == NumberRead::Read) model.busKw = value;
    if (readNumber(reader, power, "margin", value) == NumberRead::Read) model.margin = value;
    // The law is read before <c>, so the check below sees the law given in this same section.
    if (const DOMElement* law = firstElement(power, "distance_law")) {
        const std::string name = trimmed(xmlToUtf8(law->getTextContent()));
        if (!distanceLawFromName(name, model.law))
            problem(reader, law,
                    "<power>/<distance_law>: '" + excerpt(name) + "' is not one of none, inverse-square, solar-cell" +
                        suggestion(name, {"none", "inverse-square", "solar-cell"}, false));
    }
    if (const DOMElement* c = firstElement(power, "c")) {
        double values[5];
        const int n = readNumberList(reader, power, "c", values, 5);
        // Only a full set of five is copied in. With fewer, the cell coefficients keep their
        // defaults and the count read is reported; with six or more, readNumberList has already
        // reported the list, returns 5, and the first five are used.
        if (n == 5)
            for (int i = 0; i < 5; ++i) model.cell[static_cast<std::size_t>(i)] = values[i];
        else
            problem(reader, c,
                    "<power>/<c>: the solar-cell law takes five coefficients c1 c2 c3 c4 c5, got " + std::to_string(n));
        if (model.law != DistanceLaw::SolarCell)
            problem(reader, c, "<power>/<c> are the coefficients of <distance_law>solar-cell</distance_law>");
    }
    // Checks the model as a whole once every field is read; an empty text means no fault.
    const std::string fault = powerFault(model);
    if (!fault.empty()) problem(reader, power, fault);
}

// The <thruster> element: a preset (model, count), the simple form (efficiency, Isp) or a throttle
// curve (pmin, pmax, thrust_poly, flow_poly).
void readThrottleCurve(InputScriptReader& reader, const DOMElement* thruster, ThrottleCurve& curve) {
    const std::string model = attribute(thruster, "model");
    const bool hasCurve =
        firstElement(thruster, "thrust_poly") != nullptr || firstElement(thruster, "flow_poly") != nullptr;
    // hasAttribute is needed because attribute() returns "" both for an absent attribute and for
    // an empty one.
    if (thruster->hasAttribute(u"model")) {
        if (!presetCurve(model, curve)) {
            std::string names;
            for (const std::string& name : presetNames()) names += (names.empty() ? "" : ", ") + name;
            problem(reader, thruster,
                    "<thruster model=\"" + excerpt(model) + "\">: no such thruster; the models are " + names);
        }
    } else if (thruster->hasAttribute(u"efficiency") || thruster->hasAttribute(u"Isp")) {
        // Both attributes are read once either one is present.
        curve.simple = true;
        double value = 0.0;
        // parseLeadingNumber fails only for a number beyond the range of a double; an absent or
        // non-numeric attribute reads as 0 here.
        if (!parseLeadingNumber(attribute(thruster, "efficiency"), value))
            problem(reader, thruster, "<thruster efficiency>: the efficiency is missing or not a number");
        curve.efficiency = value;
        value = 0.0;
        if (!parseLeadingNumber(attribute(thruster, "Isp"), value))
            problem(reader, thruster, "<thruster Isp>: the specific impulse (s) is missing or not a number");
        curve.isp = value;
    } else if (hasCurve) {
        // Only absence is reported here; readNumber reports an out-of-range or non-numeric bound
        // itself.
        const std::pair<const char*, double*> bounds[] = {{"pmin", &curve.pmin}, {"pmax", &curve.pmax}};
        for (const auto& [name, value] : bounds)
            if (readNumber(reader, thruster, name, *value) == NumberRead::Absent)
                problem(reader, thruster, std::string("<thruster>/<") + name + "> is missing: the power range in kW");
        // Up to five coefficients, with the unread ones left at 0. A result of 0, from an absent
        // child or an unreadable first token, counts as missing, so "abc" draws both the list
        // message and this one.
        if (readNumberList(reader, thruster, "thrust_poly", curve.thrust.data(), 5) == 0)
            problem(reader, thruster, "<thruster>/<thrust_poly> is missing: the thrust in mN, a0 ... a4");
        if (readNumberList(reader, thruster, "flow_poly", curve.flow.data(), 5) == 0)
            problem(reader, thruster, "<thruster>/<flow_poly> is missing: the mass flow in mg/s, b0 ... b4");
    } else {
        problem(reader, thruster,
                "<thruster> needs model=\"...\", or efficiency=\"...\" Isp=\"...\", or a throttle curve "
                "(<pmin>, <pmax>, <thrust_poly>, <flow_poly>)");
    }
    // The count is read the same way whichever form came before. "2.5", "0", "65" and an empty
    // value are all refused, and curve.count then keeps its earlier value.
    if (thruster->hasAttribute(u"count")) {
        double count = 0.0;
        if (!parseLeadingNumber(attribute(thruster, "count"), count) || count != std::floor(count) || count < 1.0 ||
            count > 64.0)
            problem(reader, thruster,
                    "<thruster count=\"" + excerpt(attribute(thruster, "count")) +
                        "\">: the number of thrusters is a whole number from 1 to 64");
        else
            curve.count = static_cast<int>(count);
    }
    // Runs even after problems above, so a curve with a bad field may add a second, more general
    // message.
    const std::string fault = curveFault(curve);
    if (!fault.empty()) problem(reader, thruster, fault);
}

// The parser that also notes the line of each element's start tag.
class LineNumberingParser : public XercesDOMParser {
public:
    std::unordered_map<const DOMNode*, int> lines;

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override {
        // Taken before the base call, so that an empty element, which the base call both opens and
        // closes, can be found below as the parent's last child.
        const DOMNode* parent = getCurrentNode();
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        // A new element is the current node; an empty one is already closed again, and is then the
        // last child of the current node.
        DOMNode* node = getCurrentNode();
        if (node == parent && node != nullptr) node = node->getLastChild();
        // The line is where the scanner stands once the start tag has been read, which for a start
        // tag spread over several lines is its last line.
        const Locator* locator = getScanner() == nullptr ? nullptr : getScanner()->getLocator();
        if (node != nullptr && locator != nullptr) lines[node] = static_cast<int>(locator->getLineNumber());
    }
};

}  // namespace

// Formats a problem as "file:line: message".
std::string ReaderProblem::text() const { return file + ":" + std::to_string(line) + ": " + message; }

// Edit distance that ignores letter case, computed with a single row. diagonal holds the previous
// row's value at j - 1 before row[j - 1] is overwritten. For example, "Isp" against "isp" gives 0,
// and "sma" against "smb" gives 1.
int nameDistance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            const int next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// Ties keep the first candidate, since the test is strictly less. For example, "smaa" against
// "sma" has distance 1 and min length 3, which is allowed, so the result is "sma".
std::string closestName(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    int bestDistance = INT_MAX;
    for (const std::string& c : candidates) {
        const int d = nameDistance(name, c);
        // Short names tolerate one edit, longer ones two.
        const int allowed = std::min(name.size(), c.size()) <= 4 ? 1 : 2;
        if (d <= allowed && d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    if (!best.empty()) return best;
    // Prefix fallback when no candidate is close enough. If the shorter name has at least 3
    // characters and is a case-insensitive prefix of the longer one, the first such candidate
    // wins, so "eccentricity" gives "ecc".
    for (const std::string& c : candidates) {
        const std::string& shorter = c.size() < name.size() ? c : name;
        const std::string& longer = c.size() < name.size() ? name : c;
        if (shorter.size() >= 3 && nameDistance(shorter, longer.substr(0, shorter.size())) == 0) return c;
    }
    return "";
}

// Every problem is logged as a warning, whether kept or not. Only kept ones reach problems_, which
// readXml clears at its start.
void InputScriptReader::addProblem(const DOMNode* node, const std::string& message, bool keep, bool unusable) {
    ReaderProblem p;
    p.file = filename_;
    p.message = message;
    p.unusable = unusable;
    if (node != nullptr) {
        // lines_ is set only during readXml, so a problem added at another time carries no line
        // from the table.
        if (lines_ != nullptr) {
            const auto it = lines_->find(node);
            if (it != lines_->end()) p.line = it->second;
        }
        p.element = xmlToUtf8(node->getNodeName());
        const DOMNode* parent = node->getParentNode();
        // The parent is named only when it is an element; the root's parent, the document node, is
        // left out.
        if (parent != nullptr && parent->getNodeType() == DOMNode::ELEMENT_NODE)
            p.parent = xmlToUtf8(parent->getNodeName());
    }
    log::warning("%s\n", p.text().c_str());
    if (keep) problems_.push_back(std::move(p));
}

// Depth-first walk with an explicit stack. Each element is paired with its layout entry, or with
// null for a leaf such as <mass>, which then allows no attributes and no children.
void InputScriptReader::checkLayout(const DOMElement* root) {
    // (element, its section in the layout); the root's section is the unnamed one.
    struct Item {
        const DOMElement* element;
        const Section* section;
    };
    std::vector<Item> pending = {{root, findSection("")}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        const DOMElement* element = item.element;
        const std::string name = element == root ? std::string() : elementName(element);
        const std::string shown = element == root ? "the root <" + elementName(root) + ">" : "<" + name + ">";

        // Attributes.
        const std::vector<const char*> noNames;
        const std::vector<const char*>& attributes = item.section != nullptr ? item.section->attributes : noNames;
        // The root's own attributes are not checked.
        if (element != root) {
            const DOMNamedNodeMap* attrs = element->getAttributes();
            const XMLSize_t count = attrs == nullptr ? 0 : attrs->getLength();
            for (XMLSize_t k = 0; k < count; ++k) {
                const std::string attr = xmlToUtf8(attrs->item(k)->getNodeName());
                // Namespace declarations and xml: attributes are allowed on any element.
                if (attr.rfind("xmlns", 0) == 0 || attr.rfind("xml:", 0) == 0) continue;
                if (std::find_if(attributes.begin(), attributes.end(), [&](const char* a) { return attr == a; }) !=
                    attributes.end())
                    continue;
                std::string takes;
                for (const char* a : attributes) takes += (takes.empty() ? "; it takes " : ", ") + std::string(a);
                problem(
                    *this, element,
                    concat({"unknown attribute ", attr, "= on ", shown, suggestion(attr, attributes, false), takes}));
            }
        }

        // Children: known ones once each, orbit children by the section's type.
        std::vector<const char*> children = item.section != nullptr ? item.section->children : noNames;
        bool orbitSection = false;
        bool typeKnown = true;
        DYNAMICALMODEL_TYPE orbitType = D_KEPLERIAN;
        if (item.section != nullptr && (name == "orbit" || name == "target")) {
            orbitSection = true;
            const std::string type = attribute(element, "type");
            if (equalsIgnoreCase(type, "KEPLERIAN"))
                orbitType = D_KEPLERIAN;
            else if (equalsIgnoreCase(type, "EQUINOCTIAL"))
                orbitType = D_EQUINOCTIAL;
            else if (equalsIgnoreCase(type, "CARTESIAN"))
                orbitType = D_CARTESIAN;
            else
                typeKnown = false;  // the reader throws on it; its children say nothing more
            // An unknown type leaves orbitType at Keplerian, but typeKnown false makes the loop
            // below skip every child, so that list is never used to judge them.
            children = orbitChildren(orbitType);
            if (name == "target")
                children.erase(std::remove_if(children.begin(), children.end(),
                                              [](const char* c) { return std::string(c) == "L"; }),
                               children.end());
        }
        // Holds only known children of this element. The first of two equal children is the one
        // firstElement finds, so it is the one that gets read.
        std::set<std::string> seen;
        for (const DOMNode* node = element->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
            if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
            const auto* child = dynamic_cast<const DOMElement*>(node);
            if (child == nullptr) continue;
            const std::string childName = elementName(child);
            const bool known = std::find_if(children.begin(), children.end(),
                                            [&](const char* c) { return childName == c; }) != children.end();
            if (orbitSection && !typeKnown) continue;
            if (known) {
                if (!seen.insert(childName).second) {
                    problem(*this, child,
                            concat({"duplicate element <", childName, "> in ", shown, ": only the first one is read"}));
                    continue;
                }
                // Only the first of each known child is descended into, so a duplicate's contents
                // are not checked.
                pending.push_back({child, findSection(childName)});
                continue;
            }
            std::string message;
            const std::string home = homeOf(childName);
            // An orbit child in an orbit or target of the wrong type: for example, <x> in a
            // KEPLERIAN <orbit> lists the Keplerian children it takes instead.
            if (orbitSection && home == "orbit") {
                const char* typeName = orbitType == D_KEPLERIAN     ? "KEPLERIAN"
                                       : orbitType == D_EQUINOCTIAL ? "EQUINOCTIAL"
                                                                    : "CARTESIAN";
                if (childName == "L" && name == "target")
                    message = "element <L> in <target> is not read: a target has no longitude";
                else
                    message = concat({"element <", childName, "> does not belong to a ", typeName, " ", shown,
                                      ", which takes ", joinNames(children), suggestion(childName, children, true)});
            } else if (!home.empty()) {
                message = concat({"misplaced element <", childName, "> in ", shown, ": it belongs in <", home, ">"});
            } else if (findSection(childName) != nullptr && childName != "orbit" && childName != "target") {
                message = concat({"misplaced element <", childName, "> in ", shown, ": it belongs in the root"});
            } else {
                message =
                    concat({"unknown element <", childName, "> in ", shown, suggestion(childName, children, true)});
            }
            problem(*this, child, message);
        }
        // Only present children count, so a <sma> that could not be read still triggers this
        // message.
        if (orbitSection && typeKnown && orbitType == D_KEPLERIAN && seen.count("sma") != 0 &&
            (seen.count("ha") != 0 || seen.count("hp") != 0))
            problem(*this, element, "<ha> and <hp> in " + shown + " are not read when <sma> is given");
    }
}

// Only yes and true, in any case, are true; "1", "on" and an empty text are false.
bool StringToBoolean(const std::string& text) {
    return equalsIgnoreCase(text, "yes") || equalsIgnoreCase(text, "true");
}

// The layout table in its own order, followed by one section per orbit type, "orbit KEPLERIAN",
// "orbit EQUINOCTIAL" and "orbit CARTESIAN", each with its full child list including L.
std::vector<FileSection> problemFileLayout() {
    std::vector<FileSection> sections;
    for (const Section& section : layout())
        sections.push_back({section.name,
                            {section.attributes.begin(), section.attributes.end()},
                            {section.children.begin(), section.children.end()}});
    const std::pair<DYNAMICALMODEL_TYPE, const char*> types[] = {
        {D_KEPLERIAN, "KEPLERIAN"}, {D_EQUINOCTIAL, "EQUINOCTIAL"}, {D_CARTESIAN, "CARTESIAN"}};
    for (const auto& [type, name] : types) {
        const std::vector<const char*>& children = orbitChildren(type);
        sections.push_back({std::string("orbit ") + name, {}, {children.begin(), children.end()}});
    }
    return sections;
}

// The text must match a name exactly, apart from letter case, so an absent type attribute ("") or
// untrimmed text throws. snprintf truncates an overlong text to fit the buffer.
DYNAMICALMODEL_TYPE getOrbitEnum(const std::string& text) {
    if (equalsIgnoreCase(text, "CARTESIAN")) return D_CARTESIAN;
    if (equalsIgnoreCase(text, "EQUINOCTIAL")) return D_EQUINOCTIAL;
    if (equalsIgnoreCase(text, "KEPLERIAN")) return D_KEPLERIAN;
    char message[1024];
    std::snprintf(message, sizeof message,
                  "Orbit type is not properly defined: %s {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n", text.c_str());
    throw LtException::reported(message);
}

TerminalConstraintType getConstraintEnum(const std::string& input) {
    // The enumeration's own spellings (C_ORBIT, ...) are accepted too.
    const std::string text =
        input.size() > 2 && (input[0] == 'C' || input[0] == 'c') && input[1] == '_' ? input.substr(2) : input;
    if (equalsIgnoreCase(text, "ORBIT")) return C_ORBIT;
    if (equalsIgnoreCase(text, "ENERGY")) return C_ENERGY;
    if (equalsIgnoreCase(text, "SMA_ECC_INC")) return C_SMA_ECC_INC;
    if (equalsIgnoreCase(text, "SMA_ECC_INC_AOP")) return C_SMA_ECC_INC_AOP;
    if (equalsIgnoreCase(text, "SMA_ECC_INC_RAAN")) return C_SMA_ECC_INC_RAAN;
    char message[1024];
    std::snprintf(message, sizeof message,
                  "Target/type type is not properly defined: %s {ORBIT, ENERGY, SMA_ECC_INC, "
                  "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n",
                  input.c_str());
    throw LtException::reported(message);
}

// Close does nothing unless Init succeeded, so destroying a reader that was never initialised
// leaves the platform alone.
InputScriptReader::~InputScriptReader() { Close(); }

// initialised_ is set only after a successful Initialize, so readXml refuses to run after a failed
// Init.
bool InputScriptReader::Init() {
    try {
        XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale);
    } catch (const XMLException& e) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "Error during Xerces Initialization.\n  Exception message:%s\n", xmlToUtf8(e.getMessage()).c_str());
        return false;
    }
    initialised_ = true;
    return true;
}

// Clears the flag, so a second Close, or the destructor after an explicit Close, does nothing.
void InputScriptReader::Close() {
    if (!initialised_) return;
    XMLPlatformUtils::Terminate();
    initialised_ = false;
}

// Resets only the output settings in ctx; def and every other field of ctx keep what they held.
// outputNbOfPoints stays -1 until a <density> is read.
void InputScriptReader::Default(LtProblemDefinition&, LtProblemContext& ctx) {
    ctx.reportFilename = "";
    ctx.outputFilename = "";
    ctx.outputFormat = D_EQUINOCTIAL;
    ctx.outputNbOfPoints = -1;
}

// nullopt when the child is absent, and its untrimmed text otherwise, so an empty child gives an
// empty string rather than nullopt.
std::optional<std::string> InputScriptReader::getChildElementValue(const DOMElement* element, const char* name) {
    const DOMElement* child = firstElement(element, name);
    if (child == nullptr) return std::nullopt;
    return xmlToUtf8(child->getTextContent());
}

// Returns how many values are unusable; 100 stands for a type that cannot be read at all. values
// is filled only where a value was read: SI units, with Keplerian angles turned from degrees into
// radians and equinoctial L taken as radians.
int InputScriptReader::getOrbitFromElements(const DOMElement* element, DYNAMICALMODEL_TYPE type, double* values,
                                            const LtProblemDefinition& def, bool withLongitude) {
    int n = 0;
    const auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    const auto path = [&](const char* name) { return childPath(element, name); };
    const auto missing = [&](const char* name) {
        if (firstElement(element, name) == nullptr) problem(*this, element, path(name) + " is missing");
    };
    // An absent or out-of-range child is one problem; its value stays as it was.
    auto need = [&](const char* name, double& value, double factor) {
        // An out-of-range value counts as one problem without the "is missing" message, since
        // readNumber already reported it; the slot keeps its earlier value.
        double v = 0.0;
        if (readNumber(*this, element, name, v) != NumberRead::Read) {
            missing(name);
            ++n;
            return;
        }
        value = v * factor;
    };
    // Zero counts too, since the check is sma > 0.
    const auto positiveSma = [&](double sma) {
        if (sma > 0.0) return;
        problem(*this, firstElement(element, "sma"),
                path("sma") + ": the semi-major axis must be positive, got " + number(sma) + " m");
        ++n;
    };
    switch (type) {
        case D_KEPLERIAN: {
            double sma = 0.0;
            const NumberRead smaRead = readNumber(*this, element, "sma", sma);
            // Any <sma>, even one out of range, selects the sma and ecc form; the altitudes are
            // then ignored, as checkLayout reports.
            if (smaRead != NumberRead::Absent) {
                // A zero semi-major axis has no orbit either: it would divide by zero downstream.
                if (smaRead == NumberRead::OutOfRange) ++n;
                if (smaRead == NumberRead::Read) {
                    values[0] = sma;
                    positiveSma(sma);
                }
                double ecc = 0.0;
                const NumberRead eccRead = readNumber(*this, element, "ecc", ecc);
                if (eccRead != NumberRead::Read) {
                    missing("ecc");
                    ++n;
                } else {
                    values[1] = ecc;
                    // e = 1 is a parabola, which no element set of the library represents.
                    if (ecc < 0.0 || ecc >= 1.0) {
                        problem(*this, firstElement(element, "ecc"),
                                path("ecc") + ": the eccentricity must be in [0, 1), got " + number(ecc));
                        ++n;
                    }
                }
            } else {
                double ha = 0.0;
                double hp = 0.0;
                // h points at ha or hp, so readNumber stores directly into the local that is
                // compared below.
                for (auto [name, h] : {std::pair<const char*, double*>{"ha", &ha}, {"hp", &hp}}) {
                    if (readNumber(*this, element, name, *h) != NumberRead::Read) {
                        if (firstElement(element, name) == nullptr)
                            problem(*this, element, path(name) + " is missing (and so is <sma>)");
                        ++n;
                        *h = 0.0;
                    } else if (*h < 0.0) {
                        problem(*this, firstElement(element, name),
                                path(name) + ": an altitude must not be negative, got " + number(*h) + " m");
                        ++n;
                    }
                }
                if (hp > ha) {
                    problem(*this, firstElement(element, "hp"),
                            path("hp") + ": the periapsis altitude " + number(hp) +
                                " m is above the apoapsis altitude <ha> " + number(ha) + " m");
                    ++n;
                }
                // Mean altitude plus the body radius. For example, ha = 1000e3, hp = 500e3 and
                // radius 6378137 give a = 7128137 m and e = 500000 / 14256274, about 0.0351.
                const double a = (ha + hp) * 0.5 + def.radius;
                values[0] = a;
                // With a zero body radius and zero altitudes, a is 0, and e would divide by zero;
                // a non-finite a is refused here as well.
                if (a > 0.0 && std::isfinite(a)) {
                    values[1] = (ha - hp) / (2.0 * a);
                } else {
                    // no body radius and zero altitudes: there is no orbit to speak of
                    problem(
                        *this, element,
                        "<" + elementName(element) + ">: the altitudes give a semi-major axis of " + number(a) + " m");
                    ++n;
                }
            }
            need("inc", values[2], kRadiansPerDegree);
            need("aop", values[3], kRadiansPerDegree);
            need("raan", values[4], kRadiansPerDegree);
            // A target is read without L, so its sixth slot stays as the caller set it.
            if (withLongitude) need("L", values[5], kRadiansPerDegree);
            break;
        }
        case D_EQUINOCTIAL: {
            double sma = 0.0;
            const NumberRead smaRead = readNumber(*this, element, "sma", sma);
            if (smaRead != NumberRead::Read) {
                missing("sma");
                ++n;
            } else {
                values[0] = sma;
                positiveSma(sma);
            }
            need("ex", values[1], 1.0);
            need("ey", values[2], 1.0);
            need("hx", values[3], 1.0);
            need("hy", values[4], 1.0);
            if (withLongitude) need("L", values[5], 1.0);  // radians, as given
            // Checked only when every value was read. It is recorded without adding to n, so
            // readOrbits still builds the state.
            if (n == 0 && !(values[1] * values[1] + values[2] * values[2] < 1.0)) {
                problem(*this, firstElement(element, "ex"),
                        path("ex") + ", <ey>: the eccentricity sqrt(ex^2 + ey^2) must be below 1, got " +
                            number(std::hypot(values[1], values[2])));
            }
            break;
        }
        case D_CARTESIAN:
            // withLongitude is false only for a target, so a Cartesian target returns 100 and
            // readOrbits builds no target state.
            if (!withLongitude) {
                problem(*this, element,
                        "<" + elementName(element) + " type=\"CARTESIAN\">: a target is KEPLERIAN or EQUINOCTIAL");
                return 100;
            }
            need("x", values[0], 1.0);
            need("y", values[1], 1.0);
            need("z", values[2], 1.0);
            need("vx", values[3], 1.0);
            need("vy", values[4], 1.0);
            need("vz", values[5], 1.0);
            break;
        default: return 100;
    }
    return n;
}

// Points text_ at the caller's text for this one call. Reading's destructor clears text_ on every
// exit, exceptions included, so the pointer never outlives the call. name serves as the file name
// in messages and as the source's system id.
bool InputScriptReader::readXmlText(const std::string& text, const std::string& name, LtProblemDefinition& def,
                                    LtProblemContext& ctx) {
    struct Reading {
        const std::string*& text;
        ~Reading() { text = nullptr; }
    } reading{text_};
    text_ = &text;
    return readXml(name, def, ctx);
}

namespace {

// A number as the messages print it.
std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
}

// An absent <mode> leaves both flags as they were. The value is matched ignoring case, and an
// unknown one clears both flags.
void readMode(InputScriptReader& reader, const DOMElement* root, LtProblemContext& ctx, int& errorCount) {
    if (const DOMElement* mode = firstElement(root, "mode")) {
        const std::string value = attribute(mode, "value");
        if (equalsIgnoreCase(value, "Simulation")) {
            ctx.simulationMode = true;
            ctx.optimisationMode = false;
        } else if (equalsIgnoreCase(value, "Optimisation")) {
            ctx.simulationMode = false;
            ctx.optimisationMode = true;
        } else {
            ctx.simulationMode = false;
            ctx.optimisationMode = false;
            say("Mode/value type is not defined {Simulation, Optimisation}");
            problem(reader, mode,
                    "<mode value=\"" + excerpt(value) + "\">: the mode is Simulation or Optimisation" +
                        suggestion(value, {"Simulation", "Optimisation"}, false));
            // Assigned rather than incremented; readMode runs first in readXml, so the count is 0
            // before it.
            errorCount = 1;
        }
    }
}

// An absent section counts its three values as missing.
void readSpacecraft(InputScriptReader& reader, const DOMElement* root, LtProblemDefinition& def, int& errorCount) {
    // Every lookup below takes the possibly null spacecraft, so an absent section reads as one
    // with no children.
    const DOMElement* spacecraft = firstElement(root, "spacecraft");
    if (spacecraft != nullptr) def.spacecraft.name = attribute(spacecraft, "name");
    const DOMElement* power = firstElement(spacecraft, "power");
    const DOMElement* thruster = firstElement(spacecraft, "thruster");
    if (power != nullptr) {
        // The thrust follows the power: the reference thruster stands for <thrust> and <Isp>.
        def.spacecraft.powered = true;
        // Reset before reading, so values left over in a reused definition do not survive into
        // this one.
        def.spacecraft.power = PowerModel();
        def.spacecraft.thruster = ThrottleCurve();
        readPowerModel(reader, power, def.spacecraft.power);
        // Giving both forms counts as an error as well as a problem, so readXml returns false.
        for (const char* name : {"thrust", "Isp"})
            if (const DOMElement* given = firstElement(spacecraft, name)) {
                problem(reader, given,
                        std::string("<spacecraft>/<") + name +
                            "> and <power> both give the thrust: keep <power> and <thruster>, or <thrust> and <Isp>");
                ++errorCount;
            }
        if (thruster == nullptr) {
            problem(reader, power, "<spacecraft>/<thruster> is missing: the power drives a thruster");
            ++errorCount;
        } else {
            readThrottleCurve(reader, thruster, def.spacecraft.thruster);
        }
        // Derives the reference thrust from the power and thruster models; an empty text means it
        // worked.
        const std::string fault = setPowerReference(def.spacecraft);
        if (!fault.empty()) {
            // Said once: the models' own faults were said where they were read.
            if (powerFault(def.spacecraft.power).empty() && curveFault(def.spacecraft.thruster).empty())
                problem(reader, power, fault);
            ++errorCount;
        }
    } else {
        if (thruster != nullptr)
            problem(reader, thruster, "<spacecraft>/<thruster> needs <power>, the arrays it runs on");
        // Without power, thrust and Isp are both required: each one absent or not positive adds to
        // errorCount.
        readPositive(reader, spacecraft, "thrust", def.spacecraft.propulsion.Fth, errorCount);
        double isp = 0.0;
        if (readPositive(reader, spacecraft, "Isp", isp, errorCount))
            def.spacecraft.propulsion.g0Isp = isp * kStandardGravity;  // the file gives Isp in seconds
    }
    double mass = 0.0;
    // Stored in both places, so that readOrbits, which builds state0 afresh, can take the mass
    // from def.spacecraft.
    if (readPositive(reader, spacecraft, "mass", mass, errorCount)) {
        def.spacecraft.mass = mass;
        def.state0.mass = mass;
    }
    // Printed for a missing mass, and for a present one once anything above went wrong.
    if (errorCount != 0) say("An error occured when reading spacecraft");
    // The drag's figures, optional (the drag asks for them).
    if (spacecraft != nullptr) {
        // Optional values: if absent or out of range, the fields keep what def already held.
        readNumber(reader, spacecraft, "area", def.spacecraft.area);
        readNumber(reader, spacecraft, "cd", def.spacecraft.cd);
    }
}

void readDynamics(InputScriptReader& reader, const DOMElement* root, LtProblemDefinition& def) {
    if (const DOMElement* dynamics = firstElement(root, "dynamics")) {
        // Read straight into def.mu, so an absent or out-of-range mu leaves def.mu as it was.
        // readOrbits then falls back to kDefaultMu unless that value is positive and finite.
        const NumberRead muRead = readNumber(reader, dynamics, "mu", def.mu);
        if (muRead != NumberRead::Read || !(def.mu > 0.0)) say("An error occured when reading dynamics");
        if (muRead == NumberRead::Absent)
            problem(reader, dynamics, "<dynamics>/<mu> is missing");
        else if (muRead == NumberRead::Read && !(def.mu > 0.0))
            problem(reader, firstElement(dynamics, "mu"),
                    "<dynamics>/<mu>: the gravitational parameter must be positive, got " + shortNumber(def.mu));
        double j2 = 0.0;
        // An absent or out-of-range j2 gives 0.
        readNumber(reader, dynamics, "j2", j2);
        def.cj2 = j2;
        double radius = kDefaultRadius;
        // An absent or out-of-range radius gives kDefaultRadius.
        readNumber(reader, dynamics, "radius", radius);
        def.radius = radius;
        if (const DOMElement* eclipse = firstElement(dynamics, "eclipse")) {
            const std::string model = attribute(eclipse, "model");
            // eclipseModelFromName sets def.eclipse when the name is known.
            if (!eclipseModelFromName(model, def.eclipse))
                problem(reader, eclipse,
                        "<eclipse model=\"" + excerpt(model) + "\">: the model is none, cylindrical or conical" +
                            suggestion(model, {"none", "cylindrical", "conical"}, false));
            else if (!eclipseFault(def).empty() && firstElement(root, "epoch") == nullptr)
                problem(reader, eclipse, eclipseFault(def));
        }
        if (const DOMElement* perturbations = firstElement(dynamics, "perturbations")) {
            // Presence alone switches each force on; an absent <perturbations> leaves all three
            // flags as they were.
            def.moon = firstElement(perturbations, "moon") != nullptr;
            def.sun = firstElement(perturbations, "sun") != nullptr;
            def.drag = firstElement(perturbations, "drag") != nullptr;
            // A copy marked as dated when the file has an <epoch>, so perturbationFault sees the
            // date that readEpoch will set later; def itself is unchanged.
            LtProblemDefinition dated = def;
            dated.hasEpoch = dated.hasEpoch || firstElement(root, "epoch") != nullptr;
            const std::string fault = perturbationFault(dated);
            if (!fault.empty()) problem(reader, perturbations, fault);
        }
    } else {
        say("An error occured when reading dynamics");
    }
}

// The date of the start state.
void readEpoch(InputScriptReader& reader, const DOMElement* root, LtProblemDefinition& def) {
    // setEpoch receives the trimmed text. If it throws, its message is recorded, and def keeps
    // whatever setEpoch left in it.
    if (const DOMElement* epoch = firstElement(root, "epoch")) {
        try {
            setEpoch(def, trimmed(xmlToUtf8(epoch->getTextContent())));
        } catch (const std::exception& e) {
            problem(reader, epoch, std::string("<epoch>: ") + e.what());
        }
    }
}

// The objective and, for a minimum-propellant transfer, its duration.
void readObjective(InputScriptReader& reader, const DOMElement* ocp, LtProblemDefinition& def) {
    // Matched exactly, case included, unlike the other keywords. An absent attribute leaves
    // def.objtype as it was, so the duration check below uses that earlier objective.
    const std::string objective = attribute(ocp, "objective");
    // The report's and the JSON's spelling (MIN_TIME, MIN_PROPELLANT) reads back too.
    if (objective == "MIN TIME" || objective == "MIN_TIME")
        def.objtype = MIN_TIME;
    else if (objective == "MIN PROPELLANT" || objective == "MIN_PROPELLANT")
        def.objtype = MIN_PROPELLANT;
    else if (ocp->hasAttribute(u"objective"))
        problem(reader, ocp,
                "<ocp objective=\"" + excerpt(objective) +
                    "\">: the objective is \"MIN TIME\" or \"MIN PROPELLANT\" (upper case, one space or an "
                    "underscore)");
    // The duration of a minimum-propellant transfer, in days; a minimum-time one has none.
    const DOMElement* duration = firstElement(ocp, "duration");
    if (def.objtype == MIN_PROPELLANT) {
        // Read straight into def.durationDays, so an out-of-range text leaves the old value in
        // place, and readNumber has already reported it.
        const NumberRead read = readNumber(reader, ocp, "duration", def.durationDays);
        if (read == NumberRead::Absent)
            problem(reader, ocp, "<ocp objective=\"MIN PROPELLANT\"> needs <duration>, the transfer time in days");
        else if (read == NumberRead::Read && (!(def.durationDays > 0.0) || !std::isfinite(def.durationDays)))
            problem(reader, duration, "<ocp>/<duration> must be a positive number of days");
    } else if (duration != nullptr) {
        problem(reader, duration,
                "<ocp>/<duration> is the duration of a minimum-propellant transfer: add "
                "objective=\"MIN PROPELLANT\" to <ocp>");
    }
}

// The initial guess; returns the number of its values that are missing or not numbers.
int readGuess(InputScriptReader& reader, const DOMElement* ocp, LtProblemContext& ctx) {
    // guess may be null; attribute and firstElement then give "" and null, so every value below
    // keeps its default or earlier setting.
    int ocpCount = 0;
    const DOMElement* guess = firstElement(ocp, "initguess");
    const std::string multiStart = attribute(guess, "allow_multi_start");
    // readBoolean is called only when the attribute exists, so an absent attribute is read as
    // false without a report.
    ctx.initGuessMultiStart =
        guess != nullptr && guess->hasAttribute(u"allow_multi_start")
            ? readBoolean(reader, guess, "<initguess allow_multi_start=\"" + excerpt(multiStart) + "\">", multiStart)
            : StringToBoolean(multiStart);
    double attempts = 5.0;
    readNumber(reader, guess, "max_attempts", attempts);
    // At least one attempt: 0 or a negative number gives 1, and 2.7 gives 2.
    ctx.initGuessMultiStartMaxAttempts = std::max(1, toInteger(attempts));
    // The six costates and the transfer length. None of them (no <initguess>, or one
    // without these values) is a problem without a guess, which the search solves: nothing
    // to report. Some of them is a guess with values missing: each one is reported.
    const char* costates[6] = {"costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy", "costate_mass"};
    // Any one of the seven values present turns on the full check, so every missing one is
    // reported.
    bool guessGiven = firstElement(guess, "nrev") != nullptr;
    for (const char* name : costates) guessGiven = guessGiven || firstElement(guess, name) != nullptr;
    if (guessGiven) {
        for (int k = 0; k < 6; ++k) {
            // Stored straight into ctx.initguess, so a missing costate leaves its slot as it was.
            if (readNumber(reader, guess, costates[k], ctx.initguess[k]) != NumberRead::Read) {
                ++ocpCount;
                if (firstElement(guess, costates[k]) == nullptr)
                    problem(reader, guess, childPath(guess, costates[k]) + " is missing");
            }
        }
        double nrev = 0.0;
        // nrev goes into slot 6 and into initguess_duration alike.
        if (readNumber(reader, guess, "nrev", nrev) == NumberRead::Read) {
            ctx.initguess[6] = nrev;
            ctx.initguess_duration = nrev;
        } else {
            ++ocpCount;
            if (firstElement(guess, "nrev") == nullptr)
                problem(reader, guess, "<initguess>/<nrev> is missing (the scaled transfer length theta)");
        }
    }
    // readOcp only prints a line for a non-zero count; it is not part of readXml's errorCount.
    return ocpCount;
}

void readSolver(InputScriptReader& reader, const DOMElement* ocp, LtProblemContext& ctx) {
    const DOMElement* solver = firstElement(ocp, "solver");
    // Default used when <solver> or <rtol> is absent, or the value is out of range. Values outside
    // (0, 1) are recorded but still copied into ctx.rTol.
    double rtol = 1e-9;
    readNumber(reader, solver, "rtol", rtol);
    ctx.rTol = rtol;
    if (!(rtol > 0.0 && rtol < 1.0))
        problem(reader, firstElement(solver, "rtol"),
                "<solver>/<rtol>: the relative tolerance must be in (0, 1), got " + shortNumber(rtol));
    double maxIter = 50.0;
    readNumber(reader, solver, "max_iter", maxIter);
    // "0.5" truncates to 0 and is then reported.
    ctx.maxIter = toInteger(maxIter);
    if (ctx.maxIter < 1)
        problem(reader, firstElement(solver, "max_iter"),
                "<solver>/<max_iter>: the iteration limit must be at least 1, got " + shortNumber(maxIter));
    double verbose = 0.0;
    readNumber(reader, solver, "verbose", verbose);
    // Converted like max_iter, with no range check.
    ctx.verbose = toInteger(verbose);
}

// ocp, with initguess, terminal_constraint and solver; a missing sub-section reads as an empty one.
void readOcp(InputScriptReader& reader, const DOMElement* root, LtProblemDefinition& def, LtProblemContext& ctx) {
    const DOMElement* ocp = firstElement(root, "ocp");
    // Without <ocp>, the objective, guess, constraint and solver settings all keep their current
    // values.
    if (ocp == nullptr) return;
    readObjective(reader, ocp, def);
    const int ocpCount = readGuess(reader, ocp, ctx);
    const DOMElement* constraint = firstElement(ocp, "terminal_constraint");
    // An absent <terminal_constraint> or type attribute gives "", which makes getConstraintEnum
    // throw before the solver is read.
    def.constraintType = getConstraintEnum(attribute(constraint, "type"));
    readSolver(reader, ocp, ctx);
    if (ocpCount != 0) say("An error occured when reading ocp");
}

void readOrbits(InputScriptReader& reader, const DOMElement* root, LtProblemDefinition& def) {
    // The states are built with the file's mu when it gives one; the elements do not depend
    // on it, only the Cartesian position and velocity do.
    const double orbitMu = def.mu > 0.0 && std::isfinite(def.mu) ? def.mu : kDefaultMu;

    // orbit
    if (const DOMElement* orbit = firstElement(root, "orbit")) {
        // An unknown or absent type throws here, and readXml does not catch the LtException.
        const DYNAMICALMODEL_TYPE type = getOrbitEnum(attribute(orbit, "type"));
        double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const int n = reader.getOrbitFromElements(orbit, type, values, def, true);
        // With any unusable value no state is built, and def.state0 keeps what readSpacecraft left
        // in it, including the mass.
        if (n > 0) {
            log::error("An error occured when reading orbit (%d)\n", n);
        } else if (type == D_EQUINOCTIAL) {
            def.state0 = State(values, def.spacecraft.mass, orbitMu);
        } else if (type == D_KEPLERIAN) {
            // The Keplerian form does not take the mass, so it is set afterwards.
            def.state0 = State(values[0], values[1], values[2], values[3], values[4], values[5], nullptr, orbitMu);
            def.state0.mass = def.spacecraft.mass;
        } else if (type == D_CARTESIAN) {
            // Views the six values as a position and velocity vector for the Cartesian
            // constructor.
            const State::Vector6 x = State::Vector6::Map(values);
            def.state0 = State(D_CARTESIAN, x, def.spacecraft.mass, orbitMu);
        }
    }

    // target; its sixth value is not read and stays 0.
    if (const DOMElement* target = firstElement(root, "target")) {
        const DYNAMICALMODEL_TYPE type = getOrbitEnum(attribute(target, "type"));
        double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const int n = reader.getOrbitFromElements(target, type, values, def, false);
        // A Cartesian target returns 100 from getOrbitFromElements, so it always ends here and
        // def.statef is left as it was.
        if (n > 0) {
            log::error("An error occured when reading target (%d)\n", n);
        } else if (type == D_EQUINOCTIAL) {
            // A target state carries no mass: 0 here, and nothing set in the Keplerian case.
            def.statef = State(values, 0.0, orbitMu);
        } else if (type == D_KEPLERIAN) {
            def.statef = State(values[0], values[1], values[2], values[3], values[4], values[5], nullptr, orbitMu);
        }
    }
}

void readOutput(InputScriptReader& reader, const DOMElement* root, LtProblemContext& ctx) {
    if (const DOMElement* output = firstElement(root, "output")) {
        // format, density and print_costate are read only when an ephemerides file is named.
        if (const DOMElement* ephemerides = firstElement(output, "ephemerides")) {
            ctx.outputFilename = attribute(ephemerides, "filename");
            log::info("   filename: %s\n", ctx.outputFilename.c_str());
            if (const auto format = reader.getChildElementValue(output, "format"))
                ctx.outputFormat = getOrbitEnum(*format);
            double density = 0.0;
            // Only a value read keeps the density; otherwise it stays at the -1 set by Default.
            if (readNumber(reader, output, "density", density) == NumberRead::Read)
                ctx.outputNbOfPoints = toInteger(density);
            if (const auto costates = reader.getChildElementValue(output, "print_costate")) {
                log::info("   print_costate: %s\n", costates->c_str());
                ctx.outputCostates =
                    readBoolean(reader, firstElement(output, "print_costate"), "<output>/<print_costate>", *costates);
            }
        } else {
            // Without a file to write, the trajectory's settings are ignored: said, not refused
            // (a file whose trajectory was switched off by removing its <ephemerides> is fine).
            for (const char* name : {"format", "density", "print_costate"})
                if (const DOMElement* unused = firstElement(output, name))
                    ReaderAccess::warn(
                        reader, unused,
                        std::string("<output>/<") + name + "> has no effect without <ephemerides filename=\"...\"/>");
        }
        // Independent of <ephemerides>. An absent filename attribute gives an empty name.
        if (const DOMElement* report = firstElement(output, "report")) {
            ctx.reportFilename = attribute(report, "filename");
            log::info("   report  : %s\n", ctx.reportFilename.c_str());
        }
    }
}

}  // namespace

bool InputScriptReader::readXml(const std::string& filename, LtProblemDefinition& def, LtProblemContext& ctx) {
    // Cleared and set before any early return, so the problems and messages always belong to the
    // file of this call.
    problems_.clear();
    filename_ = filename;
    // An empty name is refused before any parsing, with no message.
    if (filename.empty()) return false;
    if (!initialised_) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "The XML platform is not initialised: call Init before readXml.\n");
        return false;
    }
    // Resets the output settings of ctx; everything else in def and ctx keeps its earlier value
    // unless a section below sets it.
    Default(def, ctx);

    // Declared before the parser, which refers to them, so that they outlive it.
    DOMTreeErrorReporter errorReporter;
    SecurityManager securityManager;
    // The limit applies once the manager is installed on the parser below.
    securityManager.setEntityExpansionLimit(kEntityExpansionLimit);
    auto parser = std::make_unique<LineNumberingParser>();
    // The line table lives as long as the parser; problems copy their line out of it.
    struct LinesInUse {
        const std::unordered_map<const DOMNode*, int>*& lines;
        ~LinesInUse() { lines = nullptr; }
    } linesInUse{lines_};
    lines_ = &parser->lines;
    parser->setErrorHandler(&errorReporter);
    // The named file is the only thing the parser may read: no external DTD or entity, nothing
    // fetched over a network, and a bounded entity expansion.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&securityManager);
    // Entity references are replaced by their text in the tree instead of kept as separate nodes.
    parser->setCreateEntityReferenceNodes(false);

    // Xerces fails on a directory only after it has opened it (and leaks a little doing so).
    std::error_code ignored;
    // Checked only for a file, not for text in memory. An error from is_directory is ignored, and
    // such a name is simply handed to the parser.
    if (text_ == nullptr && std::filesystem::is_directory(filename, ignored)) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "An error occurred during parsing\n   Message: %s is a directory\n", filename.c_str());
        return false;
    }
    try {
        // A local file source: a name that looks like a URL is still a file name.
        const std::u16string path = utf8ToXml(filename);
        if (text_ != nullptr) {
            // Parses the caller's bytes, with path as the system id, so parser messages name the
            // given file.
            MemBufInputSource source(reinterpret_cast<const XMLByte*>(text_->data()), text_->size(), path.c_str());
            parser->parse(source);
        } else {
            LocalFileInputSource source(path.c_str());
            parser->parse(source);
        }
    } catch (const OutOfMemoryException&) {
        log::printf(log::Level::Error, log::Stream::Err, "OutOfMemoryException\n");
        return false;
    } catch (const XMLException& e) {
        log::printf(log::Level::Error, log::Stream::Err, "An error occurred during parsing\n   Message: %s\n",
                    xmlToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const DOMException& e) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "\nDOM Error during parsing: '%s'\nDOMException code is:  %d\n", filename.c_str(),
                    static_cast<int>(e.code));
        constexpr XMLSize_t kMaxChars = 2047;
        // Zero-filled, with one element more than the limit passed to loadDOMExceptionMsg, so the
        // message stays terminated.
        XMLCh errText[kMaxChars + 1] = {};
        if (DOMImplementation::loadDOMExceptionMsg(e.code, errText, kMaxChars))
            log::printf(log::Level::Error, log::Stream::Err, "Message is: %s\n", xmlToUtf8(errText).c_str());
        return false;
    } catch (...) {
        log::printf(log::Level::Error, log::Stream::Err, "An error occurred during parsing\n \n");
        return false;
    }
    // Non-fatal parse errors do not throw; the error handler notes them, and they end the read
    // here. Warnings are ignored.
    if (errorReporter.getSawErrors()) return false;

    const DOMDocument* document = parser->getDocument();
    const DOMElement* root = document == nullptr ? nullptr : document->getDocumentElement();
    // A document without a root element is refused.
    if (root == nullptr) return false;

    // Only readMode and readSpacecraft add to this count. Problems from the other readers are kept
    // in problems_ without changing the result.
    int errorCount = 0;
    try {
        // Runs first, so layout problems come before value problems in problems_.
        checkLayout(root);
        readMode(*this, root, ctx, errorCount);
        // The spacecraft comes before the orbits, which take its mass, and dynamics comes before
        // both the epoch and the orbits, which use mu and the body radius.
        readSpacecraft(*this, root, def, errorCount);
        readDynamics(*this, root, def);
        readEpoch(*this, root, def);
        readOcp(*this, root, def, ctx);
        readOrbits(*this, root, def);
        readOutput(*this, root, ctx);
        // A power model needs the date; it is not combined with the cones (unless the thrust is in
        // proportion to the power), the propellant or the forces yet.
        if (def.spacecraft.powered && setPowerReference(def.spacecraft).empty()) {
            const std::string fault = powerSettingsFault(def);
            if (!fault.empty()) problem(*this, firstElement(firstElement(root, "spacecraft"), "power"), fault);
        }
    } catch (const DOMException& e) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                    xmlToUtf8(e.getMessage()).c_str());
        return false;
    }
    // Once parsing and processing succeed, the result reflects errorCount alone.
    return errorCount == 0;
}

}  // namespace lowthrust
