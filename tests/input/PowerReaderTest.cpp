// <power> and <thruster> under <spacecraft>: the power model and the thruster read, the reference
// thruster put where <thrust> and <Isp> would be, and every setting that cannot be used named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "input/UtilsInputScript.h"

using namespace lowthrust;

namespace {

// Result of one read: ok is what readXmlText returned, problems holds the reader's messages in
// order, and def and ctx are the structures the reader filled.
struct Read {
    bool ok = false;
    // Only the message text is kept, so the tests match a fragment of it by substring rather than
    // by kind or position.
    std::vector<std::string> problems;
    LtProblemDefinition def;
    LtProblemContext ctx;
};

// A GTO-1 file with the spacecraft given by `spacecraft` (the elements inside <spacecraft>) and the
// epoch line `epoch` ("" for none).
Read readSpacecraft(const std::string& spacecraft, const std::string& epoch = "<epoch>2000-01-03T00:00:00</epoch>",
                    const std::string& dynamicsExtra = "", const std::string& objective = "MIN TIME") {
    // The file is built by concatenation, so an empty epoch leaves out the epoch element entirely,
    // and dynamicsExtra is placed after the radius inside <dynamics>. Any objective other than
    // "MIN TIME" also gets <duration>150</duration> after the opening ocp tag; for example "MIN
    // PROPELLANT" gives objective="MIN PROPELLANT"> followed by that duration.
    const std::string text = "<problem>" + epoch + R"(<mode value="Optimisation"/><spacecraft name="GTO-1">)" +
                             "<mass>1200</mass>" + spacecraft +
                             "</spacecraft><dynamics><mu>3.986004418e14</mu><j2>0</j2><radius>6378137</radius>" +
                             dynamicsExtra + R"(</dynamics><ocp objective=")" + objective + R"(">)" +
                             (objective == "MIN TIME" ? "" : "<duration>150</duration>") +
                             R"(<initguess><costate_sma>1</costate_sma><costate_ex>1</costate_ex>)"
                             R"(<costate_ey>0</costate_ey><costate_hx>-0.3</costate_hx><costate_hy>0</costate_hy>)"
                             R"(<costate_mass>-0.5</costate_mass><nrev>1</nrev></initguess>)"
                             R"(<terminal_constraint type="ORBIT"/></ocp>)"
                             R"(<orbit type="KEPLERIAN"><sma>24366000</sma><ecc>0.7306</ecc><inc>28.5</inc>)"
                             R"(<aop>0</aop><raan>0</raan><L>0</L></orbit>)"
                             R"(<target type="EQUINOCTIAL"><sma>42164137</sma><ex>0</ex><ey>0</ey><hx>0</hx>)"
                             R"(<hy>0</hy></target></problem>)";
    Read r;
    // While the reader runs, log messages go to a handler that ignores them, so gtest output shows
    // only the expectations that fail.
    log::ScopedSink quiet([](const log::Message&) {});
    InputScriptReader reader;
    // The result of Init is checked with EXPECT, not ASSERT, so a failed Init is reported and
    // reading still goes ahead.
    EXPECT_TRUE(reader.Init());
    r.ok = reader.readXmlText(text, "power.xml", r.def, r.ctx);
    // The problems are copied before Close is called, so the Read holds its own copy of every
    // message.
    for (const ReaderProblem& p : reader.problems()) r.problems.push_back(p.message);
    reader.Close();
    return r;
}

// Each line is followed by a newline, so an empty list gives "". The result serves both as a
// failure diagnostic and as the text searched with find.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// A 5 kW array with no degradation, bus load or margin and the inverse-square law. The
// expectations below take the full 5000 W as the power at the 2000-01-03 epoch.
const char* kPower =
    "<power><array>5.0</array><degradation>0</degradation>"
    "<distance_law>inverse-square</distance_law><bus>0</bus><margin>0</margin></power>";

}  // namespace

// Worked number: 2 × 0.55 × 5000 W / (9.80665 × 1800 s) = 5500 / 17651.97 ≈ 0.31158 N. This is the
// same thrust that the file without power gives directly at the end of this file.
TEST(PowerReader, SimpleFormGivesTheReferenceThrustAndIsp) {
    const Read r = readSpacecraft(std::string(kPower) + R"(<thruster efficiency="0.55" Isp="1800"/>)");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    const SpacecraftData& s = r.def.spacecraft;
    // ASSERT stops the test here, so the power and thruster fields are not read from an unpowered
    // spacecraft.
    ASSERT_TRUE(s.powered);
    EXPECT_EQ(s.power.arrayKw, 5.0);
    EXPECT_EQ(s.power.law, DistanceLaw::InverseSquare);
    EXPECT_TRUE(s.thruster.simple);
    // 2 eta P / (g0 Isp), and the exhaust velocity of 1800 s (one rounding each).
    EXPECT_DOUBLE_EQ(s.propulsion.Fth, 2.0 * 0.55 * 5000.0 / (constants::kStandardGravity * 1800.0));
    EXPECT_DOUBLE_EQ(s.propulsion.g0Isp, 1800.0 * constants::kStandardGravity);
}

TEST(PowerReader, PresetsAndCurves) {
    const Read preset = readSpacecraft(std::string(kPower) + R"(<thruster model="NEXT-high-Isp" count="2"/>)");
    EXPECT_TRUE(preset.ok);
    EXPECT_TRUE(preset.problems.empty()) << joined(preset.problems);
    EXPECT_EQ(preset.def.spacecraft.thruster.model, "NEXT-high-Isp");
    EXPECT_EQ(preset.def.spacecraft.thruster.count, 2);
    // Two NEXT share 5 kW: 2.5 kW each.
    ThrottleCurve next;
    ASSERT_TRUE(presetCurve("NEXT-high-Isp", next));
    // The total thrust is twice the preset curve's thrust at 2.5 kW, which checks that the array
    // power is split evenly across count thrusters before the curve is evaluated.
    EXPECT_DOUBLE_EQ(preset.def.spacecraft.propulsion.Fth, 2.0 * operatingPoint(next, 2.5, 1).thrustN);

    const Read curve = readSpacecraft(std::string(kPower) +
                                      "<thruster><pmin>0.5</pmin><pmax>6</pmax><thrust_poly>0 50</thrust_poly>"
                                      "<flow_poly>2 0.5</flow_poly></thruster>");
    EXPECT_TRUE(curve.ok);
    EXPECT_TRUE(curve.problems.empty()) << joined(curve.problems);
    EXPECT_DOUBLE_EQ(curve.def.spacecraft.propulsion.Fth, 0.25);  // 50 mN/kW at 5 kW
    // The flow polynomial gives 2 + 0.5 × 5 = 4.5, taken as 4.5e-6 kg/s. The exhaust velocity is
    // thrust over flow: 0.25 / 4.5e-6 ≈ 55556 m/s.
    EXPECT_DOUBLE_EQ(curve.def.spacecraft.propulsion.g0Isp, 0.25 / 4.5e-6);

    // The solar-cell law takes five coefficients in <c>. Only the absence of problems and the
    // fifth coefficient are checked, not ok or the thrust.
    const Read cell = readSpacecraft(
        "<power><array>5</array><distance_law>solar-cell</distance_law><c>1.3 -0.1 -0.1 0.1 -0.01</c></power>"
        R"(<thruster efficiency="0.5" Isp="2000"/>)");
    EXPECT_TRUE(cell.problems.empty()) << joined(cell.problems);
    // The index 4 confirms that all five coefficients are stored, in the order they are written.
    EXPECT_EQ(cell.def.spacecraft.power.cell[4], -0.01);
}

TEST(PowerReader, SettingsThatCannotBeUsedAreNamed) {
    const std::string simple = R"(<thruster efficiency="0.55" Isp="1800"/>)";
    // In each case the message must appear among the problems. When counted is true the read must
    // also fail. The defaulted epoch and dynamics let most rows give only four fields, while "no
    // epoch" passes "" to drop the element.
    const struct {
        const char* name;
        std::string spacecraft;
        std::string message;  // part of a problem
        bool counted;         // the reader's result is false
        std::string epoch = "<epoch>2000-01-03T00:00:00</epoch>";
        std::string dynamics = "";
    } cases[] = {
        {"power and thrust", std::string(kPower) + simple + "<thrust>0.3</thrust>",
         "<spacecraft>/<thrust> and <power> both give the thrust", true},
        {"power without thruster", kPower, "<spacecraft>/<thruster> is missing", true},
        {"thruster without power", "<thrust>0.3</thrust><Isp>1800</Isp>" + simple,
         "<spacecraft>/<thruster> needs <power>", false},
        {"negative array", "<power><array>-5</array></power>" + simple, "<power>/<array> must be non-negative", true},
        {"margin of one", "<power><array>5</array><margin>1</margin></power>" + simple, "<power>/<margin>", true},
        {"unknown law", "<power><array>5</array><distance_law>cube</distance_law></power>" + simple,
         "<power>/<distance_law>: 'cube' is not one of", false},
        {"unknown preset", std::string(kPower) + R"(<thruster model="NEXT"/>)",
         "no such thruster; the models are NSTAR, XIPS-25, BPT-4000-high-Isp", true},
        {"Pmin above Pmax",
         std::string(kPower) +
             "<thruster><pmin>6</pmin><pmax>5</pmax><thrust_poly>0 50</thrust_poly><flow_poly>2</flow_poly></thruster>",
         "<thruster>/<pmin>: Pmin (6 kW) must be below Pmax (5 kW)", true},
        {"curve not positive",
         std::string(kPower) +
             "<thruster><pmin>0.1</pmin><pmax>6</pmax><thrust_poly>-10 50</thrust_poly><flow_poly>2</flow_poly>"
             "</thruster>",
         "<thruster>/<thrust_poly>: the thrust must be positive on [Pmin, Pmax]", true},
        {"below Pmin at the epoch", "<power><array>0.5</array></power>" + std::string(R"(<thruster model="NSTAR"/>)"),
         "does not run a thruster", true},
        {"no epoch", std::string(kPower) + simple, "<epoch> is missing", false, ""},
        {"the cones with a curve", std::string(kPower) + R"(<thruster model="NSTAR"/>)",
         "a power model is combined with the cylindrical shadow only: <eclipse model=\"conical\">", false,
         "<epoch>2000-01-03T00:00:00</epoch>", R"(<eclipse model="conical"/>)"},
        {"the cones after a bus", "<power><array>5</array><bus>0.2</bus></power>" + simple,
         "needs a thrust in proportion to the power", false, "<epoch>2000-01-03T00:00:00</epoch>",
         R"(<eclipse model="conical"/>)"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels every failure in this iteration with the case name, because all
        // cases share the same expectations.
        SCOPED_TRACE(c.name);
        const Read r = readSpacecraft(c.spacecraft, c.epoch, c.dynamics);
        EXPECT_NE(joined(r.problems).find(c.message), std::string::npos) << joined(r.problems);
        // When counted is false, ok is not checked either way, so those messages may come with a
        // read that succeeds.
        if (c.counted) {
            EXPECT_FALSE(r.ok);
        }
    }
    // What is combined: the cylinder with any thruster and bus, the cones with a thrust in
    // proportion to the power.
    const struct {
        const char* name;
        std::string spacecraft, dynamics;
    } combined[] = {
        {"the cylinder, a curve and a bus", R"(<power><array>5</array><bus>0.2</bus></power><thruster model="NSTAR"/>)",
         R"(<eclipse model="cylindrical"/>)"},
        {"the cones, the simple form and a margin", "<power><array>5</array><margin>0.05</margin></power>" + simple,
         R"(<eclipse model="conical"/>)"},
    };
    // Each combination has to read cleanly: ok must be true and there must be no problems at all,
    // not merely no matching message.
    for (const auto& c : combined) {
        SCOPED_TRACE(c.name);
        const Read r = readSpacecraft(c.spacecraft, "<epoch>2000-01-03T00:00:00</epoch>", c.dynamics);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    }
    // The minimum propellant: the throttle takes a fraction of the power of a thrust in proportion
    // to it (with the cylinder too); a throttle curve's interior optimum is not solved.
    const std::string epoch = "<epoch>2000-01-03T00:00:00</epoch>";
    // The simple form with MIN PROPELLANT is read twice, once without an eclipse element and once
    // with the cylindrical shadow, and both reads must report no problems.
    for (const std::string& dynamics : {std::string(), std::string(R"(<eclipse model="cylindrical"/>)")}) {
        const Read r = readSpacecraft(std::string(kPower) + simple, epoch, dynamics, "MIN PROPELLANT");
        EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    }
    // The same objective with the NSTAR preset curve must be named. Only the message is checked
    // here, not ok.
    const Read curve =
        readSpacecraft(std::string(kPower) + R"(<thruster model="NSTAR"/>)", epoch, "", "MIN PROPELLANT");
    EXPECT_NE(joined(curve.problems)
                  .find("a power model is combined with the minimum-propellant objective only for a "
                        "<thruster> given by efficiency and Isp: a throttle curve"),
              std::string::npos)
        << joined(curve.problems);
}

TEST(PowerReader, FilesWithoutPowerAreReadAsBefore) {
    // The empty epoch leaves the element out, and a file with only <thrust> and <Isp> still reads
    // with no problems, unlike the "no epoch" case that has a <power> element.
    const Read r = readSpacecraft("<thrust>0.31158</thrust><Isp>1800</Isp>", "");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    EXPECT_FALSE(r.def.spacecraft.powered);
    EXPECT_EQ(r.def.spacecraft.propulsion.Fth, 0.31158);
    // Exact equality is expected: Fth is the written value, and g0Isp is 1800 times the literal
    // 9.80665, one multiplication.
    EXPECT_EQ(r.def.spacecraft.propulsion.g0Isp, 1800.0 * 9.80665);
}
