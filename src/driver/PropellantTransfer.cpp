#include "driver/PropellantTransfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ShootingSetup.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/StateVector.h"
#include "problem/AveragedDynamics.h"
#include "shooting/GuardedProblemNlp.h"
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

namespace {

using constants::kSecondsPerDay;
using constants::kTwoPi;

constexpr int kUnknowns = AveragedProblemNlp::kMaxUnknowns;
using Point = std::array<double, kUnknowns>;

// The minimum-time costates times k are a propellant extremal of the minimum time for any k at or
// above k0 = C / min Psi (docs/min-propellant.md); twice k0 keeps the switching function at C or
// more, so that the smoothed throttle stays within e^(-1/epsilon) of full thrust.
constexpr double kStartMultiple = 2.0;
constexpr int kSwitchSamples = 64;                // longitudes per revolution sampled for min Psi
constexpr double kMinDurationStep = 1.0 / 256.0;  // of the continuation in the duration
constexpr int kMaxSteps = 80;                     // of each continuation
constexpr double kSmoothingEnd = 1e-3;            // below it the next step is the bang-bang throttle
constexpr double kSmoothingKeep = 1e-2;           // a smoothing this small is kept when the next step fails
constexpr double kSmoothingFactor = 0.25;         // epsilon per step of the continuation in the smoothing
constexpr unsigned kStepBudget = 20000;           // integration steps of one propagation

// One shooting problem of the fixed duration, its dynamics and terminal constraint.
struct Shooting {
    GuardedAveragedDynamics dynamics;
    std::unique_ptr<TerminalConstraintBase> constraint;
    GuardedProblemNlp nlp;
    bool eclipses = false;

    explicit Shooting(const TransferProblem& problem)
        : dynamics(problem.mu(), problem.definition.cj2, problem.definition.radius, problem.thruster),
          constraint(makeTerminalConstraint(problem.target)),
          nlp(&dynamics, constraint.get()) {
        const LtProblemDefinition& def = problem.definition;
        configureAveragedDynamics(dynamics, def, Objective::minimumPropellant(def.durationDays));
        eclipses = problem.withEclipses();
        dynamics.setMinimumPericentre(def.radius > 0.0 ? 0.5 * def.radius / problem.units.lengthUnit : 0.0);
        configureShootingProblem(nlp, problem, Unknowns());
        // The costates are not held to the design box: scaled minimum-time costates leave it.
        double lower[AveragedProblemNlp::kUnknowns], upper[AveragedProblemNlp::kUnknowns];
        computeBounds(def, lower, upper);
        for (int i = 0; i < 6; ++i) {
            lower[i] = -std::numeric_limits<double>::infinity();
            upper[i] = std::numeric_limits<double>::infinity();
        }
        nlp.setBounds(lower, upper);
        nlp.setStepBudget(kStepBudget);
    }

    // The residuals at z for the duration and smoothing; false when the propagation failed.
    bool residuals(double days, double epsilon, const Point& z, Point& g) {
        setObjective(dynamics, Objective::minimumPropellant(days, epsilon));
        nlp.setFixedDuration(days);
        Point y = z;
        nlp.prepareScaling(y.data());
        return nlp.Function(kUnknowns, y.data(), g.data()) == 0;
    }

    // The final vector of the last evaluation.
    std::array<double, slot::Count> last() const {
        std::array<double, slot::Count> y{};
        nlp.getPropagator()->getLastPoint(y.data());
        return y;
    }
};

double norm(const Point& g) {
    double s = 0.0;
    for (double v : g) s += v * v;
    return std::sqrt(s);
}

struct StepResult {
    bool accepted = false;
    Point z{};
    double residualNorm = 0.0;
};

// A Newton solve of the duration and smoothing from z.
StepResult newtonStep(Shooting& s, double days, double epsilon, const Point& z, const PropellantRequest& request,
                      long& evaluations) {
    StepResult r;
    r.z = z;
    setObjective(s.dynamics, Objective::minimumPropellant(days, epsilon));
    s.nlp.setFixedDuration(days);
    double scale[kUnknowns];
    std::fill(scale, scale + kUnknowns, 1.0);
    NonLinearEquationSolverOptions options;
    options.mprerr = 0;
    options.mprmon = 0;
    options.mprsol = 0;
    options.nitmax = request.maxIterations;
    if (s.eclipses && !s.nlp.usesIntegratedJacobian()) options.ajdel = kEclipseDifferenceIncrement;
    const long before = s.nlp.evaluations;
    int code = 1;
    try {
        code = s.nlp.Solve(kUnknowns, r.z.data(), scale, request.relativeTolerance, options);
    } catch (const LtException&) {
        code = -1;
    } catch (const DomainLeft&) {
        code = -1;
    }
    evaluations += s.nlp.evaluations - before;
    if (code != 0 && code != 4) return r;
    Point g{};
    if (!s.residuals(days, epsilon, r.z, g)) return r;
    ++evaluations;
    r.accepted = true;
    r.residualNorm = norm(g);
    return r;
}

// min over the minimum-time extremal and the revolution of Psi = P/m - lambda_m C (scaled units),
// the thrust part of its Hamiltonian per unit of thrust; 0 when the propagation fails.
double smallestPsi(Shooting& s, const Unknowns& minimumTime) {
    // The minimum time in the throttle's rule: the throttle held at full thrust.
    setObjective(s.dynamics, Objective::minimumPropellant(0.0, 0.0, true));
    s.nlp.setFixedDuration(0.0);
    double z[AveragedProblemNlp::kUnknowns];
    minimumTime.toArray(z);
    s.nlp.prepareScaling(z);
    std::vector<double> times;
    std::vector<AveragedProblemNlp::Point14> points;
    if (s.nlp.getTrajectory(z, times, points) <= 0 || points.empty()) return 0.0;
    const double C = s.dynamics.getMassFlowFactor();
    double least = std::numeric_limits<double>::infinity();
    for (const AveragedProblemNlp::Point14& p : points) {
        equinoctial::OrbitTerms o;
        equinoctial::computeOrbitTerms(p.data(), o);
        const double* costate = p.data() + 7;
        for (int k = 0; k < kSwitchSamples; ++k) {
            const double L = kTwoPi * k / kSwitchSamples;
            equinoctial::PointTerms t;
            equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
            equinoctial::PrimerTerms pr;
            equinoctial::computePrimer(o, t, costate, pr);
            const double P = std::sqrt(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
            least = std::min(least, P * o.invM - costate[6] * C);
        }
    }
    return std::isfinite(least) ? least : 0.0;
}

// The minimum-time transfer with the throttle at full thrust (cost weight 0) in place of the 24-node
// rule: seven unknowns, lambda_t = -1, solved from u; its transfer time in days.
bool refineMinimumTime(Shooting& s, double secondsPerUnit, Unknowns& u, double& days, PropellantFigures& figures) {
    // The minimum time in the throttle's rule: the throttle held at full thrust.
    setObjective(s.dynamics, Objective::minimumPropellant(0.0, 0.0, true));
    s.nlp.setFixedDuration(0.0);
    double z[AveragedProblemNlp::kUnknowns];
    u.toArray(z);
    double scale[AveragedProblemNlp::kUnknowns];
    std::fill(scale, scale + AveragedProblemNlp::kUnknowns, 1.0);
    NonLinearEquationSolverOptions options;
    options.mprerr = 0;
    options.mprmon = 0;
    options.mprsol = 0;
    options.nitmax = 20;
    if (s.eclipses && !s.nlp.usesIntegratedJacobian()) options.ajdel = kEclipseDifferenceIncrement;
    const long before = s.nlp.evaluations;
    int code = 1;
    try {
        code = s.nlp.Solve(AveragedProblemNlp::kUnknowns, z, scale, 1e-10, options);
        double g[AveragedProblemNlp::kUnknowns];
        if ((code == 0 || code == 4) && s.nlp.Function(AveragedProblemNlp::kUnknowns, z, g) != 0) code = -1;
    } catch (const LtException&) {
        code = -1;
    } catch (const DomainLeft&) {
        code = -1;
    }
    figures.evaluations += s.nlp.evaluations - before;
    if (code != 0 && code != 4) return false;
    u = Unknowns::fromArray(z);
    const auto y = s.last();
    days = ConstStateVector(y.data()).time() * secondsPerUnit / kSecondsPerDay;
    return true;
}

// The minimum-time unknowns scaled into a propellant extremal: (k lambda, theta, tau0 C - k), tau0
// the power chain's thrust at the start in units of the reference (1 without a power model): with
// the level, Hbar = tau <k Psi - C> + lambda_t a^(3/2) vanishes for lambda_t = k lambda_t^mt + tau C.
Point scaledMinimumTime(const Unknowns& u, double k, double C, double tau0) {
    Point z{};
    for (int i = 0; i < 6; ++i) z[i] = k * u.costates[i];
    z[6] = u.theta;
    z[7] = tau0 * C - k;
    return z;
}

// The power chain's thrust at the start (time entry 0, the epoch) in units of the reference; 1
// without a power model or with a power constant in time.
double startThrustLevel(const Shooting& s, const ProblemScaling& units) {
    if (!s.dynamics.powerVaries()) return 1.0;
    const double unitDays = secondsPerTheta(units) / kSecondsPerDay;
    return s.dynamics.powerChain()->levelAt(0.0, unitDays).thrust;
}

Unknowns unknownsOf(const Point& z) {
    Unknowns u = Unknowns::fromArray(z.data());
    u.timeCostate = z[7];
    return u;
}

Point pointOf(const Unknowns& u) {
    Point z{};
    u.toArray(z.data());
    z[7] = u.timeCostate;
    return z;
}

// Continues the extremal z of (from, epsilon) to the duration `to` in adaptive steps with a secant
// predictor. On failure returns false with the duration reached in `from` and its extremal in z.
bool continueDuration(Shooting& s, double& from, double to, double epsilon, Point& z, const PropellantRequest& request,
                      PropellantFigures& figures) {
    const double start = from;
    double t = 0.0, tPrevious = 0.0, step = 1.0;
    Point previous = z;
    for (int k = 0; k < kMaxSteps && t < 1.0; ++k) {
        const double next = std::min(1.0, t + step);
        Point guess = z;
        if (t > 0.0)
            for (int i = 0; i < kUnknowns; ++i) guess[i] += (z[i] - previous[i]) * (next - t) / (t - tPrevious);
        const double days = start + next * (to - start);
        const StepResult r = newtonStep(s, days, epsilon, guess, request, figures.evaluations);
        if (r.accepted) {
            previous = z;
            tPrevious = t;
            z = r.z;
            t = next;
            from = days;
            figures.residualNorm = r.residualNorm;
            ++figures.steps;
            if (request.verbose) log::info("Minimum propellant: %.4f days at smoothing %g\n", days, epsilon);
            step = std::min(2.0 * step, 1.0);
        } else {
            step *= 0.5;
            if (step < kMinDurationStep) break;
        }
    }
    return t >= 1.0;
}

// Lowers the smoothing of the extremal z of `days` from epsilon, by a factor 4 a step (closer steps
// after a failure), to the bang-bang throttle once below kSmoothingEnd. When that last step fails,
// or the steps stall below kSmoothingKeep, the extremal of the smallest smoothing is kept: its
// propellant is within epsilon ln 2 C s_f of the bang-bang one (docs/min-propellant.md). false when
// a step above kSmoothingKeep fails.
bool continueSmoothing(Shooting& s, double days, double& epsilon, Point& z, const PropellantRequest& request,
                       PropellantFigures& figures) {
    double factor = kSmoothingFactor;
    for (int k = 0; k < kMaxSteps && epsilon > 0.0; ++k) {
        const double next = epsilon < kSmoothingEnd ? 0.0 : epsilon * factor;
        const StepResult r = newtonStep(s, days, next, z, request, figures.evaluations);
        if (r.accepted) {
            z = r.z;
            epsilon = next;
            figures.residualNorm = r.residualNorm;
            ++figures.steps;
            if (request.verbose) log::info("Minimum propellant: %.4f days at smoothing %g\n", days, epsilon);
            factor = kSmoothingFactor;
        } else if (next == 0.0) {
            if (request.verbose)
                log::info("Minimum propellant: the bang-bang throttle did not converge; kept smoothing %g\n", epsilon);
            return true;
        } else {
            factor = std::sqrt(factor);
            if (factor <= 0.95) continue;
            // Stuck below kSmoothingKeep: the extremal reached is kept, its propellant within
            // epsilon ln 2 C s_f of the bang-bang one (under 0.5 kg on the GTO).
            if (epsilon <= kSmoothingKeep) {
                if (request.verbose)
                    log::info("Minimum propellant: the smoothing stopped decreasing; kept smoothing %g\n", epsilon);
                return true;
            }
            return false;
        }
    }
    return true;
}

void fillFigures(const TransferProblem& problem, Shooting& s, const Point& z, double days, PropellantFigures& f) {
    Point g{};
    s.residuals(days, f.smoothing, z, g);
    const auto y = s.last();
    const ThrusterData& thruster = problem.thruster;
    f.durationDays = days;
    f.finalMassKg = y[slot::Mass] * problem.units.massUnit;
    f.propellantKg = problem.initialMass() - f.finalMassKg;
    const double massFlow = thruster.Fth / thruster.g0Isp;  // [kg/s] at full thrust
    f.thrustDays = massFlow > 0.0 ? f.propellantKg / massFlow / kSecondsPerDay : 0.0;
    f.coastDays = std::max(0.0, days - f.thrustDays);
    f.dutyCycle = days > 0.0 ? f.thrustDays / days : 0.0;
    const double elements[5] = {y[slot::Sma] * problem.units.lengthUnit, y[slot::Ex], y[slot::Ey], y[slot::Hx],
                                y[slot::Hy]};
    f.hasMiss = true;
    f.miss = terminalMiss(problem, elements);
    for (int i = 0; i < 7; ++i) f.finalState[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)];
    f.finalState[slot::Sma] = elements[0];
    f.finalState[slot::Mass] = f.finalMassKg;
    f.revolutions = z[6] / problem.units.thrustRatio / kTwoPi;
}

}  // namespace

std::string tooShortMessage(double durationDays, double minimumTimeDays) {
    char line[160];
    std::snprintf(line, sizeof line, "no transfer in %g days: the minimum time is %.1f days", durationDays,
                  minimumTimeDays);
    return line;
}

PropellantResult solvePropellant(const TransferProblem& problem, const PropellantRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    PropellantResult result;
    PropellantFigures& figures = result.figures;
    figures.minimumTimeDays = request.minimumTimeDays;
    const auto finish = [&]() {
        // A solved end is a transfer only when it reaches the target.
        const double targetSma = problem.targetState().keplerian[0];
        if (result.solved() && figures.hasMiss && !figures.miss.within(request.terminal, targetSma)) {
            char residual[64];
            std::snprintf(residual, sizeof residual, "; residual norm %.1e", figures.residualNorm);
            result.outcome = PropellantOutcome::NotConverged;
            result.failure = missMessage(figures.miss, request.terminal, targetSma) + residual;
        }
        figures.wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    const double T = request.durationDays;
    const double Tmin = request.minimumTimeDays;
    if (!(T > 0.0) || !std::isfinite(T)) {
        result.failure = "the duration must be positive, got " + std::to_string(T) + " days";
        return finish();
    }
    if (T < Tmin * (1.0 - kMinimumTimeBand)) {
        result.outcome = PropellantOutcome::TooShort;
        result.failure = tooShortMessage(T, Tmin);
        return finish();
    }

    Shooting s(problem);
    // With the shadow the continuation keeps the forward differences at the wider increment, as
    // the search does (docs/derivatives.md): its many solves near the revolutions that start
    // meeting the shadow took several times longer with integrated Jacobians.
    s.nlp.setIntegratedJacobian(request.jacobian == JacobianMethod::Integrated && !s.eclipses);
    Point units{};
    units[6] = 1.0;
    s.nlp.prepareScaling(units.data());  // the scaling, and with it the mass-flow factor C
    const double C = s.dynamics.getMassFlowFactor();

    // A warm start: the continuation in the duration at the bang-bang throttle.
    if (request.warm) {
        Point z = pointOf(request.warmStart);
        double from = request.warmDays;
        PropellantFigures trial = figures;
        if (continueDuration(s, from, T, 0.0, z, request, trial)) {
            figures = trial;
            result.unknowns = unknownsOf(z);
            result.outcome = PropellantOutcome::Solved;
            fillFigures(problem, s, z, T, figures);
            return finish();
        }
        figures.evaluations = trial.evaluations;
        if (request.verbose) log::info("Minimum propellant: the warm start stopped at %.4f days\n", from);
    }

    // The minimum-time transfer in the throttle's quadrature (nodes on arcs in the eccentric
    // longitude, against 24 in the true longitude): the end of the trade curve, and the transfer
    // the continuation starts from.
    Unknowns minimumTime = request.minimumTime;
    double quadratureDays = Tmin;
    if (!refineMinimumTime(s, secondsPerTheta(problem.units), minimumTime, quadratureDays, figures)) {
        result.failure = "the minimum-time transfer could not be solved again with the throttle";
        return finish();
    }
    figures.minimumTimeDays = quadratureDays;
    const double minimumTimePropellant =
        1.0 - ConstStateVector(s.last().data()).mass() * problem.units.massUnit / problem.initialMass();
    const double psi = smallestPsi(s, minimumTime);
    if (!(psi > 0.0)) {
        result.failure = "the minimum-time transfer could not be propagated for the continuation";
        return finish();
    }
    const double k0 = C / psi;
    const double tau0 = startThrustLevel(s, problem.units);
    // At the minimum time the extremal is k0 times the minimum-time costates with lambda_t = C - k0,
    // the price of time: the first coast arc is born where S = k0 Psi - C touches zero.
    figures.minimumTimeSlope = problem.thruster.Fth / problem.thruster.g0Isp * kSecondsPerDay * (1.0 / psi - 1.0);
    if (T <= std::max(Tmin, quadratureDays) * (1.0 + kMinimumTimeBand)) {
        // The minimum-time transfer is the only one. Its costates times any k >= k0 are a
        // propellant extremal of it; twice k0 keeps the switching function at C or more.
        const Point z = scaledMinimumTime(minimumTime, kStartMultiple * k0, C, tau0);
        result.unknowns = unknownsOf(z);
        result.outcome = PropellantOutcome::Solved;
        fillFigures(problem, s, z, quadratureDays, figures);
        figures.durationDays = T;
        return finish();
    }

    // The start: the costates times 2 k0, where the switching function stays at C or more and the
    // smoothed throttle is 1/(1 + e^(-S/(epsilon C))) everywhere (no root, so the rule's panels do
    // not change under the Newton steps), at the duration it gives. A wide smoothing throttles
    // enough for that duration to depend on the scale of the costates.
    double epsilon = request.startSmoothing;
    Point z = scaledMinimumTime(minimumTime, kStartMultiple * k0, C, tau0);
    Point g{};
    if (!s.residuals(T, epsilon, z, g)) {
        result.failure = "the continuation could not start from the minimum-time transfer";
        return finish();
    }
    // The throttled flight burns less over the same longitude and falls short of the target; spread
    // over a longer transfer it burns about what the minimum-time one does: the duration and theta
    // of the start stretched by the ratio of the two propellants.
    const double startPropellant =
        1.0 - ConstStateVector(s.last().data()).mass() * problem.units.massUnit / problem.initialMass();
    const double stretch = startPropellant > 0.0 ? minimumTimePropellant / startPropellant : 1.0;
    double from = quadratureDays * stretch;
    z[6] *= stretch;
    const StepResult first = newtonStep(s, from, epsilon, z, request, figures.evaluations);
    if (!first.accepted) {
        char line[200];
        std::snprintf(line, sizeof line, "the continuation failed at its first step, %.3f days with the smoothing %g",
                      from, epsilon);
        result.failure = line;
        return finish();
    }
    z = first.z;
    ++figures.steps;
    // In the duration at the wide smoothing, then in the smoothing. When the smoothed transfers
    // cannot come close enough to the minimum time: the smoothing first where the duration stopped,
    // then the rest of the duration at the smallest smoothing reached.
    const bool durationFirst = continueDuration(s, from, T, epsilon, z, request, figures);
    if (!continueSmoothing(s, from, epsilon, z, request, figures)) {
        char line[200];
        std::snprintf(line, sizeof line, "the continuation in the smoothing stopped at %g, at %.3f days", epsilon,
                      from);
        result.failure = line;
        return finish();
    }
    if (!durationFirst && !continueDuration(s, from, T, epsilon, z, request, figures)) {
        char line[200];
        std::snprintf(line, sizeof line, "the continuation in the duration stopped at %.3f days of %.3f (smoothing %g)",
                      from, T, epsilon);
        result.failure = line;
        return finish();
    }
    figures.smoothing = epsilon;
    result.unknowns = unknownsOf(z);
    result.outcome = PropellantOutcome::Solved;
    fillFigures(problem, s, z, T, figures);
    return finish();
}

}  // namespace lowthrust
