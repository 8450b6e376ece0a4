// The reader's list of problems: unknown, misplaced and duplicate elements and attributes, and
// values it cannot use, each with the file, the line, the element and its parent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/LtException.h"
#include "input/UtilsInputScript.h"

using namespace lowthrust;

namespace {

// A valid problem, one element per line, so that a one-line edit names its line.
const std::vector<std::string> kValid = {
    R"(<problem>)",                                                                                        // 1
    R"(<mode value="Optimisation"/>)",                                                                     // 2
    R"(<spacecraft name="s">)",                                                                            // 3
    R"(<thrust>0.35</thrust>)",                                                                            // 4
    R"(<Isp>1800</Isp>)",                                                                                  // 5
    R"(<mass>1500</mass>)",                                                                                // 6
    R"(</spacecraft>)",                                                                                    // 7
    R"(<dynamics>)",                                                                                       // 8
    R"(<mu>3.986004418e14</mu>)",                                                                          // 9
    R"(<j2>0</j2>)",                                                                                       // 10
    R"(<radius>6378137</radius>)",                                                                         // 11
    R"(</dynamics>)",                                                                                      // 12
    R"(<ocp objective="MIN TIME">)",                                                                       // 13
    R"(<initguess allow_multi_start="yes">)",                                                              // 14
    R"(<max_attempts>10</max_attempts>)",                                                                  // 15
    R"(<costate_sma>0.7</costate_sma>)",                                                                   // 16
    R"(<costate_ex>0.7</costate_ex>)",                                                                     // 17
    R"(<costate_ey>0</costate_ey>)",                                                                       // 18
    R"(<costate_hx>-0.3</costate_hx>)",                                                                    // 19
    R"(<costate_hy>0</costate_hy>)",                                                                       // 20
    R"(<costate_mass>-0.7</costate_mass>)",                                                                // 21
    R"(<nrev>0.9</nrev>)",                                                                                 // 22
    R"(</initguess>)",                                                                                     // 23
    R"(<terminal_constraint type="ORBIT"/>)",                                                              // 24
    R"(<solver><rtol>1e-8</rtol><max_iter>100</max_iter></solver>)",                                       // 25
    R"(</ocp>)",                                                                                           // 26
    R"(<orbit type="KEPLERIAN">)",                                                                         // 27
    R"(<ha>35786000</ha>)",                                                                                // 28
    R"(<hp>250000</hp>)",                                                                                  // 29
    R"(<inc>7</inc><aop>178</aop><raan>0</raan><L>0</L>)",                                                 // 30
    R"(</orbit>)",                                                                                         // 31
    R"(<target type="EQUINOCTIAL">)",                                                                      // 32
    R"(<sma>42164137</sma>)",                                                                              // 33
    R"(<ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy>)",                                                         // 34
    R"(</target>)",                                                                                        // 35
    R"(<output><ephemerides filename="t.txt"/><density>20</density><report filename="r.txt"/></output>)",  // 36
    R"(</problem>)",                                                                                       // 37
};

// Holds everything one reading leaves behind: the boolean from readXml, the reader's problem list,
// the log text captured during the read, and the definition and context it filled.
struct Read {
    bool ok = false;
    std::vector<ReaderProblem> problems;
    std::string out;
    LtProblemDefinition def;
    LtProblemContext ctx;
};

// Writes the lines to a temporary file, reads it back with a fresh reader while capturing the log
// text, and returns the result. Cases inside one test share the file name and overwrite it in
// turn.
Read readLines(const std::vector<std::string>& lines) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Naming the file after the current test keeps tests from overwriting each other's input.
    const std::string path = testing::TempDir() + "lowthrust_problems_" + info->name() + ".xml";
    {
        // The stream lives only in the enclosing block, so the file is flushed and closed before
        // the reader opens it.
        std::ofstream file(path);
        for (const std::string& line : lines) file << line << "\n";
    }
    Read r;
    std::string captured;
    // Each message's text is appended with no separator added. The tests' searches for "\n"
    // therefore rely on the messages carrying their own line ends.
    log::ScopedSink sink([&captured](const log::Message& m) { captured += m.text; });
    InputScriptReader reader;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A failed Init is reported and the read still goes ahead.
    EXPECT_TRUE(reader.Init());
    r.ok = reader.readXml(path, r.def, r.ctx);
    r.problems = reader.problems();
    r.out = captured;
    // Every problem must name the path it was read from, whatever the case.
    for (ReaderProblem& p : r.problems) EXPECT_EQ(p.file, path);
    return r;
}

// Returns the valid lines with the 1-based line replaced by text. For example, edited(10,
// "<J2>...") overwrites index 9, "<j2>0</j2>". A line outside 1..37 makes at() throw
// std::out_of_range.
std::vector<std::string> edited(int line, const std::string& text) {
    std::vector<std::string> lines = kValid;
    lines.at(static_cast<std::size_t>(line - 1)) = text;
    return lines;
}

// The target on one line (32), the three lines after it left empty.
std::vector<std::string> withTarget(const std::string& target) {
    std::vector<std::string> lines = edited(32, target);
    for (int k = 33; k <= 35; ++k) lines.at(static_cast<std::size_t>(k - 1)).clear();
    return lines;
}

}  // namespace

// The unedited file must read with no problems, and its log must hold only the two filename lines.
TEST(ReaderProblems, ValidFileHasNone) {
    const Read r = readLines(kValid);
    EXPECT_TRUE(r.ok);
    // gtest evaluates the streamed text only when the expectation fails, so front() is read only
    // when the list is non-empty.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().text();
    EXPECT_EQ(r.out, "   filename: t.txt\n   report  : r.txt\n");  // nothing new on a valid file
}

// Each case replaces one line of the valid file, then checks the first problem: its element,
// parent, part of its message, and its line.
TEST(ReaderProblems, EachOneLineSlipIsNamedWithItsLine) {
    struct Case {
        const char* name;
        int line;
        const char* text;
        const char* element;  // of the first problem
        const char* parent;
        const char* message;  // part of the first problem's message
    };
    // For an attribute or keyword slip, the element is the one carrying the attribute and the
    // parent is its container: allow_multistart on <initguess> gives element initguess, parent
    // ocp.
    const Case cases[] = {
        {"case of a name", 10, "<J2>1.08263e-3</J2>", "J2", "dynamics",
         "unknown element <J2> in <dynamics> (did you mean <j2>?)"},
        {"one letter missing", 11, "<radus>6378137</radus>", "radus", "dynamics", "(did you mean <radius>?)"},
        {"underscore missing", 25, "<solver><maxiter>3</maxiter></solver>", "maxiter", "solver",
         "unknown element <maxiter> in <solver> (did you mean <max_iter>?)"},
        {"attribute", 14, R"(<initguess allow_multistart="yes">)", "initguess", "ocp",
         "unknown attribute allow_multistart= on <initguess> (did you mean allow_multi_start?)"},
        {"objective", 13, R"(<ocp objective="MIN MASS">)", "ocp", "problem", R"(<ocp objective="MIN MASS">)"},
        {"propellant without duration", 13, R"(<ocp objective="MIN PROPELLANT">)", "ocp", "problem",
         "needs <duration>, the transfer time in days"},
        {"negative duration", 13, R"(<ocp objective="MIN PROPELLANT"><duration>-5</duration>)", "duration", "ocp",
         "<ocp>/<duration> must be a positive number of days"},
        {"duration of a minimum time", 13, R"(<ocp objective="MIN TIME"><duration>130</duration>)", "duration", "ocp",
         R"(add objective="MIN PROPELLANT" to <ocp>)"},
        {"element of another orbit type", 34, "<ecc>0</ecc><ey>0</ey><hx>0</hx><hy>0</hy>", "ecc", "target",
         "element <ecc> does not belong to a EQUINOCTIAL <target>"},
        {"mode keyword", 2, R"(<mode value="Optimization"/>)", "mode", "problem",
         R"(<mode value="Optimization">: the mode is Simulation or Optimisation (did you mean Optimisation?))"},
        {"another name for nrev", 22, "<theta>0.9</theta>", "theta", "initguess",
         "unknown element <theta> in <initguess> (did you mean <nrev>?)"},
        {"long name", 30, "<inclination>7</inclination><aop>178</aop><raan>0</raan><L>0</L>", "inclination", "orbit",
         "(did you mean <inc>?)"},
        {"periapsis above apoapsis", 29, "<hp>40000000</hp>", "hp", "orbit",
         "<orbit>/<hp>: the periapsis altitude 4e+07 m is above the apoapsis altitude <ha> 3.5786e+07 m"},
        {"negative sma", 33, "<sma>-42164137</sma>", "sma", "target", "must be positive, got -4.21641e+07 m"},
        {"duplicate", 6, "<mass>1500</mass><mass>1</mass>", "mass", "spacecraft",
         "duplicate element <mass> in <spacecraft>: only the first one is read"},
        {"misplaced", 10, "<mass>1500</mass>", "mass", "dynamics",
         "misplaced element <mass> in <dynamics>: it belongs in <spacecraft>"},
        {"not a number", 4, "<thrust>0.35N</thrust>", "thrust", "spacecraft", "'0.35N' is not a number"},
        {"boolean", 14, R"(<initguess allow_multi_start="1">)", "initguess", "ocp",
         "is not one of yes, no, true, false"},
        {"parabola", 32,
         R"(<target type="KEPLERIAN"><sma>42164137</sma><ecc>1.0</ecc><inc>0</inc><aop>0</aop><raan>0</raan></target>)",
         "ecc", "target", "<target>/<ecc>: the eccentricity must be in [0, 1), got 1"},
        {"longitude of a target", 34, "<ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy><L>1</L>", "L", "target",
         "element <L> in <target> is not read"},
    };
    // Each case edits a copy of kValid, so no slip carries over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readLines(c.line == 32 ? withTarget(c.text) : edited(c.line, c.text));
        // An ASSERT failure returns from the whole test body, so the remaining cases are not run.
        ASSERT_FALSE(r.problems.empty());
        const ReaderProblem& p = r.problems.front();
        EXPECT_EQ(p.element, c.element);
        EXPECT_EQ(p.parent, c.parent);
        // A substring match, so a case may give only the distinctive part of the message, such as
        // the suggestion.
        EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
        EXPECT_EQ(p.line, c.line);
        // Only a value the reader could not read at all stops a lenient reading.
        EXPECT_EQ(p.unusable, std::string(c.name) == "not a number");
        // Every problem also went through the channel as "file:line: message".
        EXPECT_NE(r.out.find(p.text() + "\n"), std::string::npos) << r.out;
    }
}

// Pushing hp above ha must still produce the reader's older log line about the orbit, next to
// exactly one new problem.
TEST(ReaderProblems, PublishedMessagesStayAndNewLinesComeInAddition) {
    const Read r = readLines(edited(29, "<hp>40000000</hp>"));
    // Matched as a substring of the captured log, character for character.
    EXPECT_NE(r.out.find("An error occured when reading orbit (1)\n"), std::string::npos);
    EXPECT_TRUE(r.ok);  // the boolean result is the reader's own: the orbit is not counted
    // Exactly one problem: the hp line. The apoapsis line itself is not reported.
    ASSERT_EQ(r.problems.size(), 1u);
}

// No guess (no <initguess>, or one without costates and transfer length) asks for a search: the
// reader says nothing about it. A guess with some values given and others missing is a slip, each
// missing value a problem.
TEST(ReaderProblems, AMissingGuessIsNoProblemAPartialOneIs) {
    // Each case clears a range of the guess's lines and lists the exact messages expected.
    struct Case {
        const char* name;
        int firstCleared;  // lines cleared, inclusive; the guess is on lines 14 to 23
        int lastCleared;
        std::vector<std::string> missing;  // the problems' messages, in order
    };
    // Shared by a case below, so both checks use the same full wording.
    const std::string nrev = "<initguess>/<nrev> is missing (the scaled transfer length theta)";
    // Lines cleared per case. 14 to 23 removes the whole element. 15 to 22 leaves only its tags.
    // 16 to 22 keeps max_attempts. 19 drops costate_hx. 22 drops nrev. 16 to 21 keeps max_attempts
    // and nrev.
    const Case cases[] = {
        {"no initguess", 14, 23, {}},
        {"an empty initguess", 15, 22, {}},
        {"only the multi-start settings", 16, 22, {}},
        {"one costate missing", 19, 19, {"<initguess>/<costate_hx> is missing"}},
        {"no transfer length", 22, 22, {nrev}},
        {"only the transfer length",
         16,
         21,
         {"<initguess>/<costate_sma> is missing", "<initguess>/<costate_ex> is missing",
          "<initguess>/<costate_ey> is missing", "<initguess>/<costate_hx> is missing",
          "<initguess>/<costate_hy> is missing", "<initguess>/<costate_mass> is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = kValid;
        for (int k = c.firstCleared; k <= c.lastCleared; ++k) lines.at(static_cast<std::size_t>(k - 1)).clear();
        const Read r = readLines(lines);
        std::vector<std::string> messages;
        for (const ReaderProblem& p : r.problems) {
            messages.push_back(p.message);
            EXPECT_EQ(p.element, "initguess");
            EXPECT_EQ(p.parent, "ocp");
            EXPECT_EQ(p.line, 14);
        }
        // Whole messages in order, so an extra, missing or reordered problem fails the case.
        EXPECT_EQ(messages, c.missing);
        if (c.missing.empty()) {
            EXPECT_EQ(r.out, "   filename: t.txt\n   report  : r.txt\n");  // as for the complete file
            // A zero duration in the context is what the search relies on when no guess was given.
            EXPECT_EQ(r.ctx.initguess_duration, 0.0);                      // no guess: the search's cue
        } else {
            // With a partial guess, the reader's older log line about <ocp> must still appear.
            EXPECT_NE(r.out.find("An error occured when reading ocp\n"), std::string::npos) << r.out;
        }
    }
}

TEST(ReaderProblems, TargetKeywordsAcceptTheEnumerationSpelling) {
    // The C_ prefix, lower case and the bare name are all accepted for the same constraint.
    EXPECT_EQ(getConstraintEnum("C_ORBIT"), C_ORBIT);
    EXPECT_EQ(getConstraintEnum("c_sma_ecc_inc_aop"), C_SMA_ECC_INC_AOP);
    EXPECT_EQ(getConstraintEnum("SMA_ECC_INC_RAAN"), C_SMA_ECC_INC_RAAN);
    // The unknown name below logs as well as throws; this sink drops that text for the scope of
    // the test.
    log::ScopedSink quiet([](const log::Message&) {});
    // Every name the message lists is accepted.
    try {
        getConstraintEnum("SMA_EX_EY_INC");
        // Reached only if the unknown name did not throw.
        FAIL();
    } catch (const LtException& e) {
        const std::string text = e.what();
        // Takes the text between the first '{' and the first '}' of the message as the list of
        // accepted names.
        const std::string list = text.substr(text.find('{') + 1, text.find('}') - text.find('{') - 1);
        std::size_t start = 0;
        while (start < list.size()) {
            // For a list "A, B": start 0 gives end 1 and name "A". Start 3 finds no ", ", and min
            // turns npos into 4, giving "B". Start 6 ends the loop.
            const std::size_t end = std::min(list.find(", ", start), list.size());
            EXPECT_NO_THROW(getConstraintEnum(list.substr(start, end - start)));
            start = end + 2;
        }
    }
}

TEST(ReaderProblems, NameSuggestions) {
    const std::vector<std::string> names = {"sma", "ecc", "inc", "radius", "max_iter", "nrev"};
    // Suggestions ignore case ("SMA" to "sma"), fill a missing letter ("radus"), and match a long
    // form to its short name ("inclination" to "inc"). A name close to nothing gives the empty
    // string.
    EXPECT_EQ(closestName("SMA", names), "sma");
    EXPECT_EQ(closestName("radus", names), "radius");
    EXPECT_EQ(closestName("inclination", names), "inc");
    EXPECT_EQ(closestName("xyz", names), "");
    // 3 edits: k to s, e to i, and one added g.
    EXPECT_EQ(nameDistance("kitten", "sitting"), 3);
}

TEST(ReaderProblems, EpochAndEclipse) {
    // Without either line: no date, no eclipse (every existing file keeps its meaning).
    const Read plain = readLines(kValid);
    EXPECT_FALSE(plain.def.hasEpoch);
    EXPECT_EQ(plain.def.eclipse, EclipseModel::None);

    // Both read: 2000-03-22T00:00:00 is J2000.0 (2000-01-01T12:00) + 80.5 days, exact in binary.
    std::vector<std::string> both = edited(2, R"(<mode value="Optimisation"/><epoch> 2000-03-22T00:00:00 </epoch>)");
    both.at(10) = R"(<radius>6378137</radius><eclipse model="cylindrical"/>)";
    const Read r = readLines(both);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().text();
    EXPECT_TRUE(r.def.hasEpoch);
    EXPECT_EQ(r.def.epoch, 80.5);
    EXPECT_EQ(r.def.eclipse, EclipseModel::Cylindrical);

    struct Case {
        const char* name;
        int line;
        const char* text;
        const char* element;
        const char* message;  // the whole message of the one problem
    };
    // Each case must give exactly one problem, with this whole message, and leave the definition
    // without a date.
    const Case cases[] = {
        {"model without epoch", 11, R"(<radius>6378137</radius><eclipse model="conical"/>)", "eclipse",
         "<dynamics>/<eclipse>: an eclipse model needs the start date: add <epoch>2000-03-22T00:00:00</epoch> under "
         "<problem>"},
        {"bad epoch", 2, R"(<mode value="Optimisation"/><epoch>2000-03-32T00:00:00</epoch>)", "epoch",
         "<epoch>: epoch must be an ISO 8601 UTC date such as 2000-03-22T00:00:00, got '2000-03-32T00:00:00'"},
        {"unknown model", 11, R"(<radius>6378137</radius><eclipse model="cylindricl"/>)", "eclipse",
         R"(<eclipse model="cylindricl">: the model is none, cylindrical or conical (did you mean cylindrical?))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read bad = readLines(edited(c.line, c.text));
        ASSERT_EQ(bad.problems.size(), 1U);
        EXPECT_EQ(bad.problems.front().element, c.element);
        EXPECT_EQ(bad.problems.front().message, c.message);
        // This holds for the bad date too: a date that fails to parse is not stored.
        EXPECT_FALSE(bad.def.hasEpoch);
    }
    // "none" needs no date.
    const Read none = readLines(edited(11, R"(<radius>6378137</radius><eclipse model="none"/>)"));
    // The "none" model alone, with no epoch, gives no problems.
    EXPECT_TRUE(none.problems.empty());
}

TEST(ReaderProblems, Perturbations) {
    // Without the section nothing acts, and the drag's figures are zero.
    const Read plain = readLines(kValid);
    EXPECT_FALSE(plain.def.moon || plain.def.sun || plain.def.drag);
    EXPECT_EQ(plain.def.spacecraft.area, 0.0);
    EXPECT_EQ(plain.def.spacecraft.cd, 0.0);

    // An epoch given as a date with no time of day is read here without a problem.
    std::vector<std::string> all = edited(2, R"(<mode value="Optimisation"/><epoch>2025-03-01</epoch>)");
    all.at(5) = R"(<mass>1500</mass><area>12.5</area><cd>2.2</cd>)";
    all.at(10) = R"(<radius>6378137</radius><perturbations><moon/><sun/><drag/></perturbations>)";
    const Read r = readLines(all);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().text();
    EXPECT_TRUE(r.def.moon && r.def.sun && r.def.drag);
    EXPECT_EQ(r.def.spacecraft.area, 12.5);
    EXPECT_EQ(r.def.spacecraft.cd, 2.2);

    // Each perturbation alone, and the faults: no epoch (named), drag without its figures.
    std::vector<std::string> moonOnly = all;
    // Keeps the epoch and the drag figures from all, so turning on the moon alone must give no
    // problem.
    moonOnly.at(10) = R"(<radius>6378137</radius><perturbations><moon/></perturbations>)";
    const Read m = readLines(moonOnly);
    EXPECT_TRUE(m.problems.empty());
    EXPECT_TRUE(m.def.moon && !m.def.sun && !m.def.drag);

    // Built from kValid, so there is no epoch. The sun alone must then give one problem on
    // <perturbations> naming <epoch>.
    const Read undated = readLines(edited(11, R"(<radius>6378137</radius><perturbations><sun/></perturbations>)"));
    ASSERT_EQ(undated.problems.size(), 1U);
    EXPECT_EQ(undated.problems.front().element, "perturbations");
    EXPECT_NE(undated.problems.front().message.find("<epoch>"), std::string::npos);

    std::vector<std::string> bare = all;
    // Drops area and cd from the copy that has drag switched on. With the epoch still present, the
    // one problem must name <area>.
    bare.at(5) = R"(<mass>1500</mass>)";
    const Read noArea = readLines(bare);
    ASSERT_EQ(noArea.problems.size(), 1U);
    EXPECT_NE(noArea.problems.front().message.find("<area>"), std::string::npos);
}

TEST(ReaderProblems, ContentInMemoryReadsAsItsFile) {
    // A copy of a problem sent to another process is read from its text: the same records, and
    // the problems named after the file it stands for.
    std::vector<std::string> lines = edited(5, "    <isp>3000</isp>");
    const Read fromFile = readLines(lines);
    std::string text;
    // Joined with "\n" exactly as readLines writes the file, so both readings see the same line
    // numbers.
    for (const std::string& line : lines) text += line + "\n";
    LtProblemDefinition def;
    LtProblemContext ctx;
    InputScriptReader reader;
    ASSERT_TRUE(reader.Init());
    {
        // The sink is scoped to this block, so the text reading's log output is dropped while
        // later calls log as usual.
        const log::ScopedSink quiet([](const log::Message&) {});
        EXPECT_EQ(reader.readXmlText(text, "copy.xml", def, ctx), fromFile.ok);
    }
    // problems() now reports the text reading. The count, and each line and message, must match
    // the file reading, with only the file name differing.
    ASSERT_EQ(reader.problems().size(), fromFile.problems.size());
    for (std::size_t k = 0; k < fromFile.problems.size(); ++k) {
        EXPECT_EQ(reader.problems()[k].file, "copy.xml");
        EXPECT_EQ(reader.problems()[k].line, fromFile.problems[k].line);
        EXPECT_EQ(reader.problems()[k].message, fromFile.problems[k].message);
    }
    // The records the reading filled must agree with the file reading's: the mass, the Keplerian
    // target and the guess.
    EXPECT_EQ(def.spacecraft.mass, fromFile.def.spacecraft.mass);
    EXPECT_EQ(def.statef.keplerian, fromFile.def.statef.keplerian);
    EXPECT_EQ(ctx.initguess, fromFile.ctx.initguess);
    // The reader reads files again afterwards.
    EXPECT_TRUE(reader.readXml(testing::TempDir() + "no-such-file.xml", def, ctx) == false);
}
