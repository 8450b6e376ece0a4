/*
 * Checks the problem records as plain values: the defaults of the definition, context and
 * solution, and a spacecraft built from a name, thruster and mass. It also covers the
 * initial-guess setters and how they keep initguess_duration beside initguess, the start vector
 * getInitialConditions builds from a definition and a context, and copy independence. Finally it
 * checks recordFault's choice of the first unusable value. Each test builds its own records, so no
 * state passes between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

// Compares the seven unknowns exactly and puts the failing index in the message; entries past the
// seventh are not looked at.
void expectArray(const UnknownVector& actual, const UnknownVector& expected) {
    for (int k = 0; k < 7; ++k) EXPECT_EQ(actual[k], expected[k]) << "index " << k;
}

}  // namespace

TEST(LtProblemRecords, Defaults) {
    const LtProblemDefinition def;
    EXPECT_EQ(def.objtype, MIN_TIME);
    EXPECT_EQ(def.constraintType, C_ENERGY);
    EXPECT_EQ(def.dynamicalFormulation, 0);
    EXPECT_EQ(def.spacecraft.name, "");
    EXPECT_EQ(def.spacecraft.dryMass, 1.0);
    EXPECT_EQ(def.spacecraft.mass, 1.0);
    EXPECT_EQ(def.spacecraft.propulsion.thrusterType, 31);
    EXPECT_EQ(def.mu + def.cj2 + def.radius, 0.0);
    EXPECT_EQ(def.state0.type, 0);

    const LtProblemContext ctx;
    EXPECT_FALSE(ctx.simulationMode || ctx.optimisationMode || ctx.initGuessMultiStart);
    EXPECT_EQ(ctx.initGuessMultiStartMaxAttempts, 0);
    expectArray(ctx.initguess, {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ctx.initguess_duration, 0.0);
    EXPECT_EQ(ctx.rTol, 1e-8);
    EXPECT_EQ(ctx.maxIter, 100);
    EXPECT_EQ(ctx.verbose, 0);
    EXPECT_EQ(ctx.outputFilename, "");
    EXPECT_EQ(ctx.outputFormat, D_EQUINOCTIAL);
    EXPECT_TRUE(ctx.outputCostates);
    EXPECT_EQ(ctx.outputNbOfPoints, 100);
    EXPECT_EQ(ctx.reportFilename, "");

    const LtProblemSolution sol;
    EXPECT_EQ(sol.consumedMass + sol.dvcost + sol.transferDuration + sol.nbRevolutions + sol.solutionLongitude, 0.0);
    for (double v : sol.finalState) EXPECT_EQ(v, 0.0);
    expectArray(sol.getSolutionVector(), {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sol.res, 0);
    const ProblemScaling& s = sol.scaling;
    for (double unit : {s.lengthUnit, s.muUnit, s.massUnit, s.thrustRatio, s.velocityUnit, s.timeUnit})
        EXPECT_EQ(unit, 1.0);
}

TEST(LtProblemRecords, SpacecraftFromNameThrusterAndMass) {
    const SpacecraftData sc("probe", ThrusterData(0.5, 30000), 1000);
    EXPECT_EQ(sc.name, "probe");
    // The constructor is given no dry mass; the expected 150 kg is 0.15 of the 1000 kg mass passed
    // in.
    EXPECT_EQ(sc.dryMass, 150.0);
    EXPECT_EQ(sc.mass, 1000.0);
    EXPECT_EQ(sc.propulsion.thrusterType, 31);
    EXPECT_EQ(sc.propulsion.Fth, 0.5);
    EXPECT_EQ(sc.propulsion.g0Isp, 30000.0);
    EXPECT_EQ(sc.propulsion.eff, 1.0);
    EXPECT_EQ(sc.propulsion.maxSEPFth, 0.0);
    EXPECT_EQ(sc.propulsion.rscale, 1.0);
}

TEST(LtProblemRecords, InitialGuessSetters) {
    LtProblemContext ctx;
    // By value the sixth argument is theta and the seventh lambda_m.
    ctx.setInitialGuessByValue(1, 2, 3, 4, 5, 6, 7);
    // The stored order differs from the argument order: lambda_m (7) goes to index 5 and theta (6)
    // to index 6, and the duration copies theta, giving 6.
    expectArray(ctx.initguess, {1, 2, 3, 4, 5, 7, 6});
    EXPECT_EQ(ctx.initguess_duration, 6.0);

    // The array form stores the seven values in their given order and copies element 6 into the
    // duration, here 7.
    ctx.setInitialGuess(UnknownVector{1, 2, 3, 4, 5, 6, 7});
    expectArray(ctx.getInitguess(), {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(ctx.initguess_duration, 7.0);

    const double raw[7] = {-1, -2, -3, -4, -5, -6, -7};
    // The raw-pointer overload reads seven values the same way; the duration follows element 6 to
    // -7.
    ctx.setInitialGuess(raw);
    expectArray(ctx.getInitguess(), {-1, -2, -3, -4, -5, -6, -7});
    EXPECT_EQ(ctx.initguess_duration, -7.0);

    // Writing the duration alone changes theta but not initguess[6].
    ctx.initguess_duration = 8.0;
    EXPECT_EQ(ctx.getInitguess()[6], -7.0);
}

TEST(LtProblemRecords, StartVectorTakesThetaFromTheDuration) {
    LtProblemDefinition def;
    const double equinoctial[6] = {2, 0.01, 0, 0.1, 0, 1.2};
    def.state0 = State(equinoctial, 3, 1.0);
    LtProblemContext ctx;
    ctx.setInitialGuess(UnknownVector{1, 2, 3, 4, 5, 6, 7});
    // Setting the duration apart from the guess leaves initguess[6] at 7 while theta becomes 8.
    ctx.initguess_duration = 8;

    double out[kStartVectorSize];
    // Filling with -99 first shows that every slot is written, since no expected value is -99.
    std::fill(out, out + kStartVectorSize, -99.0);
    getInitialConditions(out, def, ctx);
    // Traced: slots 0 to 4 are a, ex, ey, hx, hy as given, slot 5 is 0 rather than the state's
    // 1.2, and slot 6 is the mass 3. Slots 7 to 11 are guess 1 to 5, slot 13 is guess[5] = 6, and
    // slot 14 is theta from the duration, 8, not initguess[6] = 7. Slots 12, 15 and 16 hold 0, 0
    // and -1.
    const double expected[kStartVectorSize] = {2, 0.01, 0, 0.1, 0, 0, 3, 1, 2, 3, 4, 5, 0, 6, 8, 0, -1};
    for (int k = 0; k < kStartVectorSize; ++k) EXPECT_EQ(out[k], expected[k]) << "index " << k;
}

TEST(LtProblemRecords, RecordsAreIndependentValues) {
    LtProblemDefinition a;
    a.spacecraft.name = "first";
    a.state0.mass = 5;
    // Copy construction duplicates the string and the state, so edits to b leave a unchanged.
    LtProblemDefinition b = a;
    b.spacecraft.name = "second";
    b.state0.mass = 6;
    EXPECT_EQ(a.spacecraft.name, "first");
    EXPECT_EQ(a.state0.mass, 5.0);
    LtProblemContext c;
    c.setInitialGuessByValue(1, 1, 1, 1, 1, 1, 1);
    LtProblemContext d;
    // Assignment likewise copies the guess array instead of sharing it.
    d = c;
    d.initguess[0] = 2;
    EXPECT_EQ(c.initguess[0], 1.0);
}

// The front doors' check after the reader: the first value no transfer can be computed from,
// named by its element, in the order the table gives; nothing for a usable problem.
TEST(LtProblemRecords, RecordFaultNamesTheFirstUnusableValue) {
    LtProblemDefinition usable;
    usable.mu = 3.986004418e14;
    usable.spacecraft = SpacecraftData("probe", ThrusterData(0.35, 2000 * 9.80665), 1500);
    usable.state0 = State(24505.9e3, 0.725, 0.12217, 0.0, 0.0, 0.0, nullptr, usable.mu);
    usable.statef = State(42164.137e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, usable.mu);
    // The empty string stands for no fault.
    EXPECT_EQ(recordFault(usable, true), "");
    const struct {
        void (*spoil)(LtProblemDefinition&);
        bool needTarget;
        const char* fault;  // "" for none
    } cases[] = {
        {[](LtProblemDefinition& d) { d.mu = 0.0; }, true,
         "the gravitational parameter <dynamics>/<mu> must be positive, got 0"},
        {[](LtProblemDefinition& d) { d.spacecraft.propulsion.Fth = -0.35; }, true,
         "the thrust <spacecraft>/<thrust> must be positive, got -0.35 N"},
        {[](LtProblemDefinition& d) { d.spacecraft.propulsion.g0Isp = 0.0; }, true,
         "the specific impulse <spacecraft>/<Isp> must be positive, got 0 s"},
        {[](LtProblemDefinition& d) { d.spacecraft.mass = std::nan(""); }, true,
         "the mass <spacecraft>/<mass> must be positive, got nan kg"},
        {[](LtProblemDefinition& d) { d.state0 = State(); }, true,
         "the initial orbit <orbit> is missing or invalid (see the reader's messages)"},
        {[](LtProblemDefinition& d) { d.eclipse = EclipseModel::Cylindrical; }, true,
         "<dynamics>/<eclipse>: an eclipse model needs the start date: add <epoch>2000-03-22T00:00:00</epoch> under "
         "<problem>"},
        {[](LtProblemDefinition& d) { d.statef = State(); }, true,
         "the target orbit <target> is missing or invalid (see the reader's messages)"},
        {[](LtProblemDefinition& d) { d.statef = State(); }, false, ""},  // a propagation needs no target
        {[](LtProblemDefinition& d) {                                     // the first of two faults
             // Mass is spoiled first here, yet the expected message names mu, so the report
             // follows the order of the checks, not the order of the edits.
             d.spacecraft.mass = 0.0;
             d.mu = -1.0;
         },
         true, "the gravitational parameter <dynamics>/<mu> must be positive, got -1"},
    };
    // Each case starts from a fresh copy of the usable problem, so only its own spoil is present.
    for (const auto& c : cases) {
        LtProblemDefinition def = usable;
        c.spoil(def);
        EXPECT_EQ(recordFault(def, c.needTarget), c.fault);
    }
}
