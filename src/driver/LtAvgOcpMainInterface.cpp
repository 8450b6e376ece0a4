#include "driver/LtAvgOcpMainInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/Interrupt.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "driver/ProblemChecks.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ConstraintEnergy.h"
#include "shooting/ConstraintOrbit.h"
#include "shooting/ConstraintSmaEccInc.h"
#include "shooting/ConstraintSmaEccIncRaan.h"
#include "shooting/ConstraintSmaExEyInc.h"

namespace lowthrust {

int processPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                       const ProblemScaling& scaling) {
    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);

    // The drivers always hand the nuclear-electric model (type 31) to the dynamics.
    ThrusterData thruster;
    thruster.thrusterType = 31;
    thruster.Fth = def.spacecraft.propulsion.Fth;
    thruster.g0Isp = def.spacecraft.propulsion.g0Isp;
    thruster.eff = def.spacecraft.propulsion.eff;
    thruster.maxSEPFth = def.spacecraft.propulsion.maxSEPFth;
    thruster.rscale = def.spacecraft.propulsion.rscale;

    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, thruster);
    dynamics->setScalingCoefficients(scaling);
    y[0] /= scaling.lengthUnit;
    y[6] /= scaling.massUnit;

    auto control = std::make_unique<MinTimeOptimalControl>(dynamics.get(), MIN_TIME);
    auto propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), control.get(), ODE_DOPRI5);
    propagator->SetNumberOfPointsPerOrbit(ctx.outputNbOfPoints);

    if (verbose) {
        log::info("Propagating: theta0=0. thetaf=%f, format=%d\n", ctx.initguess_duration,
                  static_cast<int>(ctx.outputFormat));
        log::Buffer line(log::Level::Info);
        line.append("S0 = [");
        for (double v : y) line.printf("%18.12f ", v);
        line.append("]\n");
    }

    int result = 0;
    try {
        result = propagator->Solve(0.0, y, 1.0, ctx.outputFormat);
    } catch (const Interrupted&) {
        throw;  // a stop request is not a failed propagation
    } catch (const std::exception&) {
        log::error("Exception during propagation\n");
        result = 0;
    }

    if (out) {
        propagator->getLastPoint(out);
        out[0] *= scaling.lengthUnit;
        out[6] *= scaling.massUnit;
    }

    if (result > 0 && !ctx.outputFilename.empty()) {
        if (verbose) log::info("Writing trajectory to file\n");
        if (!propagator->PrintSolutionToFile(ctx.outputFilename.c_str(), ctx.outputCostates, scaling.lengthUnit,
                                             scaling.timeUnit, scaling.massUnit, 1.0 / scaling.thrustRatio))
            log::error("   Failed writing solution to file!\n");
    }
    return result;
}

int printSolutionFile(const LtProblemContext& ctx, const LtProblemDefinition& def, const ProblemScaling& scaling,
                      const LtProblemSolution& solution) {
    std::FILE* f = std::fopen(ctx.reportFilename.c_str(), "w");
    if (!f) return 0;
    const double theta = solution.solution[6];
    std::fprintf(f, "<solution>\n");
    std::fprintf(f, "   <objective>MIN_TIME</objective>\n");
    std::fprintf(f, "   <constraint>%s</constraint>\n", getTerminalConstraintString(def.constraintType).c_str());
    std::fprintf(f, "   <longitude unit=rad>%f</longitude>\n", theta / scaling.thrustRatio);
    std::fprintf(f, "   <revs>%.1f</revs>\n", theta / scaling.thrustRatio / 6.283185307179586);
    std::fprintf(f, "   <tof unit=day>%.3f</tof>\n", solution.transferDuration);
    std::fprintf(f, "   <dm unit=kg>%.3f</dm>\n", solution.consumedMass);
    std::fprintf(f, "   <dv unit=m/s>%.3f</dv>\n", solution.dvcost);
    std::fprintf(f, "   <unknown>\n");
    for (int i = 0; i < 6; ++i)
        std::fprintf(f, "      <lambda_%d>%.8f</lambda_%d>\n", i + 1, solution.solution[i], i + 1);
    std::fprintf(f, "      <theta>%.8f</theta>\n", theta);
    std::fprintf(f, "   </unknown>\n");
    std::fprintf(f, "   <final_state>\n");
    std::fprintf(f, "      <sma>%.3f</sma>\n", solution.finalState[0]);
    std::fprintf(f, "      <ex>%.8f</ex>\n", solution.finalState[1]);
    std::fprintf(f, "      <ey>%.8f</ey>\n", solution.finalState[2]);
    std::fprintf(f, "      <hx>%.8f</hx>\n", solution.finalState[3]);
    std::fprintf(f, "      <hy>%.8f</hy>\n", solution.finalState[4]);
    std::fprintf(f, "   </final_state>\n");
    std::fprintf(f, "   <scale1>%g</scale1>\n", scaling.timeUnit);
    std::fprintf(f, "   <scale2>%g</scale2>\n", scaling.thrustRatio);
    std::fprintf(f, "</solution>\n");
    return std::fclose(f);
}

std::string getTerminalConstraintString(TerminalConstraintType type) {
    switch (type) {
        case C_ENERGY: return "C_ENERGY";
        case C_ORBIT: return "C_ORBIT";
        case C_SMA_ECC_INC: return "C_SMA_ECC_INC";
        case C_SMA_ECC_INC_AOP: return "C_SMA_ECC_INC_AOP";
        case C_SMA_ECC_INC_RAAN: return "C_SMA_ECC_INC_RAAN";
    }
    return "N/A";
}

// ---------------------------------------------------------------------------------------------
// Solve driver and multi-start

namespace {
constexpr unsigned long kEngineModulus = 2147483647UL;  // 2^31 - 1
constexpr unsigned long kEngineMultiplier = 16807UL;
constexpr double kEngineRange = 2147483646.0;  // engine values run from 1 to 2^31 - 2
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSecondsToDays = 1.1574074074074073e-05;
constexpr int kUnknowns = 7;

// Newton codes that end on an accepted point: converged, or converged slowly near the solution.
bool isAccepted(int res) { return res == 0 || res == 4; }

// The drivers hand the dynamics a nuclear-electric thruster with the problem's figures.
ThrusterData solverThruster(const ThrusterData& propulsion) {
    ThrusterData thruster = propulsion;
    thruster.thrusterType = 31;
    return thruster;
}

// The figures the scaling divides by: without them every unit would be infinite or NaN and the
// Newton iteration would fail without saying why.
void checkPositive(const char* what, double value) {
    if (value > 0.0) return;
    char text[160];
    std::snprintf(text, sizeof text, "processSolving: %s must be positive, got %g", what, value);
    throw LtException::reported(text);
}

std::unique_ptr<TerminalConstraintBase> makeConstraint(TerminalConstraintType type) {
    switch (type) {
        case C_ENERGY: return std::make_unique<ConstraintEnergy>();
        case C_ORBIT: return std::make_unique<ConstraintOrbit>();
        case C_SMA_ECC_INC: return std::make_unique<ConstraintSmaEccInc>();
        case C_SMA_ECC_INC_AOP: return std::make_unique<ConstraintSmaExEyInc>();
        case C_SMA_ECC_INC_RAAN: return std::make_unique<ConstraintSmaEccIncRaan>();
    }
    // The exception writes its message as a line on standard output.
    throw LtException::reported("Unknown constraint type!");
}
}  // namespace

unsigned long MultiStartRandomSource::nextEngineValue() {
    state_ = (kEngineMultiplier * state_) % kEngineModulus;  // fits in 64 bits: < 2^46
    return state_;
}

double MultiStartRandomSource::uniform() {
    const double e1 = static_cast<double>(nextEngineValue());
    const double e2 = static_cast<double>(nextEngineValue());
    double u = ((e1 - 1.0) + (e2 - 1.0) * kEngineRange) / (kEngineRange * kEngineRange);
    if (u >= 1.0) u = std::nextafter(1.0, 0.0);
    return u;
}

double MultiStartRandomSource::normal() {
    if (hasSaved_) {
        hasSaved_ = false;
        return saved_;
    }
    double u, v, r;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        r = u * u + v * v;
    } while (r > 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    saved_ = u * f;
    hasSaved_ = true;
    return v * f;
}

void computeBounds(const LtProblemDefinition& def, double* lower, double* upper) {
    for (int i = 0; i < 6; ++i) {
        lower[i] = -1.0;
        upper[i] = 1.0;
    }
    const ThrusterData& p = def.spacecraft.propulsion;
    lower[6] = 1e-6;
    upper[6] = def.spacecraft.mass / (p.Fth / p.g0Isp);
}

void copyInitialGuess(const LtProblemContext& ctx, double* x) {
    for (int i = 0; i < 6; ++i) x[i] = ctx.initguess[i];
    x[6] = ctx.initguess_duration;
}

void copySolution(LtProblemContext& ctx, const double* x) {
    for (int i = 0; i < kUnknowns; ++i) ctx.initguess[i] = x[i];
    ctx.initguess_duration = x[6];
}

bool runSolveAttempts(const LtProblemContext& ctx, bool verbose, double* x, const MultiStartAttempt& attempt,
                      LtProblemSolution& solution) {
    const bool multiStart = ctx.initGuessMultiStart && ctx.initGuessMultiStartMaxAttempts > 1;
    const bool announce = multiStart && verbose;
    MultiStartRandomSource random;
    int attempts = 0;
    int res = 1;
    if (announce) log::info("MULTISTART #%d\n", 0);
    for (;;) {
        bool returned = false;
        try {
            res = attempt(x);
            returned = true;
        } catch (const Interrupted&) {
            throw;  // a stop request ends the whole solve, not one attempt
        } catch (const std::exception&) {
            // The thrower has written its message; the attempt keeps the previous code.
            log::warning("no solution found due to exception\n");
        }
        if (verbose && returned) log::info("res = %d\n", res);
        ++attempts;
        if (attempts >= ctx.initGuessMultiStartMaxAttempts || !ctx.initGuessMultiStart) {
            solution.res = res;
            return isAccepted(res);
        }
        if (isAccepted(res)) {
            solution.res = res;
            return true;
        }
        for (int i = 0; i < 6; ++i) x[i] = random.normal();
        x[6] = (random.normal() + 1.0) * 0.5;
        if (verbose) {
            log::Buffer line(log::Level::Info);
            line.append("xInitguess = ");
            for (int i = 0; i < kUnknowns; ++i) line.printf("%f ", x[i]);
            line.append("\n");
        }
        if (announce) log::info("MULTISTART #%d\n", attempts);
    }
}

int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose) {
    const ThrusterData& propulsion = def.spacecraft.propulsion;
    checkPositive("the gravitational parameter mu", def.mu);
    checkPositive("the thrust Fth", propulsion.Fth);
    checkPositive("the exhaust velocity g0Isp", propulsion.g0Isp);
    checkPositive("the target semi-major axis", def.statef.keplerian[0]);
    if (verbose) log::info("Initializing Dynamics...\n");
    auto dynamics =
        std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, solverThruster(propulsion));

    if (verbose) log::info("Initializing Constraints...\n");
    std::unique_ptr<TerminalConstraintBase> constraint = makeConstraint(def.constraintType);

    if (verbose) log::info("Initializing NLP...\n");
    auto nlp = std::make_unique<AveragedProblemNlp>(dynamics.get(), constraint.get());
    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);
    nlp->setInitialState(y);
    State target = def.statef;
    nlp->setFinalState(target);
    double lower[kUnknowns], upper[kUnknowns];
    computeBounds(def, lower, upper);
    nlp->setBounds(lower, upper);
    if (def.spacecraft.dryMass > 0.0) nlp->setDryMass(def.spacecraft.dryMass);

    double x[kUnknowns];
    copyInitialGuess(ctx, x);
    if (const std::string moved = describeGuessClamping(def, ctx); !moved.empty()) log::warning("%s\n", moved.c_str());
    if (verbose) log::info("Solving...\n");

    double xscal[kUnknowns];
    std::fill(xscal, xscal + kUnknowns, 1.0);
    NonLinearEquationSolverOptions options;
    options.mprerr = 1;
    options.mprmon = ctx.verbose;
    options.mprsol = 0;
    options.nitmax = ctx.maxIter;

    MultiStartAttempt attempt = [&](double* z) { return nlp->Solve(kUnknowns, z, xscal, ctx.rTol, options); };
    const bool accepted = runSolveAttempts(ctx, verbose, x, attempt, solution);
    if (!accepted) return -1;

    ProblemScaling scaling;
    dynamics->getScalingCoefficients(scaling);
    scaling.timeUnit = scaling.massUnit / propulsion.Fth * scaling.velocityUnit;
    copySolution(ctx, x);
    double last[kStartVectorSize] = {};
    processPropagation(def, ctx, verbose, last, scaling);

    const double m0 = def.state0.mass;
    const double mf = last[6];
    const double c = propulsion.g0Isp;
    solution.consumedMass = m0 - mf;
    solution.dvcost = c * std::log(m0 / mf);
    for (int i = 0; i < 7; ++i) solution.finalState[i] = last[i];
    solution.transferDuration = (m0 - mf) / (propulsion.Fth / c) * kSecondsToDays;
    solution.nbRevolutions = x[6] / scaling.thrustRatio / kTwoPi;
    for (int i = 0; i < kUnknowns; ++i) solution.solution[i] = x[i];
    solution.solutionLongitude = x[6] / scaling.thrustRatio;
    solution.scaling = scaling;

    if (verbose) {
        log::Buffer summary(log::Level::Info);
        summary.append("Solution:\n");
        summary.printf("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        summary.printf("   longitude = %f rad (%.1f revs)\n", x[6] / scaling.thrustRatio, solution.nbRevolutions);
        summary.printf("   tof       = %.3f days\n", solution.transferDuration);
        summary.printf("   dm        = %.3f kg\n", solution.consumedMass);
        summary.printf("   dv        = %.3f m/s\n", solution.dvcost);
    }
    if (!ctx.reportFilename.empty()) printSolutionFile(ctx, def, scaling, solution);
    return 0;
}

void process(const LtProblemDefinition& def, LtProblemContext& ctx, bool verbose) {
    if (ctx.optimisationMode) {
        LtProblemSolution solution;
        processSolving(def, ctx, solution, verbose);
    }
    if (ctx.simulationMode) {
        const ThrusterData& p = def.spacecraft.propulsion;
        const double af = def.statef.keplerian[0];
        const double m0 = def.state0.mass;
        ProblemScaling scaling;
        scaling.lengthUnit = af;
        scaling.muUnit = def.mu;
        scaling.massUnit = m0;
        scaling.thrustRatio = af * af / def.mu * p.Fth / m0;
        scaling.velocityUnit = std::sqrt(def.mu / af);
        scaling.timeUnit = m0 / (p.Fth / p.g0Isp) * scaling.velocityUnit / p.g0Isp;
        processPropagation(def, ctx, verbose, nullptr, scaling);
    }
}

}  // namespace lowthrust
