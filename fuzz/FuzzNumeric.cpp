// Fuzz target of the numeric entry points: the input bytes decoded as a problem (central body,
// spacecraft, start orbit, target kind and orbit, costates and transfer length; each value either
// in a plausible range or any double, non-finite ones included), then one residual evaluation of
// the averaged shooting problem set up as a solve sets it up, and one short propagation of the
// guess with its trajectory. Every outcome must be a return code or an exception of the library's
// Error family; the work per input is bounded by the integrator's step limit and the trajectory's
// point limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "FuzzDecode.h"
#include "core/Error.h"
#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ShootingSetup.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "mechanics/State.h"
#include "problem/ProblemUnits.h"
#include "propagation/StateNumericalPropagator.h"
#include "propagation/TrajectoryFile.h"
#include "records/LtProblemRecords.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/TerminalConstraintBase.h"

namespace {

using namespace lowthrust;

constexpr unsigned kMaxSteps = 2000;  // integration steps of one propagation
constexpr double kMaxPoints = 1e5;    // trajectory points of one propagation
// LOWTHRUST_FUZZ_SHOW set: the decoded problem is printed on standard error (to turn a finding
// into a test).
const bool show = std::getenv("LOWTHRUST_FUZZ_SHOW") != nullptr;

// A value in [lo, hi], or any double (the special ones often).
double decode(FuzzedDataProvider& in, double lo, double hi) {
    static constexpr double kSpecial[] = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min(),
                                          std::numeric_limits<double>::epsilon()};
    return fuzz::decodeDouble(in, lo, hi, kSpecial);
}

// An orbit: Keplerian (a, e, i, aop, raan, M) or equinoctial (a, ex, ey, hx, hy, L).
State decodeOrbit(FuzzedDataProvider& in, double mass, double mu) {
    const bool keplerian = in.ConsumeBool();
    double v[6];
    v[0] = decode(in, 6.5e6, 5e7);
    if (keplerian) {
        v[1] = decode(in, 0.0, 0.9);
        for (int k = 2; k < 6; ++k) v[k] = decode(in, -7.0, 7.0);
        State s(v[0], v[1], v[2], v[3], v[4], v[5], nullptr, mu);
        s.mass = mass;
        return s;
    }
    for (int k = 1; k < 5; ++k) v[k] = decode(in, -0.9, 0.9);
    v[5] = decode(in, -7.0, 7.0);
    return State(v, mass, mu);
}

void run(FuzzedDataProvider& in) {
    LtProblemDefinition def;
    LtProblemContext ctx;
    def.mu = decode(in, 1e13, 1e15);
    def.cj2 = decode(in, 0.0, 2e-3);
    def.radius = decode(in, 1e6, 7e6);
    def.spacecraft.mass = decode(in, 10.0, 5000.0);
    def.spacecraft.dryMass = decode(in, 0.0, 4000.0);
    def.spacecraft.propulsion.Fth = decode(in, 1e-3, 5.0);
    def.spacecraft.propulsion.g0Isp = decode(in, 1e3, 5e4);
    def.spacecraft.propulsion.thrusterType = 31;
    def.constraintType = static_cast<TerminalConstraintType>(in.ConsumeIntegralInRange<int>(0, 4));
    def.state0 = decodeOrbit(in, def.spacecraft.mass, def.mu);
    def.statef = decodeOrbit(in, 0.0, def.mu);
    double guess[7];
    for (int k = 0; k < 6; ++k) guess[k] = decode(in, -1.0, 1.0);
    guess[6] = decode(in, 0.0, 2000.0);
    ctx.setInitialGuess(guess);
    ctx.outputNbOfPoints = in.ConsumeIntegralInRange<int>(-1, 20);
    const ThrusterData& propulsion = def.spacecraft.propulsion;

    if (show) {
        std::fprintf(stderr, "mu %.17g j2 %.17g radius %.17g mass %.17g dry %.17g thrust %.17g g0Isp %.17g\n", def.mu,
                     def.cj2, def.radius, def.spacecraft.mass, def.spacecraft.dryMass, propulsion.Fth,
                     propulsion.g0Isp);
        std::fprintf(stderr, "constraint %d density %d\n", static_cast<int>(def.constraintType), ctx.outputNbOfPoints);
        for (const State* s : {&def.state0, &def.statef})
            std::fprintf(stderr, "equinoctial %.17g %.17g %.17g %.17g %.17g %.17g\n", s->equinoctial[0],
                         s->equinoctial[1], s->equinoctial[2], s->equinoctial[3], s->equinoctial[4], s->equinoctial[5]);
        std::fprintf(stderr, "guess %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", guess[0], guess[1], guess[2],
                     guess[3], guess[4], guess[5], guess[6]);
    }

    // The entry checks of a solve (processSolving refuses these with LtException).
    if (!(def.mu > 0.0) || !(propulsion.Fth > 0.0) || !(propulsion.g0Isp > 0.0) || !(def.statef.keplerian[0] > 0.0))
        return;

    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, propulsion);
    std::unique_ptr<TerminalConstraintBase> constraint = makeTerminalConstraint(def.constraintType);
    AveragedProblemNlp nlp(dynamics.get(), constraint.get());
    nlp.getPropagator()->SetNMax(kMaxSteps);
    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);
    nlp.setInitialState(y);
    nlp.setFinalState(def.statef);
    double lower[7], upper[7];
    computeBounds(def, lower, upper);
    nlp.setBounds(lower, upper);
    if (def.spacecraft.dryMass > 0.0) nlp.setDryMass(def.spacecraft.dryMass);

    // The scaling and the clamping of the unknowns, as AveragedProblemNlp::Solve does them.
    dynamics->setScaling(nlp.finalSma, nlp.finalSma, nlp.initialMass);
    ProblemScaling scaling;
    dynamics->getScalingCoefficients(scaling);
    constraint->setScaling(scaling.lengthUnit);
    nlp.initialSmaScaled = nlp.initialSma / scaling.lengthUnit;
    nlp.initialMassScaled = nlp.initialMass / scaling.massUnit;
    double z[7];
    copyInitialGuess(ctx, z);
    nlp.applyBounds(scaling, z);
    double g[7];
    try {
        (void)nlp.Function(7, z, g);
    } catch (const Error&) {
        // A failed propagation; the propagation below still runs.
    }

    // A short propagation of the guess with its trajectory, as the propagation driver runs it
    // (driver/LtAvgOcpMainInterface.cpp), and the trajectory as a table.
    scaling.timeUnit = problemUnits(def).timeUnit;
    getInitialConditions(y, def, ctx);
    auto flown = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, propulsion);
    flown->setScalingCoefficients(scaling);
    y[0] /= scaling.lengthUnit;
    y[6] /= scaling.massUnit;
    MinTimeOptimalControl control(flown.get(), MIN_TIME);
    StateNumericalPropagator propagator(flown.get(), &control, ODE_DOPRI5);
    propagator.SetNumberOfPointsPerOrbit(ctx.outputNbOfPoints);
    propagator.settol(1e-6, 1e-6);
    propagator.SetNMax(kMaxSteps);
    propagator.setMaxStoredPoints(kMaxPoints);
    const auto format = static_cast<DYNAMICALMODEL_TYPE>(1 << in.ConsumeIntegralInRange<int>(0, 3));
    if (propagator.Solve(0.0, y, 1.0, format) <= 0) return;
    const TrajectoryUnits units = averagedTrajectoryUnits(def, scaling);
    (void)makeTrajectoryTable(propagator, in.ConsumeBool(), units);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lowthrust::log::setLevel(lowthrust::log::Level::Silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    try {
        run(in);
    } catch (const lowthrust::Error&) {
        // An exception of the library's family is a clean refusal.
    }
    return 0;
}
