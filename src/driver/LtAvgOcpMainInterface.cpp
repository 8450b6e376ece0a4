#include "driver/LtAvgOcpMainInterface.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "core/Constants.h"
#include "core/Error.h"
#include "core/Interrupt.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "driver/ProblemChecks.h"
#include "driver/ShootingSetup.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "problem/AveragedDynamics.h"
#include "problem/ProblemUnits.h"
#include "propagation/StateNumericalPropagator.h"
#include "propagation/TrajectoryFile.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

using constants::kTwoPi;
// The same double as 1.1574074074074073e-05, the factor the durations were always multiplied by.
constexpr double kDaysPerSecond = 1.0 / constants::kSecondsPerDay;

int processPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                       const ProblemScaling& scaling) {
    std::string failure;
    return runPropagation(def, ctx, verbose, out, scaling, PropagationSettings(), failure);
}

namespace {

// The propagation of request.unknowns with the dynamics of thruster in the units scaling; the
// trajectory as a table when table is given.
int propagate(const LtProblemDefinition& def, const ThrusterData& thruster, const ProblemScaling& scaling,
              const PropagateRequest& request, double* out, std::string& failure, TrajectoryTable* table) {
    failure.clear();
    double y[slot::Count];
    writeStartVector(y, def, request.unknowns);
    const StateVector start(y);

    const std::string unusable = eclipseFault(def).empty() ? perturbationFault(def) : eclipseFault(def);
    if (!unusable.empty()) {
        log::error("%s\n", unusable.c_str());
        failure = unusable;
        return 0;
    }
    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, thruster);
    configureAveragedDynamics(*dynamics, def, request.objective);
    dynamics->setScalingCoefficients(scaling);
    start.sma() /= scaling.lengthUnit;
    start.mass() /= scaling.massUnit;

    const OutputRequest& output = request.output;
    const PropagationSettings& settings = request.settings;
    auto control = std::make_unique<MinTimeOptimalControl>(dynamics.get(), MIN_TIME);
    auto propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), control.get(), ODE_DOPRI5);
    propagator->SetNumberOfPointsPerOrbit(output.pointsPerOrbit);
    if (settings.absoluteTolerance > 0.0 && settings.relativeTolerance > 0.0)
        propagator->settol(settings.absoluteTolerance, settings.relativeTolerance);
    if (settings.maxSteps > 0) propagator->SetNMax(settings.maxSteps);

    if (request.verbose) {
        log::info("Propagating: theta0=0. thetaf=%f, format=%d\n", request.unknowns.theta,
                  static_cast<int>(output.format));
        log::Buffer line(log::Level::Info);
        line.append("S0 = [");
        for (int k = 0; k < dynamics->integratedSize(); ++k) line.printf("%18.12f ", y[k]);
        line.append("]\n");
    }

    int result = 0;
    try {
        result = propagator->Solve(0.0, y, 1.0, output.format);
    } catch (const Interrupted&) {
        throw;  // a stop request is not a failed propagation
    } catch (const std::exception& e) {
        log::error("Exception during propagation\n");
        failure = std::string("the propagation failed: ") + describe(e);
        result = 0;
    }

    if (out) {
        propagator->getLastPoint(out);
        const StateVector last(out);
        last.sma() *= scaling.lengthUnit;
        last.mass() *= scaling.massUnit;
    }

    if (result <= 0 || (output.trajectoryFile.empty() && !table)) return result;
    const TrajectoryUnits units = averagedTrajectoryUnits(def, scaling);
    const int format = output.format;
    if (format != D_KEPLERIAN && format != D_CARTESIAN && format != D_EQUINOCTIAL && format != D_AVERAGED_EQUINOCTIAL) {
        log::error("   Failed writing solution to file!\n");
        failure = "the trajectory format " + std::to_string(format) + " is not an orbit representation";
        return result;
    }
    if (table) *table = makeTrajectoryTable(*propagator, output.costates, units);
    if (!output.trajectoryFile.empty()) {
        if (request.verbose) log::info("Writing trajectory to file\n");
        const TrajectoryTable written = table ? *table : makeTrajectoryTable(*propagator, output.costates, units);
        if (!writeTrajectoryFile(output.trajectoryFile.c_str(), written)) {
            const int error = errno;
            log::error("   Failed writing solution to file!\n");
            failure = "cannot write the trajectory file " + output.trajectoryFile + ": " + std::strerror(error);
        }
    }
    return result;
}

// The eclipse figures of a solution, from a propagation storing kShadowPointsPerRevolution rows
// per revolution (the trajectory table's shadow[-] column, the fraction of each row's revolution
// without thrust): shadowDays the fraction integrated over time by the trapezoidal rule, and
// eclipseRevolutions the revolutions swept between rows where either row has a positive fraction,
// rounded to a whole number. false when the propagation fails (failure says why).
constexpr int kShadowPointsPerRevolution = 24;

bool shadowFigures(const LtProblemDefinition& def, const ThrusterData& thruster, const ProblemScaling& scaling,
                   PropagateRequest request, SolveFigures& figures, std::string& failure) {
    request.output = OutputRequest();
    request.output.format = D_EQUINOCTIAL;
    request.output.costates = false;
    request.output.pointsPerOrbit = kShadowPointsPerRevolution;
    request.verbose = false;
    TrajectoryTable table;
    if (propagate(def, thruster, scaling, request, nullptr, failure, &table) <= 0 || !failure.empty()) return false;
    const std::size_t shadow = table.columns() - 1;   // the last column
    constexpr std::size_t kTime = 0, kLongitude = 6;  // t[day] and the equinoctial L[rad]
    double days = 0.0, revolutions = 0.0;
    for (std::size_t r = 1; r < table.rows(); ++r) {
        const double f0 = table.at(r - 1, shadow), f1 = table.at(r, shadow);
        days += 0.5 * (f0 + f1) * (table.at(r, kTime) - table.at(r - 1, kTime));
        if (f0 > 0.0 || f1 > 0.0) revolutions += (table.at(r, kLongitude) - table.at(r - 1, kLongitude)) / kTwoPi;
    }
    figures.shadowDays = days;
    figures.eclipseRevolutions = static_cast<int>(std::lround(revolutions));
    return true;
}

PropagateRequest requestOf(const LtProblemContext& ctx, bool verbose, const PropagationSettings& settings) {
    PropagateRequest request = PropagateRequest::fromContext(ctx, verbose);
    request.settings = settings;
    return request;
}

}  // namespace

int runPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                   const ProblemScaling& scaling, const PropagationSettings& settings, std::string& failure) {
    return propagate(def, dynamicsThruster(def.spacecraft.propulsion), scaling, requestOf(ctx, verbose, settings), out,
                     failure, nullptr);
}

PropagateResult propagateProblem(const TransferProblem& problem, const PropagateRequest& request) {
    PropagateResult result;
    result.code = propagate(problem.definition, problem.thruster, problem.units, request, result.last.data(),
                            result.failure, nullptr);
    if (result.code <= 0)
        result.outcome = result.failure.empty() ? PropagateOutcome::Stopped : PropagateOutcome::Failed;
    else
        result.outcome = result.failure.empty() ? PropagateOutcome::Completed : PropagateOutcome::FileFailed;
    return result;
}

namespace {

// The trajectory of request as a table, no file written; throws LtException when it fails.
TrajectoryTable tableOf(const LtProblemDefinition& def, PropagateRequest request, const ProblemScaling& scaling) {
    request.output.trajectoryFile.clear();
    TrajectoryTable table;
    std::string failure;
    if (propagate(def, dynamicsThruster(def.spacecraft.propulsion), scaling, request, nullptr, failure, &table) <= 0 ||
        !failure.empty())
        throw LtException(failure.empty() ? "the propagation failed" : failure);
    return table;
}

}  // namespace

TrajectoryTable propagateTrajectory(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                    const ProblemScaling& scaling, const PropagationSettings& settings) {
    return tableOf(def, requestOf(ctx, false, settings), scaling);
}

TrajectoryTable propagatePropellantTrajectory(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                              const Unknowns& u, double smoothing, const ProblemScaling& scaling,
                                              const PropagationSettings& settings) {
    PropagateRequest request = requestOf(ctx, false, settings);
    request.unknowns = u;
    request.objective = Objective::minimumPropellant(def.durationDays, smoothing);
    return tableOf(def, request, scaling);
}

int printSolutionFile(const LtProblemContext& ctx, const LtProblemDefinition& def, const ProblemScaling& scaling,
                      const LtProblemSolution& solution) {
    return writeTextFile(ctx.reportFilename, solutionReportXml(def, scaling, solution, SolveFigures())) ? 0 : -1;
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
constexpr int kUnknowns = AveragedProblemNlp::kUnknowns;

// Newton codes that end on an accepted point: converged, or converged slowly near the solution.
bool isAccepted(int res) { return res == 0 || res == 4; }

// The shooting problem with the counts the report gives: residual evaluations, and the Newton
// iterations read from the solver's workspace (IWK(1)) after each attempt.
class CountingNlp final : public AveragedProblemNlp {
public:
    CountingNlp(TDynamicsAveragedEquinoctial* model, TerminalConstraintBase* terminal)
        : AveragedProblemNlp(model, terminal) {
        propagator->settol(kSolveTolerance, kSolveTolerance);
    }

    long Function(int n, const double* z, double* g) override {
        ++evaluations;
        return AveragedProblemNlp::Function(n, z, g);
    }

    // AveragedProblemNlp::Solve through the published NLEQ1 entry, so that the workspace and its
    // iteration count stay readable: the same scaling, bounds and options, the same iteration.
    int solveCounting(double* z, double* zscal, double rtol, const NonLinearEquationSolverOptions& solverOptions) {
        prepareScaling(z);
        constexpr int n = kUnknowns;
        constexpr int liwk = n + 50;
        constexpr int lrwk = n * (n + 13) + 61 < 250 ? 250 : n * (n + 13) + 61;
        // Positions run from 1 to the declared length (element 0 carries nothing).
        iwk.assign(liwk + 1, 0);
        rwk.assign(lrwk + 1, 0.0);
        iopt.assign(52, 0);
        setOptionArrays(withJacobian(solverOptions), iopt.data(), iwk.data(), rwk.data());
        iopt[1] = 0;
        int ierr = 0;
        do {
            NLEQ1(n, z, zscal, rtol, iopt.data(), ierr, liwk, iwk.data(), lrwk, rwk.data());
        } while (ierr == -1);
        iterations = static_cast<int>(iwk[1]);
        return ierr;
    }

    int evaluations = 0;
    int iterations = 0;

private:
    std::vector<long> iwk;
    std::vector<double> rwk;
    std::vector<long> iopt;
};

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
    // The time that burns the whole mass, stretched to hold every transfer between the two orbits:
    // the shooting problem turns this bound into theta at the target's mean motion, but a
    // spacecraft below the target sweeps its longitude faster, at most at the mean motion of the
    // lowest orbit it can fly (one whose pericentre grazes the body: a >= radius).
    const double burn = def.spacecraft.mass / (p.Fth / p.g0Isp);
    const double af = def.statef.keplerian[0];
    const double lowest = lowestSemiMajorAxis(def);
    upper[6] = lowest > 0.0 && lowest < af ? burn * std::pow(af / lowest, 1.5) : burn;
}

double lowestSemiMajorAxis(const LtProblemDefinition& def) {
    if (def.radius > 0.0) return def.radius;
    // No body: the lower pericentre of the two orbits.
    const auto pericentre = [](const State& s) { return s.keplerian[0] * (1.0 - s.keplerian[1]); };
    return std::min(pericentre(def.state0), pericentre(def.statef));
}

void copyInitialGuess(const LtProblemContext& ctx, double* x) { Unknowns::fromContext(ctx).toArray(x); }

void copySolution(LtProblemContext& ctx, const double* x) { Unknowns::fromArray(x).storeIn(ctx); }

bool runSolveAttempts(const LtProblemContext& ctx, bool verbose, double* x, const MultiStartAttempt& attempt,
                      LtProblemSolution& solution) {
    return runSolveAttempts(ctx.initGuessMultiStart, ctx.initGuessMultiStartMaxAttempts, verbose, x, attempt, solution);
}

bool runSolveAttempts(bool allowMultiStart, int maxAttempts, bool verbose, double* x, const MultiStartAttempt& attempt,
                      LtProblemSolution& solution) {
    const bool multiStart = allowMultiStart && maxAttempts > 1;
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
        if (attempts >= maxAttempts || !allowMultiStart) {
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
    SolveFigures figures;
    return processSolving(def, ctx, solution, verbose, figures);
}

int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose,
                   SolveFigures& figures) {
    return processSolving(def, ctx, solution, verbose, figures, GuessKind::Guess);
}

namespace {

// The Newton attempts of a solve from request's guess into x: the guess tried as given when it lies
// outside the costates' box, then moved into it; a multi-start when asked; a converged extremal
// kept as found when solving it again stalls. result.res is the last Newton code; the counts go to
// figures. true when x holds an accepted point.
bool runNewton(const TransferProblem& problem, const SolveRequest& request, CountingNlp& nlp, double* x,
               LtProblemSolution& result, SolveFigures& figures) {
    const LtProblemDefinition& def = problem.definition;
    request.guess.toArray(x);
    double lower[kUnknowns], upper[kUnknowns];
    computeBounds(def, lower, upper);
    // The costates' box is a convention of the design of guesses, not a property of the problem:
    // a solution may lie outside it (the unknowns of a converged extremal, a search's answer). A
    // guess outside it is tried as given first and moved into it only when that attempt fails.
    double open[2][kUnknowns];
    std::copy(lower, lower + kUnknowns, open[0]);
    std::copy(upper, upper + kUnknowns, open[1]);
    bool outsideBox = false;
    for (int i = 0; i < 6; ++i) {
        open[0][i] = -std::numeric_limits<double>::infinity();
        open[1][i] = std::numeric_limits<double>::infinity();
        outsideBox = outsideBox || !(std::fabs(x[i]) <= 1.0);
    }
    const bool extremal = request.kind == GuessKind::Extremal;
    if (extremal) {
        nlp.setBounds(open[0], open[1]);
        outsideBox = false;
    }
    const std::string moved = extremal ? std::string() : describeGuessClamping(problem, request.guess);
    if (!outsideBox && !moved.empty()) log::warning("%s\n", moved.c_str());
    if (request.verbose) log::info("Solving...\n");

    double xscal[kUnknowns];
    std::fill(xscal, xscal + kUnknowns, 1.0);
    NonLinearEquationSolverOptions options;
    // An extremal with eclipses may stall at the residuals' roughness: said below, if it matters.
    options.mprerr = extremal && problem.withEclipses() ? 0 : 1;
    options.mprmon = request.monitorLevel;
    options.mprsol = 0;
    options.nitmax = request.maxIterations;

    // One Newton attempt from z; with an eclipse model, a failed one is tried again from the same
    // point with forward-difference Jacobians at the wider increment (kEclipseDifferenceIncrement).
    // The integrated Jacobian follows the shadow's arc ends smoothly, but where a revolution starts
    // meeting the shadow the rates have a square-root kink that no derivative resolves; the wider
    // differences average over it. Without the model, or when the first attempt already used
    // differences at the default increment, an orbit that never meets the shadow converges
    // exactly as without it.
    const auto newton = [&](double* z) {
        double from[kUnknowns];
        std::copy(z, z + kUnknowns, from);
        const int code = nlp.solveCounting(z, xscal, request.relativeTolerance, options);
        if (isAccepted(code) || !problem.withEclipses()) return code;
        std::copy(from, from + kUnknowns, z);
        std::fill(xscal, xscal + kUnknowns, 1.0);
        NonLinearEquationSolverOptions wider = options;
        wider.ajdel = kEclipseDifferenceIncrement;
        const bool integrated = nlp.usesIntegratedJacobian();
        nlp.setIntegratedJacobian(false);
        const int second = nlp.solveCounting(z, xscal, request.relativeTolerance, wider);
        nlp.setIntegratedJacobian(integrated);
        return second;
    };
    bool asGiven = outsideBox;
    MultiStartAttempt attempt = [&](double* z) {
        ++figures.attempts;
        if (!asGiven) return newton(z);
        asGiven = false;
        double given[kUnknowns];
        std::copy(z, z + kUnknowns, given);
        nlp.setBounds(open[0], open[1]);
        int code = 1;
        try {
            code = newton(z);
        } catch (const Interrupted&) {
            throw;
        } catch (const std::exception&) {
            code = 1;  // the thrower has said why; the guess is moved into the box below
        }
        nlp.setBounds(lower, upper);
        if (isAccepted(code)) return code;
        if (!moved.empty()) log::warning("%s\n", moved.c_str());
        std::copy(given, given + kUnknowns, z);
        std::fill(xscal, xscal + kUnknowns, 1.0);
        ++figures.attempts;
        return newton(z);
    };
    double given[kUnknowns];
    std::copy(x, x + kUnknowns, given);
    bool accepted = runSolveAttempts(request.multiStart, request.maxAttempts, request.verbose, x, attempt, result);
    figures.iterations = nlp.iterations;
    figures.residualEvaluations = nlp.evaluations;
    figures.jacobians = static_cast<int>(nlp.jacobianEvaluations);
    if (!accepted && extremal) {
        // The Newton method accepted these unknowns once already (in the search, at the same
        // tolerance); a second run that stalls near them must not lose the transfer. With eclipses
        // the residuals are rough at the integration tolerance (ShootingSetup.h): an extremal whose
        // residuals are already that small cannot be improved, which is no stall to warn of. Its
        // terminal miss still decides whether it is a transfer.
        std::copy(given, given + kUnknowns, x);
        accepted = true;
        double g0[kUnknowns] = {};
        double norm0 = std::numeric_limits<double>::infinity();
        if (nlp.Function(kUnknowns, x, g0) == 0) {
            norm0 = 0.0;
            for (double v : g0) norm0 += v * v;
            norm0 = std::sqrt(norm0);
        }
        if (!(problem.withEclipses() && norm0 <= kRoughResidualNorm))
            log::warning("the extremal did not converge again (Newton code %d); it is kept as found\n", result.res);
    }
    return accepted;
}

// The accepted point x propagated once more at the solve's tolerance into result (the final
// state, mass, duration, revolutions) and figures (the residual norm, the terminal miss, the
// shadow's figures), the trajectory file written. The outcome: Solved, NotConverged when the
// transfer misses its target, Failed (figures.failure says why) when the propagation fails.
SolveOutcome finishSolution(const TransferProblem& problem, const SolveRequest& request, CountingNlp& nlp,
                            const double* x, LtProblemSolution& result, SolveFigures& figures) {
    const LtProblemDefinition& def = problem.definition;
    const ThrusterData& propulsion = def.spacecraft.propulsion;
    const auto fail = [&](const std::string& why) {
        figures.failure = why;
        log::error("%s\n", why.c_str());
        return SolveOutcome::Failed;
    };
    // The residual at the accepted point, from the solve's own propagation.
    double g[kUnknowns] = {};
    double z[kUnknowns];
    std::copy(x, x + kUnknowns, z);
    if (nlp.Function(kUnknowns, z, g) != 0) return fail("the solution's residuals cannot be evaluated");
    double norm2 = 0.0;
    for (double v : g) norm2 += v * v;
    figures.residualNorm = std::sqrt(norm2);

    const ProblemScaling& scaling = problem.units;
    PropagateRequest propagation;
    propagation.unknowns = Unknowns::fromArray(x);
    propagation.output = request.output;
    propagation.verbose = request.verbose;
    // At the solve's tolerances, so that the final state is the one whose residuals were solved.
    propagation.settings.absoluteTolerance = kSolveTolerance;
    propagation.settings.relativeTolerance = kSolveTolerance;
    double last[slot::Count] = {};
    std::string failure;
    if (propagate(def, problem.thruster, scaling, propagation, last, failure, nullptr) <= 0)
        return fail(failure.empty() ? std::string("the propagation of the solution failed") : failure);
    if (!failure.empty()) return fail(failure);

    const double m0 = def.state0.mass;
    const double mf = ConstStateVector(last).mass();
    const double c = propulsion.g0Isp;
    if (!(mf > 0.0 && mf <= m0)) return fail("the propagation of the solution ended with an impossible mass");
    result.consumedMass = m0 - mf;
    result.dvcost = c * std::log(m0 / mf);
    for (int i = 0; i < 7; ++i) result.finalState[i] = last[i];
    // A Newton point is a solution only when the transfer it flies ends on the target: an iteration
    // that "converged slowly" or stalled short of it is a failure that names the miss.
    figures.hasMiss = true;
    figures.miss = terminalMiss(problem, last);
    const double targetSma = problem.targetState().keplerian[0];
    if (!figures.miss.within(request.terminal, targetSma)) {
        char newtonWords[96];
        std::snprintf(newtonWords, sizeof newtonWords, "; residual norm %.1e (last Newton solver code %d)",
                      figures.residualNorm, result.res);
        figures.failure = missMessage(figures.miss, request.terminal, targetSma) + newtonWords;
        return SolveOutcome::NotConverged;
    }
    result.transferDuration = (m0 - mf) / (propulsion.Fth / c) * kDaysPerSecond;
    // The thrust follows the power: the duration is the time entry, not the propellant's.
    if (problem.powerVaries())
        result.transferDuration = ConstStateVector(last).time() * scaling.timeUnit * kDaysPerSecond;
    if (problem.withEclipses()) {
        // The thrust stops in the shadow: the duration is the time entry, not the propellant's.
        result.transferDuration = ConstStateVector(last).time() * scaling.timeUnit * kDaysPerSecond;
        // A normal extremal keeps the costate of time negative (docs/eclipse-averaging.md).
        if (!(ConstStateVector(last).timeCostate() < 0.0))
            log::warning("the costate of time ends at %g: the extremal is not a normal one\n",
                         ConstStateVector(last).timeCostate());
        if (!shadowFigures(def, problem.thruster, scaling, propagation, figures, failure))
            return fail(failure.empty() ? std::string("the propagation of the solution failed") : failure);
    }
    result.nbRevolutions = x[6] / scaling.thrustRatio / kTwoPi;
    for (int i = 0; i < kUnknowns; ++i) result.solution[i] = x[i];
    result.solutionLongitude = x[6] / scaling.thrustRatio;
    result.scaling = scaling;
    return SolveOutcome::Solved;
}

}  // namespace

SolveResult solveProblem(const TransferProblem& problem, const SolveRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    SolveResult solved;
    SolveFigures& figures = solved.figures;
    const bool verbose = request.verbose;
    if (verbose) log::info("Initializing Dynamics...\n");
    const std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics =
        makeAveragedDynamics(problem, Objective::minimumTime());

    if (verbose) log::info("Initializing Constraints...\n");
    std::unique_ptr<TerminalConstraintBase> constraint = makeTerminalConstraint(problem.target);

    if (verbose) log::info("Initializing NLP...\n");
    auto nlp = std::make_unique<CountingNlp>(dynamics.get(), constraint.get());
    configureShootingProblem(*nlp, problem, request.guess);
    nlp->setIntegratedJacobian(request.jacobian == JacobianMethod::Integrated);

    double x[kUnknowns];
    LtProblemSolution result;
    const bool accepted = runNewton(problem, request, *nlp, x, result, figures);
    solved.newtonCode = result.res;
    if (!accepted) {
        char why[96];
        std::snprintf(why, sizeof why, "no solution found (last Newton solver code %d)", result.res);
        figures.failure = why;
        solved.outcome = SolveOutcome::NotConverged;
        return solved;
    }
    solved.outcome = finishSolution(problem, request, *nlp, x, result, figures);
    if (solved.outcome != SolveOutcome::Solved) return solved;

    const ProblemScaling& scaling = problem.units;
    if (verbose) {
        log::Buffer summary(log::Level::Info);
        summary.append("Solution:\n");
        summary.printf("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        summary.printf("   longitude = %f rad (%.1f revs)\n", x[6] / scaling.thrustRatio, result.nbRevolutions);
        summary.printf("   tof       = %.3f days\n", result.transferDuration);
        summary.printf("   dm        = %.3f kg\n", result.consumedMass);
        summary.printf("   dv        = %.3f m/s\n", result.dvcost);
    }
    figures.wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string& report = request.output.reportFile;
    if (!report.empty() && !writeTextFile(report, solutionReportXml(problem.definition, scaling, result, figures))) {
        const int error = errno;
        figures.failure = "cannot write the report " + report + ": " + std::strerror(error);
        log::error("%s\n", figures.failure.c_str());
        solved.outcome = SolveOutcome::Failed;
        return solved;
    }
    solved.unknowns = Unknowns::fromArray(x);
    solved.solution = result;
    return solved;
}

int processSolving(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution, bool verbose,
                   SolveFigures& figures, GuessKind kind) {
    figures = SolveFigures();
    const std::string fault = TransferProblem::figureFault(def);
    if (!fault.empty()) throw LtException::reported("processSolving: " + fault);
    const TransferProblem problem = TransferProblem::from(def);
    const SolveResult result = solveProblem(problem, SolveRequest::fromContext(ctx, verbose, kind));
    solution.res = result.newtonCode;
    figures = result.figures;
    if (!result.solved()) return -1;
    const std::string name = solution.sProblemName;
    solution = result.solution;
    solution.sProblemName = name;
    result.unknowns.storeIn(ctx);
    return 0;
}

void process(const LtProblemDefinition& def, LtProblemContext& ctx, bool verbose) {
    if (ctx.optimisationMode) {
        LtProblemSolution solution;
        processSolving(def, ctx, solution, verbose);
    }
    if (ctx.simulationMode) processPropagation(def, ctx, verbose, nullptr, problemUnits(def));
}

}  // namespace lowthrust
