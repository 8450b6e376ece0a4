/*
 * Drives InputScriptReader end to end. Each test writes an XML problem to a per-test temporary
 * file, reads it into an LtProblemDefinition and LtProblemContext, and compares the filled fields,
 * the boolean result and the captured output. Standard output carries the reader's published
 * messages, and standard error carries the XML parser's diagnostics through DOMTreeErrorReporter.
 * readXml without Init returns false, and readFile pairs each Init with Close. Later tests cover
 * keyword, number and boolean conversions, external and nested entities, UTF-8 text, and the error
 * reporter and text conversion helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/LtException.h"
#include "input/DOMTreeErrorReporter.h"
#include "input/UtilsInputScript.h"

using namespace lowthrust;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Converts the file's degree values to the radians stored in the state elements.
constexpr double kDeg = kPi / 180.0;
// Multiplies the file's Isp to give the g0Isp stored in the propulsion record.
constexpr double kG0 = 9.80665;
// Values read from text and multiplied once (degrees, Isp): a couple of ulps.
constexpr double kReadTol = 1e-15;
// Elements that went through an orbit object and back (anomaly conversions): rounding only.
constexpr double kElementTol = 1e-12;

// Everything one read produces: the return value, both captured streams, and the definition and
// context as readXml left them.
struct ReadResult {
    bool ok = false;
    std::string out;
    std::string err;
    LtProblemDefinition def;
    LtProblemContext ctx;
};

// Prefixes the suite and test names, so tests sharing the temporary directory cannot overwrite
// each other's files.
std::string tempPath(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
    // A slash in a test name would add a directory level to the path.
    for (char& c : tag)
        if (c == '/') c = '_';
    return testing::TempDir() + "lowthrust_" + tag + "_" + name;
}

std::string writeFile(const std::string& text, const std::string& name = "problem.xml") {
    const std::string path = tempPath(name);
    // Binary mode writes the bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// def and ctx are taken by value, so callers can seed fields and see which ones the reader changed
// without touching their own copies.
ReadResult readFile(const std::string& path, LtProblemDefinition def = {}, LtProblemContext ctx = {}) {
    ReadResult r;
    InputScriptReader reader;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(reader.Init());
    // Both streams are captured only around readXml, so Init and Close output is not compared.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.ok = reader.readXml(path, def, ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    reader.Close();
    // The published messages only: the reader's own problem lines ("file:line: ...", checked in
    // ReaderProblemsTest) come in addition to them.
    std::size_t start = 0;
    while (start < out.size()) {
        // Each pass takes one line with its newline. For out = "a\nb", the first pass gives end 2
        // and line "a\n". The second finds no newline, so min(npos, 2) + 1 = 3 and the line is
        // "b".
        const std::size_t end = std::min(out.find('\n', start), out.size() - 1) + 1;
        const std::string line = out.substr(start, end - start);
        // rfind with position 0 is a starts-with test, dropping lines that begin with the file
        // path and a colon.
        if (line.rfind(path + ":", 0) != 0) r.out += line;
        start = end;
    }
    r.def = def;
    r.ctx = ctx;
    return r;
}

// Every call writes problem.xml, so successive reads in one test reuse and overwrite one file.
ReadResult readText(const std::string& xml, LtProblemDefinition def = {}, LtProblemContext ctx = {}) {
    return readFile(writeFile(xml), def, ctx);
}

// The message of the LtException that reading throws, with standard output swallowed.
std::string readError(const std::string& xml) {
    // Only standard output is captured; parser diagnostics on standard error pass through to the
    // test log.
    const std::string path = writeFile(xml);
    InputScriptReader reader;
    EXPECT_TRUE(reader.Init());
    LtProblemDefinition def;
    LtProblemContext ctx;
    testing::internal::CaptureStdout();
    // Stays as the result when readXml returns, whether true or false, without throwing an
    // LtException.
    std::string message = "(no exception)";
    try {
        reader.readXml(path, def, ctx);
    } catch (const LtException& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStdout();
    return message;
}

// Wraps a body in the XML declaration and the problem root element.
std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<problem>" + body + "</problem>\n";
}

const std::string kMode = R"(<mode value="Optimisation"/>)";
const std::string kSpacecraft =
    R"(<spacecraft name="probe"><thrust>0.5</thrust><Isp>3000</Isp><mass>1500</mass></spacecraft>)";
const std::string kDynamics = "<dynamics><mu>3.986004418e14</mu><j2>1.0826e-3</j2><radius>6378000</radius></dynamics>";
// Six costates valued 1 to 6 and nrev 7, so initguess holds 1 to 7 in order.
const std::string kGuess =
    "<costate_sma>1</costate_sma><costate_ex>2</costate_ex><costate_ey>3</costate_ey>"
    "<costate_hx>4</costate_hx><costate_hy>5</costate_hy><costate_mass>6</costate_mass>"
    "<nrev>7</nrev>";
// Minimum time, multi-start with 3 attempts, an orbit terminal constraint and explicit solver
// settings.
const std::string kOcp = R"(<ocp objective="MIN TIME"><initguess allow_multi_start="Yes">)"
                         "<max_attempts>3</max_attempts>" +
                         kGuess +
                         R"(</initguess><terminal_constraint type="orbit"/>)"
                         "<solver><rtol>1e-10</rtol><max_iter>30</max_iter><verbose>2</verbose>"
                         "</solver></ocp>";
// Angles are in degrees and become radians on reading: inc 7 gives 7*pi/180.
const std::string kOrbit = R"(<orbit type="KEPLERIAN"><sma>24505000</sma><ecc>0.72</ecc><inc>7</inc><aop>178</aop>)"
                           "<raan>10</raan><L>0</L></orbit>";
const std::string kTarget = R"(<target type="equinoctial"><sma>42164000</sma><ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy>)"
                            "</target>";
const std::string kOutput =
    R"(<output><ephemerides filename="traj.txt"/><format>KEPLERIAN</format><density>50</density>)"
    R"(<print_costate>no</print_costate><report filename="report.txt"/></output>)";

// A problem with every section, read by the first test and by the Init check.
const std::string kComplete = doc(kMode + kSpacecraft + kDynamics + kOcp + kOrbit + kTarget + kOutput);

}  // namespace

TEST(InputScriptReader, CompleteFileFillsEveryField) {
    const ReadResult r = readText(kComplete);
    EXPECT_TRUE(r.ok);
    // Only the output section echoes values, one indented line each for filename, print_costate
    // and report.
    EXPECT_EQ(r.out, "   filename: traj.txt\n   print_costate: no\n   report  : report.txt\n");
    EXPECT_EQ(r.err, "");

    EXPECT_FALSE(r.ctx.simulationMode);
    EXPECT_TRUE(r.ctx.optimisationMode);
    EXPECT_EQ(r.def.spacecraft.name, "probe");
    EXPECT_EQ(r.def.spacecraft.propulsion.Fth, 0.5);
    // 3000*9.80665 = 29419.95, allowed a relative error of 1e-15 from the multiplication.
    EXPECT_NEAR(r.def.spacecraft.propulsion.g0Isp, 3000 * kG0, 3000 * kG0 * kReadTol);
    EXPECT_EQ(r.def.spacecraft.mass, 1500);
    EXPECT_EQ(r.def.mu, 3.986004418e14);
    EXPECT_EQ(r.def.cj2, 1.0826e-3);
    EXPECT_EQ(r.def.radius, 6378000);
    EXPECT_EQ(r.def.objtype, MIN_TIME);
    EXPECT_TRUE(r.ctx.initGuessMultiStart);
    EXPECT_EQ(r.ctx.initGuessMultiStartMaxAttempts, 3);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(r.ctx.initguess[k], k + 1.0);
    // nrev also sets the initial guess duration.
    EXPECT_EQ(r.ctx.initguess_duration, 7.0);
    EXPECT_EQ(r.def.constraintType, C_ORBIT);
    EXPECT_EQ(r.ctx.rTol, 1e-10);
    EXPECT_EQ(r.ctx.maxIter, 30);
    EXPECT_EQ(r.ctx.verbose, 2);

    EXPECT_EQ(r.def.state0.mass, 1500);
    EXPECT_EQ(r.def.state0.keplerian[0], 24505000);
    EXPECT_NEAR(r.def.state0.keplerian[1], 0.72, kElementTol);
    EXPECT_NEAR(r.def.state0.keplerian[2], 7 * kDeg, kElementTol);
    EXPECT_NEAR(r.def.state0.keplerian[3], 178 * kDeg, kElementTol);
    EXPECT_NEAR(r.def.state0.keplerian[4], 10 * kDeg, kElementTol);
    // ex = e*cos(aop + raan) = 0.72*cos(188 degrees), with 178 + 10 = 188.
    EXPECT_NEAR(r.def.state0.equinoctial[1], 0.72 * std::cos(188 * kDeg), kElementTol);
    EXPECT_EQ(r.def.statef.equinoctial[0], 42164000);
    // The target state has no mass of its own.
    EXPECT_EQ(r.def.statef.mass, 0.0);

    EXPECT_EQ(r.ctx.outputFilename, "traj.txt");
    EXPECT_EQ(r.ctx.outputFormat, D_KEPLERIAN);
    EXPECT_EQ(r.ctx.outputNbOfPoints, 50);
    EXPECT_FALSE(r.ctx.outputCostates);
    EXPECT_EQ(r.ctx.reportFilename, "report.txt");
}

TEST(InputScriptReader, AbsentSectionsKeepFieldsOrDefaults) {
    LtProblemContext ctx;
    ctx.outputFilename = "old.txt";
    ctx.reportFilename = "old-report.txt";
    ctx.outputNbOfPoints = 100;
    ctx.simulationMode = true;
    ctx.initguess_duration = 42.0;
    // No mode, dynamics, ocp, orbits or output: only the spacecraft is required.
    const ReadResult r = readText(doc(kSpacecraft), LtProblemDefinition(), ctx);
    EXPECT_TRUE(r.ok);
    // A missing dynamics section is reported on standard output but does not make the read fail.
    EXPECT_EQ(r.out, "An error occured when reading dynamics\n");
    EXPECT_TRUE(r.ctx.simulationMode);  // no mode section: flags unchanged
    EXPECT_EQ(r.ctx.rTol, 1e-8);        // no ocp section: the record defaults stay
    EXPECT_EQ(r.ctx.maxIter, 100);
    EXPECT_EQ(r.ctx.initGuessMultiStartMaxAttempts, 0);
    EXPECT_EQ(r.ctx.initguess_duration, 42.0);
    EXPECT_EQ(r.ctx.outputFilename, "");  // Default() ran
    EXPECT_EQ(r.ctx.reportFilename, "");
    EXPECT_EQ(r.ctx.outputNbOfPoints, -1);
    EXPECT_EQ(r.ctx.outputFormat, D_EQUINOCTIAL);
    EXPECT_EQ(r.def.radius, 0.0);  // no dynamics section: the definition keeps its value
    EXPECT_EQ(r.def.state0.keplerian[0], 0.0);
    EXPECT_EQ(r.def.state0.mass, 1500);  // the spacecraft mass is also the initial mass
}

TEST(InputScriptReader, EmptySubSectionsGiveTheirDefaults) {
    const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics +
                                      R"(<ocp><initguess/><terminal_constraint type="ENERGY"/>)"
                                      "<solver/></ocp>" +
                                      R"(<output><ephemerides filename="t.txt"/></output>)"));
    EXPECT_TRUE(r.ok);
    // An empty solver element applies that section's own defaults, 1e-9 and 50, not the record's
    // 1e-8 and 100 seen in the previous test.
    EXPECT_EQ(r.ctx.rTol, 1e-9);
    EXPECT_EQ(r.ctx.maxIter, 50);
    EXPECT_EQ(r.ctx.verbose, 0);
    EXPECT_FALSE(r.ctx.initGuessMultiStart);
    // Without max_attempts the attempt count is 5, even with multi-start off.
    EXPECT_EQ(r.ctx.initGuessMultiStartMaxAttempts, 5);
    EXPECT_EQ(r.ctx.outputNbOfPoints, -1);
    // print_costate defaults to true when absent.
    EXPECT_TRUE(r.ctx.outputCostates);
    // An empty <initguess> gives no guess, as a missing one: a search, nothing to report.
    EXPECT_EQ(r.out, "   filename: t.txt\n");
}

TEST(InputScriptReader, MessagesCountsAndResult) {
    struct Case {
        const char* name;
        std::string xml;
        bool ok;
        std::string out;
    };
    const std::string sc = "An error occured when reading spacecraft\n";
    const std::string modeMsg = "Mode/value type is not defined {Simulation, Optimisation}\n";
    // Each case gives the expected result and the exact published output. A lower-case mode is
    // accepted, while an empty or absent mode fails. Any missing spacecraft field fails with the
    // spacecraft message. A missing or negative mu, and missing costates, are reported but still
    // succeed. Children are found however deep they are nested. Non-positive thrust or mass, and a
    // thrust beyond double range, fail with their own line.
    const std::vector<Case> cases = {
        {"mode in lower case", doc(R"(<mode value="simulation"/>)" + kSpacecraft + kDynamics), true, ""},
        {"empty mode value", doc(R"(<mode value=""/>)" + kSpacecraft + kDynamics), false, modeMsg + sc},
        {"mode without value", doc("<mode/>" + kSpacecraft + kDynamics), false, modeMsg + sc},
        {"missing thrust", doc(kMode + "<spacecraft><Isp>3000</Isp><mass>1500</mass></spacecraft>" + kDynamics), false,
         sc},
        {"missing Isp", doc(kMode + "<spacecraft><thrust>1</thrust><mass>1500</mass></spacecraft>" + kDynamics), false,
         sc},
        {"missing mass", doc(kMode + "<spacecraft><thrust>1</thrust><Isp>3000</Isp></spacecraft>" + kDynamics), false,
         sc},
        {"missing spacecraft section", doc(kMode + kDynamics), false, sc},
        {"missing mu", doc(kMode + kSpacecraft + "<dynamics><j2>0</j2></dynamics>"), true,
         "An error occured when reading dynamics\n"},
        {"missing costates",
         doc(kMode + kSpacecraft + kDynamics +
             R"(<ocp><initguess><nrev>3</nrev></initguess><terminal_constraint type="ORBIT"/>)"
             "</ocp>"),
         true, "An error occured when reading ocp\n"},
        {"nested child found at any depth",
         doc(kMode +
             "<spacecraft><engine><thrust>1</thrust><Isp>3000</Isp></engine><mass>9</mass>"
             "</spacecraft>" +
             kDynamics),
         true, ""},
        {"negative thrust",
         doc(kMode + "<spacecraft><thrust>-1</thrust><Isp>3000</Isp><mass>10</mass></spacecraft>" + kDynamics), false,
         "Spacecraft thrust must be positive, got -1\n" + sc},
        {"zero mass",
         doc(kMode + "<spacecraft><thrust>1</thrust><Isp>3000</Isp><mass>0</mass></spacecraft>" + kDynamics), false,
         "Spacecraft mass must be positive, got 0\n" + sc},
        {"huge thrust",
         doc(kMode +
             "<spacecraft><thrust>1e999</thrust><Isp>3000</Isp><mass>10</mass>"
             "</spacecraft>" +
             kDynamics),
         false, "Number out of range in thrust: 1e999\n" + sc},
        {"negative mu", doc(kMode + kSpacecraft + "<dynamics><mu>-3.9e14</mu></dynamics>"), true,
         "An error occured when reading dynamics\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = readText(c.xml);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.out, c.out);
        // All the cases are well-formed XML, so the parser never writes to standard error.
        EXPECT_EQ(r.err, "");
    }
}

TEST(InputScriptReader, ModeKeywordsSetTheFlags) {
    LtProblemContext both;
    // Both flags start true, so each case shows whether reading clears as well as sets them.
    both.simulationMode = both.optimisationMode = true;
    struct Case {
        const char* value;
        bool simulation;
        bool optimisation;
    };
    // Matching ignores case, and each known keyword clears the other flag. The z spelling of
    // optimisation matches neither keyword and leaves both flags false.
    for (const Case& c :
         {Case{"Simulation", true, false}, Case{"OPTIMISATION", false, true}, Case{"optimization", false, false}}) {
        SCOPED_TRACE(c.value);
        const ReadResult r = readText(doc(std::string("<mode value=\"") + c.value + "\"/>" + kSpacecraft + kDynamics),
                                      LtProblemDefinition(), both);
        EXPECT_EQ(r.ctx.simulationMode, c.simulation);
        EXPECT_EQ(r.ctx.optimisationMode, c.optimisation);
    }
}

TEST(InputScriptReader, NumberConversions) {
    struct Case {
        const char* text;
        double thrust;
    };
    // The leading decimal number of the text; 0 when none starts it.
    const std::vector<Case> cases = {
        {"0.25", 0.25},
        {"  \n 0.25 N", 0.25},
        {"+2.5e-1xyz", 0.25},
        {"2.", 2.0},
        {".5", 0.5},
        {"1e", 1.0},
        {"1e-400", 0.0},
        {"abc", 0.0},
        {"", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"0x10", 0.0},
        {"1,5", 1.0},
        {"\xc3\xa9"
         "5",
         0.0},
        {"-0.5", -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult r =
            readText(doc(kMode + "<spacecraft><thrust>" + c.text + "</thrust><Isp>1</Isp><mass>1</mass></spacecraft>"));
        // The leading decimal number is read and the rest ignored. "1e" gives 1 because an
        // exponent without digits is not taken. "1e-400" underflows to 0. "0x10" stops after its
        // 0. "1,5" stops at the comma. inf, nan and text that starts with no digit give 0.
        EXPECT_EQ(r.def.spacecraft.propulsion.Fth, c.thrust);
        // A zero or negative thrust makes the read fail, so the result follows the sign of the
        // parsed value.
        EXPECT_EQ(r.ok, c.thrust > 0.0);
    }
}

// The file's keyword, or the report's and the JSON's spelling of it (an output reads back as input).
TEST(InputScriptReader, ObjectiveNeedsTheExactKeyword) {
    LtProblemDefinition def;
    def.objtype = static_cast<OBJECTIVE_TYPE>(1);  // not MIN_TIME, to see whether it changes
    for (const char* objective : {"min time", "MIN  TIME", "MIN-TIME", "MIN_TIME", "MIN TIME"}) {
        SCOPED_TRACE(objective);
        const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics + "<ocp objective=\"" + objective +
                                          R"("><terminal_constraint type="ORBIT"/></ocp>)"),
                                      def);
        const std::string o = objective;
        // Only the file keyword and its underscore form give MIN_TIME; other cases and spacings do
        // not.
        EXPECT_EQ(r.def.objtype == MIN_TIME, o == "MIN TIME" || o == "MIN_TIME");
    }
}

TEST(InputScriptReader, MinimumPropellantReadsItsDuration) {
    const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics +
                                      R"(<ocp objective="MIN PROPELLANT"><duration>130.5</duration>)"
                                      R"(<terminal_constraint type="ORBIT"/></ocp>)"));
    EXPECT_EQ(r.def.objtype, MIN_PROPELLANT);
    // The duration is stored as written, with no unit conversion.
    EXPECT_EQ(r.def.durationDays, 130.5);
}

TEST(InputScriptReader, MaxAttemptsIsTruncatedAndRaisedToOne) {
    struct Case {
        const char* text;  // nullptr: element absent
        int attempts;
    };
    // Values are truncated, then raised to at least 1: 0, -3 and 0.7 give 1 and 2.9 gives 2. An
    // absent element gives 5. 1e12 saturates at the int maximum, and 1e999, beyond double range,
    // also gives 5.
    for (const Case& c : {Case{"0", 1}, Case{"-3", 1}, Case{"0.7", 1}, Case{"2.9", 2}, Case{nullptr, 5},
                          Case{"1e12", 2147483647}, Case{"1e999", 5}}) {
        SCOPED_TRACE(c.text ? c.text : "absent");
        const std::string child = c.text ? std::string("<max_attempts>") + c.text + "</max_attempts>" : "";
        const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics + "<ocp><initguess>" + child + kGuess +
                                          R"(</initguess><terminal_constraint type="ORBIT"/></ocp>)"));
        EXPECT_EQ(r.ctx.initGuessMultiStartMaxAttempts, c.attempts);
    }
}

TEST(InputScriptReader, ConstraintKeywords) {
    struct Case {
        const char* text;
        TerminalConstraintType type;
    };
    for (const Case& c : {Case{"ENERGY", C_ENERGY}, Case{"orbit", C_ORBIT}, Case{"Sma_Ecc_Inc", C_SMA_ECC_INC},
                          Case{"SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP}, Case{"sma_ecc_inc_raan", C_SMA_ECC_INC_RAAN}}) {
        SCOPED_TRACE(c.text);
        // The keyword conversion ignores case and is called here without an XML file.
        EXPECT_EQ(getConstraintEnum(c.text), c.type);
    }
}

TEST(InputScriptReader, UnknownKeywordsThrowWithTheirMessage) {
    const std::string orbitMsg = " {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n";
    const std::string targetMsg = " {ORBIT, ENERGY, SMA_ECC_INC, C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n";
    struct Case {
        const char* name;
        std::string xml;
        std::string message;
    };
    const std::string head = kMode + kSpacecraft + kDynamics;
    // Target type and output format report unknown values with the orbit-type message and keyword
    // list. A missing terminal_constraint reports an empty type, and the underscore spelling
    // SMA_EX_EY_INC is not a keyword.
    const std::vector<Case> cases = {
        {"orbit type", doc(head + R"(<orbit type="POLAR"/>)"), "Orbit type is not properly defined: POLAR" + orbitMsg},
        {"orbit without type", doc(head + "<orbit/>"), "Orbit type is not properly defined: " + orbitMsg},
        {"target type", doc(head + R"(<target type="Hohmann"/>)"),
         "Orbit type is not properly defined: Hohmann" + orbitMsg},
        {"output format",
         doc(head + R"(<output><ephemerides filename="x"/><format>MEE</format>)"
                    "</output>"),
         "Orbit type is not properly defined: MEE" + orbitMsg},
        {"class-name spelling",
         doc(head + R"(<ocp><terminal_constraint type="SMA_EX_EY_INC"/>)"
                    "</ocp>"),
         "Target/type type is not properly defined: SMA_EX_EY_INC" + targetMsg},
        {"missing terminal_constraint", doc(head + "<ocp/>"), "Target/type type is not properly defined: " + targetMsg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.xml), c.message);
    }
}

TEST(InputScriptReader, BooleanTexts) {
    // Only the words yes and true, in any case, count as true.
    for (const char* t : {"yes", "YES", "True", "tRUE"}) EXPECT_TRUE(StringToBoolean(t)) << t;
    // Near misses such as a leading space, a trailing letter, 1, y or on are all false.
    for (const char* t : {"", "1", "no", "y", " yes", "truee", "on"}) EXPECT_FALSE(StringToBoolean(t)) << t;
}

TEST(InputScriptReader, KeplerianOrbitsFromElementsAndAltitudes) {
    const std::string head = kMode + kSpacecraft;
    // With no radius in the dynamics section, altitudes are measured from this radius.
    const double defaultRadius = 6378137.0;
    {
        SCOPED_TRACE("altitudes with the default radius");
        const ReadResult r = readText(doc(head + "<dynamics><mu>3.986004418e14</mu></dynamics>" +
                                          R"(<orbit type="Keplerian"><ha>35786000</ha><hp>250000</hp><inc>28.5</inc>)"
                                          "<aop>0</aop><raan>0</raan><L>180</L></orbit>"));
        EXPECT_TRUE(r.ok);
        // a = (35786000 + 250000)/2 + 6378137 = 24396137 m, the mean of the two radii.
        const double a = (35786000.0 + 250000.0) / 2 + defaultRadius;
        EXPECT_EQ(r.def.state0.keplerian[0], a);
        // e = (ha - hp)/(2a) = 35536000/48792274, about 0.7283.
        EXPECT_NEAR(r.def.state0.keplerian[1], (35786000.0 - 250000.0) / (2 * a), kElementTol);
        EXPECT_NEAR(r.def.state0.keplerian[2], 28.5 * kDeg, kElementTol);
        // L = 180 degrees is a mean anomaly of pi: at apoapsis the true anomaly is pi as well.
        EXPECT_NEAR(std::remainder(r.def.state0.equinoctial[5] - kPi, 2 * kPi), 0.0, kElementTol);
    }
    {
        SCOPED_TRACE("altitudes above the file's radius");
        const ReadResult r = readText(doc(head + "<dynamics><mu>3.986004418e14</mu><radius>1000</radius></dynamics>" +
                                          R"(<orbit type="KEPLERIAN"><ha>300</ha><hp>100</hp><inc>0</inc><aop>0</aop>)"
                                          "<raan>0</raan><L>0</L></orbit>"));
        // a = (300 + 100)/2 + 1000 = 1200 and e = (300 - 100)/(2*1200) = 0.0833.
        EXPECT_EQ(r.def.state0.keplerian[0], 1200.0);
        EXPECT_NEAR(r.def.state0.keplerian[1], 200.0 / 2400.0, kElementTol);
    }
    struct Case {
        const char* name;
        std::string orbit;
        std::string out;
    };
    // Each rejected orbit or target prints one line ending in a parenthesised number, which
    // differs between cases; the test pins each one exactly.
    const std::vector<Case> bad = {
        {"swapped altitudes",
         R"(<orbit type="KEPLERIAN"><ha>100</ha><hp>300</hp><inc>0</inc><aop>0</aop>)"
         "<raan>0</raan><L>0</L></orbit>",
         "An error occured when reading orbit (1)\n"},
        {"hyperbolic eccentricity",
         R"(<orbit type="KEPLERIAN"><sma>7e6</sma><ecc>1.2</ecc><inc>0</inc><aop>0</aop>)"
         "<raan>0</raan><L>0</L></orbit>",
         "An error occured when reading orbit (1)\n"},
        {"negative sma and missing angles", R"(<orbit type="KEPLERIAN"><sma>-7e6</sma><ecc>0.1</ecc></orbit>)",
         "An error occured when reading orbit (5)\n"},
        {"no sma, no altitudes, no angles", R"(<orbit type="KEPLERIAN"/>)",
         "An error occured when reading orbit (6)\n"},
        {"equinoctial without L",
         R"(<orbit type="EQUINOCTIAL"><sma>7e6</sma><ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy>)"
         "</orbit>",
         "An error occured when reading orbit (1)\n"},
        {"huge sma",
         R"(<orbit type="EQUINOCTIAL"><sma>1e400</sma><ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy>)"
         "<L>0</L></orbit>",
         "Number out of range in sma: 1e400\nAn error occured when reading orbit (1)\n"},
        {"cartesian target", R"(<target type="CARTESIAN"><x>7e6</x></target>)",
         "An error occured when reading target (100)\n"},
        {"target without inclination",
         R"(<target type="KEPLERIAN"><sma>7e6</sma><ecc>0</ecc><aop>0</aop><raan>0</raan>)"
         "</target>",
         "An error occured when reading target (1)\n"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        LtProblemDefinition def;
        def.state0.keplerian[0] = 123.0;  // a marker: a bad orbit leaves the states unchanged
        def.statef.keplerian[0] = 456.0;
        const ReadResult r = readText(doc(head + kDynamics + c.orbit), def);
        EXPECT_TRUE(r.ok);  // orbit problems do not change the result
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.def.state0.keplerian[0], 123.0);
        EXPECT_EQ(r.def.statef.keplerian[0], 456.0);
    }
}

TEST(InputScriptReader, EquinoctialLongitudeIsInRadians) {
    const ReadResult r =
        readText(doc(kMode + kSpacecraft + kDynamics +
                     R"(<orbit type="EQUINOCTIAL"><sma>7e6</sma><ex>0.01</ex><ey>0.02</ey><hx>0.1</hx>)"
                     "<hy>-0.05</hy><L>3.14</L></orbit>"));
    EXPECT_TRUE(r.ok);
    const State& s = r.def.state0;
    const double expected[6] = {7e6, 0.01, 0.02, 0.1, -0.05, 3.14};
    // Equinoctial elements are stored as given, and L = 3.14 is not converted from degrees.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.equinoctial[k], expected[k]) << k;
    EXPECT_EQ(s.mass, 1500);
    EXPECT_EQ(s.type, D_EQUINOCTIAL);
}

TEST(InputScriptReader, CartesianInitialOrbitBuildsTheState) {
    const double mu = 3.986004418e14;
    const double r0 = 7000e3;
    // The circular speed at 7000 km, about 7546 m/s, so the read orbit has a = r0 and e = 0.
    const double v0 = std::sqrt(mu / r0);
    const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics +
                                      R"(<orbit type="cartesian"><x>7000000</x><y>0</y>)"
                                      "<z>0</z><vx>0</vx><vy>" +
                                      std::to_string(v0) + "</vy><vz>0</vz></orbit>"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    // to_string keeps six decimals of the speed, about 1e-10 relative: a follows to ~3e-10.
    EXPECT_NEAR(r.def.state0.keplerian[0], r0, r0 * 1e-9);
    EXPECT_NEAR(r.def.state0.keplerian[1], 0.0, 1e-9);
    EXPECT_EQ(r.def.state0.mass, 1500);
    // The position is kept exactly as read beside the derived elements.
    EXPECT_EQ(r.def.state0.position.x(), r0);

    const ReadResult missing = readText(
        doc(kMode + kSpacecraft + kDynamics + R"(<orbit type="CARTESIAN"><x>7e6</x><y>0</y><z>0</z></orbit>)"));
    EXPECT_EQ(missing.out, "An error occured when reading orbit (3)\n");
}

TEST(InputScriptReader, OutputSection) {
    struct Case {
        const char* name;
        std::string output;
        std::string out;
        std::string file;
        std::string report;
        int points;
        bool costates;
    };
    // Format and density take effect only with ephemerides. A missing filename is echoed as empty,
    // and print_costate stays true when absent.
    const std::vector<Case> cases = {
        {"ephemerides without density",
         R"(<output><ephemerides filename="a.txt"/><print_costate>TRUE</print_costate></output>)",
         "   filename: a.txt\n   print_costate: TRUE\n", "a.txt", "", -1, true},
        {"format and density ignored without ephemerides",
         R"(<output><density>7</density><format>POLAR</format><report filename="r"/></output>)", "   report  : r\n", "",
         "r", -1, true},
        {"ephemerides without filename", R"(<output><ephemerides/></output>)", "   filename: \n", "", "", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = readText(doc(kMode + kSpacecraft + kDynamics + c.output));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.ctx.outputFilename, c.file);
        EXPECT_EQ(r.ctx.reportFilename, c.report);
        EXPECT_EQ(r.ctx.outputNbOfPoints, c.points);
        EXPECT_EQ(r.ctx.outputCostates, c.costates);
    }
}

TEST(InputScriptReader, FilesThatCannotBeRead) {
    {
        SCOPED_TRACE("empty file name: nothing touched, nothing printed");
        LtProblemContext ctx;
        ctx.outputFilename = "kept";
        // An empty path returns false before Default runs, so ctx keeps its values, unlike the
        // failures below.
        const ReadResult r = readFile("", LtProblemDefinition(), ctx);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(r.ctx.outputFilename, "kept");
    }
    struct Case {
        const char* name;
        std::string path;
        std::string errStart;
    };
    const std::string dir = testing::TempDir();
    // Each case fails in parsing with a Fatal Error line on standard error. A directory gives a
    // different first line, and a URL is treated as a file name, not fetched.
    const std::vector<Case> cases = {
        {"missing file", tempPath("does-not-exist.xml"), "Fatal Error at file \""},
        {"empty file", writeFile("", "empty.xml"), "Fatal Error at file \""},
        {"malformed XML", writeFile("<problem><mode value='x'></problem>", "bad.xml"), "Fatal Error at file \""},
        {"binary garbage", writeFile(std::string("\x00\xff\xfe\x01", 4), "bin.xml"), "Fatal Error at file \""},
        {"a directory", dir, "An error occurred during parsing\n   Message: "},
        {"a URL is a file name", "http://127.0.0.1:9/problem.xml", "Fatal Error at file \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LtProblemContext ctx;
        ctx.outputNbOfPoints = 100;
        const ReadResult r = readFile(c.path, LtProblemDefinition(), ctx);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        EXPECT_EQ(r.ctx.outputNbOfPoints, -1);  // Default() ran before the parse
    }
}

TEST(InputScriptReader, ParserReadsNothingButTheNamedFile) {
    const std::string secretPath = writeFile("TOP-SECRET", "secret.txt");
    const std::string body = kMode + kSpacecraft + kDynamics;
    {
        SCOPED_TRACE("external entities, general and parameter");
        // A general entity and a parameter entity that name the local marker file, and a parameter
        // entity that names a local network port.
        const std::string declarations[] = {
            "<!ENTITY xxe SYSTEM \"file://" + secretPath + "\">",
            "<!ENTITY % xxe SYSTEM \"file://" + secretPath + "\"> %xxe;",
            "<!ENTITY % xxe SYSTEM \"http://127.0.0.1:9/e.dtd\"> %xxe;",
        };
        for (const std::string& declaration : declarations) {
            SCOPED_TRACE(declaration);
            const ReadResult r = readText("<?xml version=\"1.0\"?>\n<!DOCTYPE problem [" + declaration +
                                          "]>\n<problem><spacecraft><engine>&xxe;"
                                          "</engine></spacecraft>" +
                                          body + "</problem>");
            // Each declaration makes the read fail with the parser refusing the external entity,
            // and the marker text never reaches the spacecraft name.
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.def.spacecraft.name.find("SECRET"), std::string::npos);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("unable to open external entity"), std::string::npos) << r.err;
        }
    }
    {
        SCOPED_TRACE("external DTD is not loaded");
        // An external DTD reference alone does not stop the read, and nothing is reported for it.
        const ReadResult r = readText("<?xml version=\"1.0\"?>\n<!DOCTYPE problem SYSTEM \"file://" + secretPath +
                                      "\">\n<problem>" + body + "</problem>");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.err, "");
    }
    {
        SCOPED_TRACE("internal entity within the limit");
        // Entities declared inside the document still expand, here into the spacecraft name.
        const ReadResult r = readText(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE problem [<!ENTITY n \"probe-1\">]>\n<problem>"
            "<spacecraft name=\"&n;\"><thrust>1</thrust><Isp>1</Isp><mass>1</mass></spacecraft>"
            "<mode value=\"Simulation\"/></problem>");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.def.spacecraft.name, "probe-1");
    }
    {
        SCOPED_TRACE("billion laughs");
        // Level k holds ten references to level k-1, so the name would expand to 10^9 copies of
        // l0.
        std::string dtd = "<!ENTITY l0 \"ha\">";
        for (int k = 1; k <= 9; ++k)
            dtd += "<!ENTITY l" + std::to_string(k) + " \"" + [&] {
                std::string s;
                for (int j = 0; j < 10; ++j) s += "&l" + std::to_string(k - 1) + ";";
                return s;
            }() + "\">";
        const auto start = std::chrono::steady_clock::now();
        const ReadResult r = readText("<?xml version=\"1.0\"?>\n<!DOCTYPE problem [" + dtd +
                                      "]>\n<problem><spacecraft name=\"&l9;\"/>" + body + "</problem>");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err.rfind("Fatal Error at file", 0), 0u) << r.err.substr(0, 200);
        // The parser stops with a fatal error long before the expansion completes.
        EXPECT_LT(r.def.spacecraft.name.size(), 1000u);
        // Not a timing test of the reader: only a guard that the expansion was cut short
        // (unbounded, it would expand 2e9 characters).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST(InputScriptReader, NonAsciiTextIsKeptAsUtf8) {
    // Multibyte UTF-8 text must pass through unchanged into the name, the file name and the echoed
    // line.
    const std::string name = "Sonde \xc3\xa9t\xc3\xa9 \xe2\x98\x84 \xf0\x9f\x9a\x80";
    const ReadResult r = readText(doc(kMode + "<spacecraft name=\"" + name +
                                      "\"><thrust>1</thrust><Isp>1</Isp><mass>1</mass></spacecraft>" + kDynamics +
                                      "<output><ephemerides filename=\"traj-\xc3\xa9.txt\"/></output>"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.def.spacecraft.name, name);
    EXPECT_EQ(r.ctx.outputFilename, "traj-\xc3\xa9.txt");
    EXPECT_EQ(r.out, "   filename: traj-\xc3\xa9.txt\n");

    // A file declared UTF-8 holding a Latin-1 byte is not well-formed: rejected, not misread.
    const ReadResult latin1 = readText(doc(kMode + "<spacecraft name=\"caf\xe9\"/>"));
    EXPECT_FALSE(latin1.ok);
    EXPECT_EQ(latin1.err.rfind("Fatal Error at file", 0), 0u);
}

TEST(InputScriptReader, ReadWithoutInitRefusesCleanly) {
    InputScriptReader reader;
    LtProblemDefinition def;
    LtProblemContext ctx;
    testing::internal::CaptureStderr();
    // Without Init the reader returns false and writes a diagnostic to standard error instead of
    // throwing.
    EXPECT_FALSE(reader.readXml(writeFile(kComplete), def, ctx));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST(InputScriptReader, BundledExamplesReadCleanly) {
    for (const char* name :
         {"gto_geo", "leo_geo", "energy_raise", "sma_ecc_inc", "sma_ecc_inc_aop", "sma_ecc_inc_raan"}) {
        SCOPED_TRACE(name);
        // LOWTHRUST_SOURCE_DIR comes from the build, so the check reads the example files in the
        // source tree.
        const ReadResult r = readFile(std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name + ".xml");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("An error"), std::string::npos) << r.out;
        EXPECT_TRUE(r.ctx.optimisationMode);
        EXPECT_GT(r.def.mu, 0.0);
        EXPECT_GT(r.def.state0.keplerian[0], 0.0);
        EXPECT_GT(r.def.statef.keplerian[0], 0.0);
        EXPECT_GT(r.ctx.initguess_duration, 0.0);
        EXPECT_FALSE(r.ctx.outputFilename.empty());
        EXPECT_FALSE(r.ctx.reportFilename.empty());
    }
}

TEST(InputScriptReader, ImpossibleEquinoctialOrbitIsAClearError) {
    const std::string path =
        writeFile(doc(kMode + kSpacecraft + kDynamics +
                      R"(<orbit type="EQUINOCTIAL"><sma>7e6</sma><ex>1.2</ex><ey>0</ey><hx>0</hx><hy>0</hy>)"
                      "<L>0</L></orbit>"));
    InputScriptReader reader;
    ASSERT_TRUE(reader.Init());
    LtProblemDefinition def;
    LtProblemContext ctx;
    testing::internal::CaptureStderr();
    std::string message;
    try {
        reader.readXml(path, def, ctx);
    } catch (const std::exception& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStderr();
    // The reader throws a std::exception here rather than returning false, so the catch is broader
    // than LtException.
    EXPECT_NE(message.find("sma should be < 0 if e > 1"), std::string::npos) << message;
    EXPECT_EQ(def.spacecraft.mass, 1500);  // what was read before stays
}

TEST(DOMTreeErrorReporter, RecordsAndPrintsErrors) {
    InputScriptReader platform;  // the exception objects need the XML platform
    ASSERT_TRUE(platform.Init());
    const std::u16string message = utf8ToXml("bad tag");
    const std::u16string file = utf8ToXml("f\xc3\xa9.xml");
    const xercesc::SAXParseException e(message.c_str(), u"", file.c_str(), 3, 7);

    DOMTreeErrorReporter reporter;
    EXPECT_FALSE(reporter.fSawErrors || reporter.fSawWarnings);
    testing::internal::CaptureStderr();
    // A warning prints nothing and sets only the warning flag.
    reporter.warning(e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reporter.fSawWarnings);
    EXPECT_FALSE(reporter.getSawErrors());

    testing::internal::CaptureStderr();
    // Errors print the file, line and column and then the indented message.
    reporter.error(e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error at file \"f\xc3\xa9.xml\", line 3, column 7\n   Message: bad tag\n");
    EXPECT_TRUE(reporter.getSawErrors());
    // resetErrors clears the error flag so the reporter can serve another parse.
    reporter.resetErrors();
    EXPECT_FALSE(reporter.getSawErrors());

    testing::internal::CaptureStderr();
    // A fatal error prints the same layout with a Fatal prefix and sets the error flag again.
    reporter.fatalError(e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal Error at file \"f\xc3\xa9.xml\", line 3, column 7\n   Message: bad tag\n");
    EXPECT_TRUE(reporter.getSawErrors());
}

TEST(DOMTreeErrorReporter, TextConversionNeverFails) {
    // Round trip of every kind of UTF-8 sequence; broken input becomes U+FFFD, never an error.
    const std::string text = "a\xc3\xa9\xe2\x98\x84\xf0\x9f\x9a\x80";
    EXPECT_EQ(xmlToUtf8(utf8ToXml(text).c_str()), text);
    // Each invalid byte, and the truncated sequence at the end, becomes one replacement sequence
    // rather than an error.
    EXPECT_EQ(xmlToUtf8(utf8ToXml("x\xff"
                                  "y\xc3")
                            .c_str()),
              "x\xef\xbf\xbdy\xef\xbf\xbd");
    // 0xD800 is a high surrogate followed by a non-surrogate, so it cannot be paired and is
    // replaced.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(xmlToUtf8(lone),
              "a\xef\xbf\xbd"
              "b");
    // A null pointer converts to an empty string.
    EXPECT_EQ(xmlToUtf8(nullptr), "");
}
