#include "input/UtilsInputScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "core/Log.h"
#include "core/LtException.h"
#include "input/DOMTreeErrorReporter.h"

namespace lowthrust {

using namespace xercesc;

namespace {

constexpr double kG0 = 9.80665;                     // standard gravity [m/s^2]: Isp [s] -> g0*Isp
constexpr double kDegToRad = 0.017453292519943295;  // pi/180
constexpr double kDefaultRadius = 6378137.0;        // Earth equatorial radius [m]
// Gravitational parameter used to build the states when the file gives no usable mu [m^3/s^2].
constexpr double kDefaultMu = 3.9860064e14;
// At most this many entity expansions per document: a few nested internal entities are fine,
// an exponential expansion ("billion laughs") is stopped long before it costs memory or time.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

enum class NumberRead { Absent, Read, OutOfRange };

bool equalsIgnoreCase(const std::string& a, const char* b) {
    const std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal number of text: white space skipped, anything after the number ignored, 0 when
// no number starts the text. Only decimal notation is read ("inf", "nan" and hexadecimal give 0),
// independently of the C locale. Returns false when the number lies beyond the range of a double;
// a number too small for a double reads as a zero of its sign.
bool parseLeadingNumber(const std::string& text, double& value) {
    std::size_t k = 0;
    const std::size_t n = text.size();
    while (k < n && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
    bool negative = false;
    if (k < n && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    const std::size_t mantissaBegin = k;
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
            if (!seenSignificant) {
                if (text[k] != '0')
                    seenSignificant = true;
                else
                    ++leadingFracZeros;
            }
            ++k;
        }
    }
    if (!anyDigit) {
        value = 0.0;
        return true;
    }
    long exponent = 0;
    if (k < n && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t j = k + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) {
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (expNegative) exponent = -exponent;
            k = j;
        }
    }
    // The substring without its sign is a plain decimal number, which from_chars reads exactly.
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data() + mantissaBegin, text.data() + k, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        if (!seenSignificant) {
            magnitude = 0.0;
        } else {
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
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

const DOMElement* firstElement(const DOMElement* parent, const char* name) {
    if (parent == nullptr) return nullptr;
    const std::u16string tag = utf8ToXml(name);
    const DOMNodeList* list = parent->getElementsByTagName(tag.c_str());
    if (list == nullptr || list->getLength() == 0) return nullptr;
    return dynamic_cast<const DOMElement*>(list->item(0));
}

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

// Reads a number child; an out-of-range number is reported and its field left unchanged.
NumberRead readNumber(InputScriptReader& reader, const DOMElement* parent, const char* name, double& value) {
    const std::optional<std::string> text =
        parent == nullptr ? std::nullopt : reader.getChildElementValue(parent, name);
    if (!text) return NumberRead::Absent;
    double v = 0.0;
    if (!parseLeadingNumber(*text, v)) {
        log::error("Number out of range in %s: %s\n", name, excerpt(*text).c_str());
        return NumberRead::OutOfRange;
    }
    value = v;
    return NumberRead::Read;
}

// Reads a number that must be positive. Returns true when a number was read (and stored, even a
// non-positive one); counts one problem when it is absent, out of range or not positive.
bool readPositive(InputScriptReader& reader, const DOMElement* parent, const char* name, double& value, int& count) {
    if (readNumber(reader, parent, name, value) != NumberRead::Read) {
        ++count;
        return false;
    }
    if (!(value > 0.0)) {
        log::error("Spacecraft %s must be positive, got %g\n", name, value);
        ++count;
    }
    return true;
}

}  // namespace

bool StringToBoolean(const std::string& text) {
    return equalsIgnoreCase(text, "yes") || equalsIgnoreCase(text, "true");
}

DYNAMICALMODEL_TYPE getOrbitEnum(const std::string& text) {
    if (equalsIgnoreCase(text, "CARTESIAN")) return D_CARTESIAN;
    if (equalsIgnoreCase(text, "EQUINOCTIAL")) return D_EQUINOCTIAL;
    if (equalsIgnoreCase(text, "KEPLERIAN")) return D_KEPLERIAN;
    char message[1024];
    std::snprintf(message, sizeof message,
                  "Orbit type is not properly defined: %s {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n", text.c_str());
    throw LtException::reported(message);
}

TerminalConstraintType getConstraintEnum(const std::string& text) {
    if (equalsIgnoreCase(text, "ORBIT")) return C_ORBIT;
    if (equalsIgnoreCase(text, "ENERGY")) return C_ENERGY;
    if (equalsIgnoreCase(text, "SMA_ECC_INC")) return C_SMA_ECC_INC;
    if (equalsIgnoreCase(text, "SMA_ECC_INC_AOP")) return C_SMA_ECC_INC_AOP;
    if (equalsIgnoreCase(text, "SMA_ECC_INC_RAAN")) return C_SMA_ECC_INC_RAAN;
    char message[1024];
    std::snprintf(message, sizeof message,
                  "Target/type type is not properly defined: %s {ORBIT, ENERGY, SMA_ECC_INC, "
                  "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n",
                  text.c_str());
    throw LtException::reported(message);
}

InputScriptReader::~InputScriptReader() { Close(); }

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

void InputScriptReader::Close() {
    if (!initialised_) return;
    XMLPlatformUtils::Terminate();
    initialised_ = false;
}

void InputScriptReader::Default(LtProblemDefinition&, LtProblemContext& ctx) {
    ctx.reportFilename = "";
    ctx.outputFilename = "";
    ctx.outputFormat = D_EQUINOCTIAL;
    ctx.outputNbOfPoints = -1;
}

std::optional<std::string> InputScriptReader::getChildElementValue(const DOMElement* element, const char* name) {
    const DOMElement* child = firstElement(element, name);
    if (child == nullptr) return std::nullopt;
    return xmlToUtf8(child->getTextContent());
}

int InputScriptReader::getOrbitFromElements(const DOMElement* element, DYNAMICALMODEL_TYPE type, double* values,
                                            const LtProblemDefinition& def, bool withLongitude) {
    int n = 0;
    // An absent or out-of-range child is one problem; its value stays as it was.
    auto need = [&](const char* name, double& value, double factor) {
        double v = 0.0;
        if (readNumber(*this, element, name, v) != NumberRead::Read) {
            ++n;
            return;
        }
        value = v * factor;
    };
    switch (type) {
        case D_KEPLERIAN: {
            double sma = 0.0;
            const NumberRead smaRead = readNumber(*this, element, "sma", sma);
            if (smaRead != NumberRead::Absent) {
                // A zero semi-major axis has no orbit either: it would divide by zero downstream.
                if (smaRead == NumberRead::OutOfRange || !(sma > 0.0)) ++n;
                if (smaRead == NumberRead::Read) values[0] = sma;
                double ecc = 0.0;
                const NumberRead eccRead = readNumber(*this, element, "ecc", ecc);
                if (eccRead != NumberRead::Read) {
                    ++n;
                } else {
                    values[1] = ecc;
                    // e = 1 is a parabola, which no element set of the library represents.
                    if (ecc < 0.0 || ecc >= 1.0) ++n;
                }
            } else {
                double ha = 0.0;
                double hp = 0.0;
                if (readNumber(*this, element, "ha", ha) != NumberRead::Read) {
                    ++n;
                    ha = 0.0;
                } else if (ha < 0.0) {
                    ++n;
                }
                if (readNumber(*this, element, "hp", hp) != NumberRead::Read) {
                    ++n;
                    hp = 0.0;
                } else if (hp < 0.0) {
                    ++n;
                }
                if (hp > ha) ++n;
                const double a = (ha + hp) * 0.5 + def.radius;
                values[0] = a;
                if (a > 0.0 && std::isfinite(a)) {
                    values[1] = (ha - hp) / (2.0 * a);
                } else {
                    ++n;  // no body radius and zero altitudes: there is no orbit to speak of
                }
            }
            need("inc", values[2], kDegToRad);
            need("aop", values[3], kDegToRad);
            need("raan", values[4], kDegToRad);
            if (withLongitude) need("L", values[5], kDegToRad);
            break;
        }
        case D_EQUINOCTIAL: {
            double sma = 0.0;
            const NumberRead smaRead = readNumber(*this, element, "sma", sma);
            if (smaRead != NumberRead::Read) {
                ++n;
            } else {
                values[0] = sma;
                if (!(sma > 0.0)) ++n;
            }
            need("ex", values[1], 1.0);
            need("ey", values[2], 1.0);
            need("hx", values[3], 1.0);
            need("hy", values[4], 1.0);
            if (withLongitude) need("L", values[5], 1.0);  // radians, as given
            break;
        }
        case D_CARTESIAN:
            if (!withLongitude) return 100;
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

bool InputScriptReader::readXml(const std::string& filename, LtProblemDefinition& def, LtProblemContext& ctx) {
    if (filename.empty()) return false;
    if (!initialised_) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "The XML platform is not initialised: call Init before readXml.\n");
        return false;
    }
    Default(def, ctx);

    // Declared before the parser, which refers to them, so that they outlive it.
    DOMTreeErrorReporter errorReporter;
    SecurityManager securityManager;
    securityManager.setEntityExpansionLimit(kEntityExpansionLimit);
    auto parser = std::make_unique<XercesDOMParser>();
    parser->setErrorHandler(&errorReporter);
    // The named file is the only thing the parser may read: no external DTD or entity, nothing
    // fetched over a network, and a bounded entity expansion.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&securityManager);
    parser->setCreateEntityReferenceNodes(false);

    // Xerces fails on a directory only after it has opened it (and leaks a little doing so).
    std::error_code ignored;
    if (std::filesystem::is_directory(filename, ignored)) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "An error occurred during parsing\n   Message: %s is a directory\n", filename.c_str());
        return false;
    }
    try {
        // A local file source: a name that looks like a URL is still a file name.
        const std::u16string path = utf8ToXml(filename);
        LocalFileInputSource source(path.c_str());
        parser->parse(source);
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
        XMLCh errText[kMaxChars + 1] = {};
        if (DOMImplementation::loadDOMExceptionMsg(e.code, errText, kMaxChars))
            log::printf(log::Level::Error, log::Stream::Err, "Message is: %s\n", xmlToUtf8(errText).c_str());
        return false;
    } catch (...) {
        log::printf(log::Level::Error, log::Stream::Err, "An error occurred during parsing\n \n");
        return false;
    }
    if (errorReporter.getSawErrors()) return false;

    const DOMDocument* document = parser->getDocument();
    const DOMElement* root = document == nullptr ? nullptr : document->getDocumentElement();
    if (root == nullptr) return false;

    int errorCount = 0;
    try {
        // mode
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
                errorCount = 1;
            }
        }

        // spacecraft: an absent section counts its three values as missing.
        const DOMElement* spacecraft = firstElement(root, "spacecraft");
        if (spacecraft != nullptr) def.spacecraft.name = attribute(spacecraft, "name");
        readPositive(*this, spacecraft, "thrust", def.spacecraft.propulsion.Fth, errorCount);
        double isp = 0.0;
        if (readPositive(*this, spacecraft, "Isp", isp, errorCount))
            def.spacecraft.propulsion.g0Isp = isp * kG0;  // the file gives Isp in seconds
        double mass = 0.0;
        if (readPositive(*this, spacecraft, "mass", mass, errorCount)) {
            def.spacecraft.mass = mass;
            def.state0.mass = mass;
        }
        // Printed for a missing mass, and for a present one once anything above went wrong.
        if (errorCount != 0) say("An error occured when reading spacecraft");

        // dynamics
        if (const DOMElement* dynamics = firstElement(root, "dynamics")) {
            if (readNumber(*this, dynamics, "mu", def.mu) != NumberRead::Read || !(def.mu > 0.0))
                say("An error occured when reading dynamics");
            double j2 = 0.0;
            readNumber(*this, dynamics, "j2", j2);
            def.cj2 = j2;
            double radius = kDefaultRadius;
            readNumber(*this, dynamics, "radius", radius);
            def.radius = radius;
        } else {
            say("An error occured when reading dynamics");
        }

        // ocp, with initguess, terminal_constraint and solver; a missing sub-section reads as an
        // empty one.
        if (const DOMElement* ocp = firstElement(root, "ocp")) {
            if (attribute(ocp, "objective") == "MIN TIME") def.objtype = MIN_TIME;
            int ocpCount = 0;

            const DOMElement* guess = firstElement(ocp, "initguess");
            ctx.initGuessMultiStart = StringToBoolean(attribute(guess, "allow_multi_start"));
            double attempts = 5.0;
            readNumber(*this, guess, "max_attempts", attempts);
            ctx.initGuessMultiStartMaxAttempts = std::max(1, toInteger(attempts));
            const char* costates[6] = {"costate_sma", "costate_ex", "costate_ey",
                                       "costate_hx",  "costate_hy", "costate_mass"};
            for (int k = 0; k < 6; ++k) {
                if (readNumber(*this, guess, costates[k], ctx.initguess[k]) != NumberRead::Read) ++ocpCount;
            }
            double nrev = 0.0;
            if (readNumber(*this, guess, "nrev", nrev) == NumberRead::Read) {
                ctx.initguess[6] = nrev;
                ctx.initguess_duration = nrev;
            } else {
                ++ocpCount;
            }

            const DOMElement* constraint = firstElement(ocp, "terminal_constraint");
            def.constraintType = getConstraintEnum(attribute(constraint, "type"));

            const DOMElement* solver = firstElement(ocp, "solver");
            double rtol = 1e-9;
            readNumber(*this, solver, "rtol", rtol);
            ctx.rTol = rtol;
            double maxIter = 50.0;
            readNumber(*this, solver, "max_iter", maxIter);
            ctx.maxIter = toInteger(maxIter);
            double verbose = 0.0;
            readNumber(*this, solver, "verbose", verbose);
            ctx.verbose = toInteger(verbose);

            if (ocpCount != 0) say("An error occured when reading ocp");
        }

        // The states are built with the file's mu when it gives one; the elements do not depend
        // on it, only the Cartesian position and velocity do.
        const double orbitMu = def.mu > 0.0 && std::isfinite(def.mu) ? def.mu : kDefaultMu;

        // orbit
        if (const DOMElement* orbit = firstElement(root, "orbit")) {
            const DYNAMICALMODEL_TYPE type = getOrbitEnum(attribute(orbit, "type"));
            double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            const int n = getOrbitFromElements(orbit, type, values, def, true);
            if (n > 0) {
                log::error("An error occured when reading orbit (%d)\n", n);
            } else if (type == D_EQUINOCTIAL) {
                def.state0 = State(values, def.spacecraft.mass, orbitMu);
            } else if (type == D_KEPLERIAN) {
                def.state0 = State(values[0], values[1], values[2], values[3], values[4], values[5], nullptr, orbitMu);
                def.state0.mass = def.spacecraft.mass;
            } else if (type == D_CARTESIAN) {
                const State::Vector6 x = State::Vector6::Map(values);
                def.state0 = State(D_CARTESIAN, x, def.spacecraft.mass, orbitMu);
            }
        }

        // target; its sixth value is not read and stays 0.
        if (const DOMElement* target = firstElement(root, "target")) {
            const DYNAMICALMODEL_TYPE type = getOrbitEnum(attribute(target, "type"));
            double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            const int n = getOrbitFromElements(target, type, values, def, false);
            if (n > 0) {
                log::error("An error occured when reading target (%d)\n", n);
            } else if (type == D_EQUINOCTIAL) {
                def.statef = State(values, 0.0, orbitMu);
            } else if (type == D_KEPLERIAN) {
                def.statef = State(values[0], values[1], values[2], values[3], values[4], values[5], nullptr, orbitMu);
            }
        }

        // output
        if (const DOMElement* output = firstElement(root, "output")) {
            if (const DOMElement* ephemerides = firstElement(output, "ephemerides")) {
                ctx.outputFilename = attribute(ephemerides, "filename");
                log::info("   filename: %s\n", ctx.outputFilename.c_str());
                if (const auto format = getChildElementValue(output, "format"))
                    ctx.outputFormat = getOrbitEnum(*format);
                double density = 0.0;
                if (readNumber(*this, output, "density", density) == NumberRead::Read)
                    ctx.outputNbOfPoints = toInteger(density);
                if (const auto costates = getChildElementValue(output, "print_costate")) {
                    log::info("   print_costate: %s\n", costates->c_str());
                    ctx.outputCostates = StringToBoolean(*costates);
                }
            }
            if (const DOMElement* report = firstElement(output, "report")) {
                ctx.reportFilename = attribute(report, "filename");
                log::info("   report  : %s\n", ctx.reportFilename.c_str());
            }
        }
    } catch (const DOMException& e) {
        log::printf(log::Level::Error, log::Stream::Err,
                    "An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                    xmlToUtf8(e.getMessage()).c_str());
        return false;
    }
    return errorCount == 0;
}

}  // namespace lowthrust
