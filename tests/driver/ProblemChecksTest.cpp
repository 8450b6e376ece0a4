// Physical checks before a solve: impossible values are errors that name the value, implausible
// ones warnings, the transfer estimate is of the right size, and a guess outside the solver's box
// is described.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/ProblemChecks.h"
#include "mechanics/State.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

// Gravitational parameter in m^3/s^2; the same value goes into def.mu and into every State built
// here, so the orbits and the dynamics share one central body.
constexpr double kMu = 3.986004418e14;
// Central-body radius in metres; the error for a target given in kilometres quotes it back as
// 6378.14 km.
constexpr double kRadius = 6378137.0;
// Radius in metres of the circular, equatorial target orbit; the 'target in km' case divides the
// same number by 1000 to mimic a unit slip.
constexpr double kGeo = 42164137.0;
// Radians per degree (pi / 180), because State takes its angles in radians.
constexpr double kDeg = 0.017453292519943295;

// The bundled GTO to GEO problem: 0.35 N, Isp 1800 s, 1500 kg, 250 x 35786 km at 7 deg to GEO.
LtProblemDefinition gtoGeo() {
    LtProblemDefinition def;
    def.mu = kMu;
    def.radius = kRadius;
    def.spacecraft.mass = 1500.0;
    def.spacecraft.propulsion.Fth = 0.35;
    def.spacecraft.propulsion.g0Isp = 1800.0 * 9.80665;
    const double ha = 35786000.0, hp = 250000.0;
    // Half the sum of the two altitudes plus the radius: 0.5 * (35786000 + 250000) + 6378137 =
    // 24396137 m; with e = 35536000 / 48792274, about 0.728, the periapsis radius a (1 - e) =
    // 6628137 m is exactly 250 km above the surface.
    const double a = 0.5 * (ha + hp) + kRadius;
    def.state0 = State(a, (ha - hp) / (2.0 * a), 7.0 * kDeg, 178.0 * kDeg, 0.0, 0.0, nullptr, kMu);
    // The initial mass is set apart from the elements and kept equal to spacecraft.mass; the mass
    // tests below change both together.
    def.state0.mass = 1500.0;
    def.statef = State(kGeo, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, kMu);
    def.constraintType = C_ORBIT;
    return def;
}

// Only the output density differs between tests: a positive value is points per orbit, which the
// checks use to size the trajectory file, while -1 gives no density.
LtProblemContext withDensity(int density) {
    LtProblemContext ctx;
    ctx.outputNbOfPoints = density;
    return ctx;
}

// Keeps the findings of one severity as 'field | message' strings, so one string can be tested
// both for its leading field and for a fragment of its text.
std::vector<std::string> messages(const std::vector<ProblemFinding>& findings, ProblemFinding::Severity s) {
    std::vector<std::string> out;
    for (const ProblemFinding& f : findings)
        if (f.severity == s) out.push_back(f.field + " | " + f.message);
    return out;
}

// One line per entry, so find() searches all warnings at once and a failed expectation prints them
// all.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += s + "\n";
    return out;
}

}  // namespace

TEST(ProblemChecks, BundledProblemPassesSilently) {
    // The streamed front().message is evaluated only when the expectation fails, that is only when
    // findings is not empty.
    const auto findings = checkProblem(gtoGeo(), withDensity(20));
    EXPECT_TRUE(findings.empty()) << findings.front().message;
}

TEST(ProblemChecks, EstimateIsOfTheSolvedSize) {
    // The solved transfer: about 100 days and 143 revolutions. Edelbaum between the circles of the
    // two semi-major axes is a rough model of an elliptic start: a factor 2 is its accuracy here.
    const TransferEstimate e = estimateTransfer(gtoGeo());
    // 50 to 200 days brackets the solved 100 days by the model's factor 2.
    EXPECT_GT(e.duration / 86400.0, 50.0);
    EXPECT_LT(e.duration / 86400.0, 200.0);
    // 70 to 290 revolutions is the same factor 2 around the solved 143.
    EXPECT_GT(e.revolutions, 70.0);
    EXPECT_LT(e.revolutions, 290.0);
    // The propellant must follow from the estimate's own deltaV by the rocket equation m0 (1 -
    // exp(-dv / ve)) with ve = g0 Isp; expm1 keeps the small difference accurate, and 1e-9 kg
    // demands this exact formula rather than an approximation.
    EXPECT_NEAR(e.propellant, 1500.0 * -std::expm1(-e.deltaV / (1800.0 * 9.80665)), 1e-9);
}

TEST(ProblemChecks, ImpossibleValuesAreErrorsNamingTheValue) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because every lambda in the table captures nothing.
        void (*edit)(LtProblemDefinition&);
        const char* field;
        const char* message;
    };
    // Each case breaks one thing in the valid problem; for instance 350 N is 350 / 1500 / 0.2243,
    // about 104 % of gravity at GEO, and a dry mass of 1450 kg leaves only 50 kg of propellant.
    const Case cases[] = {
        {"target in km", [](LtProblemDefinition& d) { d.statef = State(42164.137, 0, 0, 0, 0, 0, nullptr, kMu); },
         "<target>/<sma>", "is below the central body's radius 6378.14 km; lengths are in metres"},
        {"target inside the Earth",
         [](LtProblemDefinition& d) { d.statef = State(6.0e6, 0, 0, 0, 0, 0, nullptr, kMu); }, "<target>/<sma>",
         "the periapsis radius 6000 km"},
        {"start periapsis below the surface",
         [](LtProblemDefinition& d) {
             // An sma of 2.4e7 m with e 0.9 puts the periapsis at 2.4e7 * 0.1 = 2.4e6 m, the 2400
             // km the message must quote, below the 6378 km radius.
             d.state0 = State(2.4e7, 0.9, 0, 0, 0, 0, nullptr, kMu);
             // The mass is set again on the replaced state so that the periapsis stays the only
             // fault.
             d.state0.mass = 1500;
         },
         "<orbit>/<sma>", "periapsis radius 2400 km"},
        {"hyperbolic target", [](LtProblemDefinition& d) { d.statef.keplerian[1] = 1.0; }, "<target>/<ecc>",
         "must be in [0, 1), got 1"},
        {"negative sma", [](LtProblemDefinition& d) { d.statef.keplerian[0] = -kGeo; }, "<target>/<sma>",
         "must be positive, got -4.21641e+07 m"},
        {"zero thrust", [](LtProblemDefinition& d) { d.spacecraft.propulsion.Fth = 0.0; }, "<spacecraft>/<thrust>",
         "must be positive, got 0 N"},
        {"NaN Isp", [](LtProblemDefinition& d) { d.spacecraft.propulsion.g0Isp = std::nan(""); }, "<spacecraft>/<Isp>",
         "must be positive, got nan s"},
        {"infinite mass", [](LtProblemDefinition& d) { d.spacecraft.mass = INFINITY; }, "<spacecraft>/<mass>",
         "must be positive, got inf kg"},
        {"no mu", [](LtProblemDefinition& d) { d.mu = 0.0; }, "<dynamics>/<mu>", "must be positive"},
        {"no radius", [](LtProblemDefinition& d) { d.radius = -1.0; }, "<dynamics>/<radius>", "must be positive"},
        {"thrust beyond averaging", [](LtProblemDefinition& d) { d.spacecraft.propulsion.Fth = 350.0; },
         "<spacecraft>/<thrust>", "over the 10 % for which orbit averaging holds"},
        {"not enough propellant", [](LtProblemDefinition& d) { d.spacecraft.dryMass = 1450.0; }, "<spacecraft>/<mass>",
         "more than the 50 kg the spacecraft carries above its dry mass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LtProblemDefinition def = gtoGeo();
        c.edit(def);
        // Only errors are examined; warnings raised by the same edit are ignored.
        const auto errors = messages(checkProblem(def, withDensity(20)), ProblemFinding::Severity::Error);
        ASSERT_FALSE(errors.empty());
        // The message itself begins with the field name, so the formatted string reads 'field |
        // field...'.
        const std::string expected = std::string(c.field) + " | " + c.field;
        // rfind(expected, 0) == 0 is a starts-with test: the first error must concern this very
        // field.
        EXPECT_EQ(errors.front().rfind(expected, 0), 0u) << errors.front();
        EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
    }
}

TEST(ProblemChecks, MassInGramsIsRefusedByItsTrajectoryAndWarned) {
    LtProblemDefinition def = gtoGeo();
    // 1.5e6 kg is the bundled 1500 kg read as grams; both masses change so they stay equal.
    def.spacecraft.mass = def.state0.mass = 1.5e6;
    const auto findings = checkProblem(def, withDensity(20));
    const auto errors = messages(findings, ProblemFinding::Severity::Error);
    const auto warnings = messages(findings, ProblemFinding::Severity::Warning);
    // At 20 points per orbit the implied trajectory file is the single error, and its message
    // offers --force as the way past it.
    ASSERT_EQ(errors.size(), 1u) << joined(errors);
    EXPECT_NE(errors[0].find("<output>/<density>: 20 points per orbit"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("(or use --force)"), std::string::npos) << errors[0];
    const std::string all = joined(warnings);
    EXPECT_NE(all.find("1.5e+06 kg is over 100 t"), std::string::npos) << all;
    EXPECT_NE(all.find("years"), std::string::npos) << all;
    EXPECT_NE(all.find("revolutions"), std::string::npos) << all;

    // Forced, the trajectory is a warning; the solve may go on.
    EXPECT_TRUE(
        messages(checkProblem(def, withDensity(20), {true, true, true}), ProblemFinding::Severity::Error).empty());
    // Without a density there is one row per step: nothing to refuse.
    EXPECT_TRUE(messages(checkProblem(def, withDensity(-1)), ProblemFinding::Severity::Error).empty());
}

TEST(ProblemChecks, ThrustRatioBandWarnsFromOnePercentAndRefusesAboveTen) {
    // The thrust-to-gravity ratio at GEO (the highest apoapsis) of the GTO problem is F / 1500 kg /
    // 0.2243 m/s^2: 0.35 N is 0.1 %, 6 N 1.8 %, 40 N 11.9 %.
    struct Case {
        double thrust;
        bool warned;
        bool refused;
    };
    // With no density only the thrust ratio matters: 0.35 N at 0.1 % passes, 6 N at 1.8 % is
    // warned, and 40 N at 11.9 % is refused without also being warned.
    for (const Case& c : {Case{0.35, false, false}, Case{6.0, true, false}, Case{40.0, false, true}}) {
        SCOPED_TRACE(c.thrust);
        LtProblemDefinition def = gtoGeo();
        def.spacecraft.propulsion.Fth = c.thrust;
        // A density of -1 keeps the trajectory-size check out of the findings.
        const auto findings = checkProblem(def, withDensity(-1));
        const std::string warnings = joined(messages(findings, ProblemFinding::Severity::Warning));
        const std::string errors = joined(messages(findings, ProblemFinding::Severity::Error));
        EXPECT_EQ(warnings.find("'lowthrust verify' flies it unaveraged") != std::string::npos, c.warned) << warnings;
        EXPECT_EQ(errors.find("over the 10 % for which orbit averaging holds") != std::string::npos, c.refused)
            << errors;
    }
    // The warning gives the expected size of the averaging error: the ratio itself.
    LtProblemDefinition def = gtoGeo();
    // 6 / 1500 / 0.2243 = 0.0178, so the text quotes 1.78 % and, rounded, an averaging error of
    // about 1.8 %; 42164.1 km is the target radius in kilometres.
    def.spacecraft.propulsion.Fth = 6.0;
    const std::string warnings =
        joined(messages(checkProblem(def, withDensity(-1)), ProblemFinding::Severity::Warning));
    EXPECT_NE(warnings.find("is 1.78 % of the gravity at 42164.1 km: the averaged transfer may miss the flown one by "
                            "about 1.8 %"),
              std::string::npos)
        << warnings;
}

TEST(ProblemChecks, AbsurdMassIsRefusedEvenWhenForcedAndWithoutATrajectory) {
    LtProblemDefinition def = gtoGeo();
    // 1e30 kg makes the transfer so long that neither forcing nor dropping the density helps:
    // exactly one error is expected both at 20 points per orbit and with no density, with all
    // three flags of the third argument set.
    def.spacecraft.mass = def.state0.mass = 1e30;
    for (int density : {20, -1}) {
        SCOPED_TRACE(density);
        const auto errors =
            messages(checkProblem(def, withDensity(density), {true, true, true}), ProblemFinding::Severity::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("too long to integrate even at one point per orbit"), std::string::npos) << errors[0];
    }
}

TEST(ProblemChecks, GuessClampingIsDescribedOnlyOutsideTheBox) {
    const LtProblemDefinition def = gtoGeo();
    LtProblemContext ctx;
    // Every value lies inside the solver's box, so nothing is moved and the description is the
    // empty string.
    ctx.initguess = {0.7, 0.7, 0.0, -0.3, 0.0, -0.7, 0.9};
    ctx.initguess_duration = 0.9;
    EXPECT_EQ(describeGuessClamping(def, ctx), "");
    // Entry 0 goes above its bound 1 and entry 5 below -1; the message names them costate_sma and
    // costate_mass, and the duration nrev.
    ctx.initguess[0] = 5.0;
    ctx.initguess[5] = -1.6;
    ctx.initguess_duration = 1e6;  // far beyond burning the whole mass
    // Only the prefix up to 'nrev 1e+06 -> ' is compared; the clamped duration after the arrow is
    // left unchecked.
    const std::string moved = describeGuessClamping(def, ctx);
    EXPECT_EQ(moved.rfind("the initial guess is outside the solver's box and was moved: costate_sma 5 -> 1, "
                          "costate_mass -1.6 -> -1, nrev 1e+06 -> ",
                          0),
              0u)
        << moved;
}
