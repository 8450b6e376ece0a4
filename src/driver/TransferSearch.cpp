#include "driver/TransferSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <Eigen/Core>
#include <Eigen/LU>

#include "core/Constants.h"
#include "core/Interrupt.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/ShootingSetup.h"
#include "dynamics/StateVector.h"
#include "problem/AveragedDynamics.h"
#include "problem/ProblemUnits.h"
#include "problem/Unknowns.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/GuardedProblemNlp.h"
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

namespace {

using constants::kSecondsPerDay;
using constants::kTwoPi;

constexpr int kUnknowns = AveragedProblemNlp::kUnknowns;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThetaSpread = 3.0;      // theta runs over [estimate / 3, estimate * 3]
constexpr double kSameThetaTol = 1e-6;    // relative: well above the Newton tolerance's effect
constexpr double kSameCostateTol = 1e-4;  // absolute, costates are of order 1
constexpr auto kWaitPeriod = std::chrono::milliseconds(50);
constexpr double kPericentreFloor = 0.5;    // lowest pericentre radius, in body radii
constexpr int kContinuedExtremals = 3;      // extremals continued, shortest first
constexpr double kOrientationFloor = 1e-3;  // e and i [rad] below which an orientation is free
constexpr double kMinContinuationStep = 1.0 / 16.0;
constexpr int kMaxContinuationSteps = 16;
// The shadow continuation: the shadow grows from nothing, and a long passage at apogee (the
// September GTO's) changes the extremal a lot on the way; first step a quarter, down to 1/256.
constexpr double kFirstShadowStep = 0.25;
constexpr double kMinShadowStep = 1.0 / 256.0;
constexpr int kMaxShadowSteps = 64;
constexpr const char* kShadowRoute = "shadow continuation";
// The Moon, the Sun and the drag grow from nothing on the unperturbed extremals.
constexpr const char* kPerturbationRoute = "perturbation continuation";

// Messages of the attempts are not the user's business: only the search speaks. The flag marks the
// threads whose messages the search's sink drops.
thread_local bool tSilenced = false;

struct SilencedThread {
    SilencedThread() { tSilenced = true; }
    ~SilencedThread() { tSilenced = false; }
    SilencedThread(const SilencedThread&) = delete;
    SilencedThread& operator=(const SilencedThread&) = delete;
};

// Radical inverse of index in base with the digits permuted by perm (perm[0] = 0 keeps the
// sequence's points inside [0, 1)).
double scrambledRadicalInverse(std::uint64_t index, int base, const std::vector<int>& perm) {
    double result = 0.0;
    double factor = 1.0 / base;
    while (index > 0) {
        result += perm[static_cast<std::size_t>(index % static_cast<std::uint64_t>(base))] * factor;
        index /= static_cast<std::uint64_t>(base);
        factor /= base;
    }
    return result;
}

// A 64-bit generator with the same sequence on every platform (splitmix64), for the permutations.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::vector<int> digitPermutation(int base, std::uint64_t& state) {
    std::vector<int> perm(static_cast<std::size_t>(base));
    for (int i = 0; i < base; ++i) perm[static_cast<std::size_t>(i)] = i;
    for (int i = base - 1; i > 1; --i) {
        const int j = 1 + static_cast<int>(splitmix(state) % static_cast<std::uint64_t>(i));  // keep 0 fixed
        std::swap(perm[static_cast<std::size_t>(i)], perm[static_cast<std::size_t>(j)]);
    }
    return perm;
}

double wrap(double angle) { return std::remainder(angle, kTwoPi); }

// The driver's box without its costates' part: the design keeps its starts inside [-1, 1], but a
// continuation carries extremals wherever they lead (LEO to GEO needs a costate of a near 4.5).
void openCostateBox(AveragedProblemNlp& nlp, const LtProblemDefinition& def) {
    double lower[kUnknowns], upper[kUnknowns];
    computeBounds(def, lower, upper);
    for (int i = 0; i < 6; ++i) {
        lower[i] = -std::numeric_limits<double>::infinity();
        upper[i] = std::numeric_limits<double>::infinity();
    }
    nlp.setBounds(lower, upper);
}

// The target kind with the fewer conditions whose extremals start the target continuation of
// type: the plane's and the ellipse's orientation left free. false when there is none, or when
// relaxing changes nothing (a circular equatorial orbit has no orientation to free).
bool relaxedKind(const LtProblemDefinition& def, TerminalConstraintType& relaxed) {
    const double e = def.statef.keplerian[1];
    const double i = def.statef.keplerian[2];
    switch (def.constraintType) {
        case C_SMA_ECC_INC_RAAN:
        case C_SMA_ECC_INC_AOP: relaxed = C_SMA_ECC_INC; return true;
        case C_ORBIT:
            // The relaxed conditions on e^2 and tan^2(i/2) have no gradient at 0.
            relaxed = C_SMA_ECC_INC;
            return e > kOrientationFloor && std::fabs(i) > kOrientationFloor;
        default: return false;
    }
}

// Deterministic reading of the outcomes in start order, shared by the phases.
class ExtremalBook {
public:
    ExtremalBook(const SearchOptions& options, SearchReport& report) : options_(options), report_(report) {}

    // Reads the outcome of the next start; true when this start brought a new extremal.
    bool read(const AttemptOutcome& outcome, int start, const std::string& route) {
        ++report_.startsRun;
        ++readInPhase_;
        if (!outcome.cancelled) report_.evaluations += outcome.evaluations;
        if (!outcome.accepted()) return false;
        ++report_.converged;
        ++convergedInPhase_;
        for (Extremal& e : report_.extremals) {
            if (sameExtremal(e.unknowns, outcome.x)) {
                ++e.hits;
                ++sinceNew_;
                return false;
            }
        }
        Extremal e;
        e.unknowns = outcome.x;
        e.days = outcome.days;
        e.start = start;
        e.hits = 1;
        e.route = route;
        report_.extremals.push_back(e);
        sinceNew_ = 0;
        return true;
    }
    void newPhase() {
        readInPhase_ = 0;
        convergedInPhase_ = 0;
        sinceNew_ = 0;
    }
    bool stall() const {
        return readInPhase_ >= options_.minStarts && convergedInPhase_ > 0 && sinceNew_ >= options_.stallConverged;
    }
    int readInPhase() const { return readInPhase_; }
    int convergedInPhase() const { return convergedInPhase_; }

private:
    const SearchOptions& options_;
    SearchReport& report_;
    int readInPhase_ = 0;
    int convergedInPhase_ = 0;
    int sinceNew_ = 0;
};

// Why a phase of starts ended.
enum class PhaseEnd { Budget, Stall, Probe, TimeLimit, Interrupted };

struct Clock {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }
};

// Runs attempts 0..count-1 of job on the worker threads and reads their outcomes in start order
// with read (on the calling thread); read returns true to stop. Outcomes after the stopping start
// are discarded, so what is read does not depend on the number of threads.
class StartPool {
public:
    using Job = std::function<AttemptOutcome(int index, const std::atomic<bool>* cancel)>;
    using Read = std::function<bool(int index, const AttemptOutcome& outcome)>;

    StartPool(const SearchOptions& options, const Clock& clock, int jobs)
        : options_(options), clock_(clock), jobs_(jobs) {}

    PhaseEnd run(int count, const Job& job, const Read& read) {
        if (count <= 0) return PhaseEnd::Budget;
        std::vector<AttemptOutcome> outcomes(static_cast<std::size_t>(count));
        std::vector<char> done(static_cast<std::size_t>(count), 0);
        std::atomic<int> next{0};
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        std::condition_variable ready;
        int finishedWorkers = 0;
        std::exception_ptr failure;

        auto worker = [&]() {
            const SilencedThread silenced;
            for (;;) {
                if (cancel.load()) break;
                const int i = next.fetch_add(1);
                if (i >= count) break;
                AttemptOutcome outcome;
                try {
                    outcome = job(i, &cancel);
                } catch (const AttemptCancelled&) {
                    outcome.cancelled = true;
                } catch (...) {
                    // An interruption or an unexpected error: stop everything and hand it over.
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (!failure) failure = std::current_exception();
                    cancel.store(true);
                    outcome.cancelled = true;
                }
                const std::lock_guard<std::mutex> lock(mutex);
                outcomes[static_cast<std::size_t>(i)] = outcome;
                done[static_cast<std::size_t>(i)] = 1;
                ready.notify_all();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            ++finishedWorkers;
            ready.notify_all();
        };

        const int threads = std::max(1, std::min(jobs_, count));
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

        PhaseEnd end = PhaseEnd::Budget;
        int prefix = 0;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (prefix < count && !stopping) {
                while (prefix < count && done[static_cast<std::size_t>(prefix)]) {
                    const AttemptOutcome outcome = outcomes[static_cast<std::size_t>(prefix)];
                    if (outcome.cancelled) {
                        stopping = true;
                        break;
                    }
                    lock.unlock();
                    const bool stop = read(prefix, outcome);
                    lock.lock();
                    ++prefix;
                    if (stop) {
                        stopping = true;
                        end = PhaseEnd::Stall;
                        break;
                    }
                }
                if (stopping || prefix >= count) break;
                if (finishedWorkers == threads) break;  // defensive: nothing more will come
                ready.wait_for(lock, kWaitPeriod);
                lock.unlock();
                if ((options_.checkpoint && options_.checkpoint()) || interruptRequested()) {
                    end = PhaseEnd::Interrupted;
                    stopping = true;
                } else if (options_.timeLimit > 0.0 && clock_.elapsed() > options_.timeLimit) {
                    end = PhaseEnd::TimeLimit;
                    stopping = true;
                }
                lock.lock();
            }
        }
        cancel.store(true);
        for (std::thread& t : pool) t.join();
        if (failure) std::rethrow_exception(failure);
        // A stop request of the process (Ctrl-C) leaves as the library's interruption.
        if (end == PhaseEnd::Interrupted && interruptRequested()) throw Interrupted();
        return end;
    }

private:
    const SearchOptions& options_;
    const Clock& clock_;
    int jobs_;
};

}  // namespace

double transferDays(const LtProblemDefinition& def, double finalMass) {
    const ThrusterData& p = def.spacecraft.propulsion;
    return (def.state0.mass - finalMass) / (p.Fth / p.g0Isp) / kSecondsPerDay;
}

double estimateTransferLength(const LtProblemDefinition& def) {
    const double mu = def.mu;
    const double a0 = def.state0.keplerian[0];
    const double af = def.statef.keplerian[0];
    const double v0 = std::sqrt(mu / a0);
    const double vf = std::sqrt(mu / af);
    // Edelbaum's circle-to-circle delta-v with the plane change, when the target fixes it.
    double di = 0.0;
    if (def.constraintType != C_ENERGY) di = std::fabs(wrap(def.statef.keplerian[2] - def.state0.keplerian[2]));
    double dv = std::sqrt(std::max(0.0, v0 * v0 + vf * vf - 2.0 * v0 * vf * std::cos(kHalfPi * di)));
    // Eccentricity: the averaged optimal rate de/dt is about (3/2)... of F/(m v) at the best; a
    // factor of one keeps the estimate inside the spread.
    if (def.constraintType != C_ENERGY) {
        const double de = std::fabs(def.statef.keplerian[1] - def.state0.keplerian[1]);
        dv += de * std::sqrt(v0 * vf);
    }
    const ThrusterData& p = def.spacecraft.propulsion;
    const double m0 = def.state0.mass;
    // Full thrust from m0: t = m0 c / F (1 - exp(-dv / c)).
    const double t = m0 * p.g0Isp / p.Fth * -std::expm1(-dv / p.g0Isp);
    // Mean of n = v^3 / mu over v running linearly from v0 to vf.
    const double meanV3 =
        std::fabs(v0 - vf) < 1e-9 * v0 ? v0 * v0 * v0 : (std::pow(v0, 4) - std::pow(vf, 4)) / (4.0 * (v0 - vf));
    const double theta = problemUnits(def).thrustRatio * t * meanV3 / mu;
    return theta > 0.0 && std::isfinite(theta) ? theta : 1.0;
}

std::array<double, 7> designStart(int index, unsigned long seed, double thetaEstimate) {
    static constexpr int kBases[kUnknowns] = {2, 3, 5, 7, 11, 13, 17};
    std::uint64_t state = 0x5DEECE66DULL ^ (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ULL);
    std::array<double, 7> x{};
    // Index 0 of a Halton sequence is the origin of every dimension: start from 1. A random shift
    // per dimension (modulo 1) after the digit scrambling breaks the alignment of the low bases.
    const auto n = static_cast<std::uint64_t>(index) + 1;
    for (int d = 0; d < kUnknowns; ++d) {
        const std::vector<int> perm = digitPermutation(kBases[d], state);
        const double shift = static_cast<double>(splitmix(state) >> 11) * 0x1.0p-53;
        double u = scrambledRadicalInverse(n, kBases[d], perm) + shift;
        u -= std::floor(u);
        if (d < 6)
            x[static_cast<std::size_t>(d)] = 2.0 * u - 1.0;
        else
            x[6] = thetaEstimate * std::exp((2.0 * u - 1.0) * std::log(kThetaSpread));
    }
    return x;
}

bool sameExtremal(const std::array<double, 7>& a, const std::array<double, 7>& b) {
    if (std::fabs(a[6] - b[6]) > kSameThetaTol * std::max(std::fabs(a[6]), std::fabs(b[6]))) return false;
    for (int i = 0; i < 6; ++i)
        if (std::fabs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > kSameCostateTol) return false;
    return true;
}

bool hasGuess(const LtProblemContext& ctx) { return Unknowns::fromContext(ctx).isGuess(); }

AttemptOutcome runAttempt(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2,
                          const std::array<double, 7>& x, const SearchOptions& options, const std::atomic<bool>* cancel,
                          const std::array<double, 7>* offset, double shadowScale, double perturbationStrength,
                          bool withJacobian) {
    const bool eclipses = def.eclipse != EclipseModel::None && def.hasEpoch;
    const bool perturbed = def.hasEpoch && (def.moon || def.sun || def.drag);
    // The shadow of a smaller body, J2 R^2 unchanged (the dynamics' one radius serves both).
    const double scale = eclipses && shadowScale > 0.0 && shadowScale < 1.0 ? shadowScale : 1.0;
    GuardedAveragedDynamics dynamics(def.mu, scale == 1.0 ? cj2 : cj2 / (scale * scale), scale * def.radius,
                                     dynamicsThruster(def.spacecraft.propulsion));
    // The shadow (with the scaled body) when the problem has one; the search finds minimum-time
    // extremals whatever the file's objective.
    if (eclipses || perturbed) configureAveragedDynamics(dynamics, def, Objective::minimumTime());
    if (perturbed && perturbationStrength != 1.0) {
        Perturbations weaker = perturbationsOf(def);
        weaker.strength = perturbationStrength;
        dynamics.setPerturbations(weaker);
    }
    // Half the body's radius, in the length unit of the attempt (the target's a).
    if (def.radius > 0.0) dynamics.setMinimumPericentre(kPericentreFloor * def.radius / def.statef.keplerian[0]);
    std::unique_ptr<TerminalConstraintBase> constraint = makeTerminalConstraint(def.constraintType);
    GuardedProblemNlp nlp(&dynamics, constraint.get());
    configureShootingProblem(nlp, def, ctx);
    openCostateBox(nlp, def);
    nlp.setStepBudget(options.stepBudget);
    // With the shadow the attempts keep the forward differences at the wider increment: an
    // integrated Jacobian there needs many more steps near the revolutions that start meeting the
    // shadow (docs/derivatives.md), and the continuation's many attempts took several times longer.
    nlp.setIntegratedJacobian(options.jacobian == JacobianMethod::Integrated && !eclipses);
    nlp.setCancelFlag(cancel);
    if (offset) nlp.setResidualOffset(*offset);

    // Fresh scaling and options: the solver writes its final scaling back into xscal.
    double xscal[kUnknowns];
    std::fill(xscal, xscal + kUnknowns, 1.0);
    NonLinearEquationSolverOptions solverOptions;
    solverOptions.mprerr = 0;
    solverOptions.mprmon = 0;
    solverOptions.mprsol = 0;
    solverOptions.nitmax = options.maxIterations;
    if (def.eclipse != EclipseModel::None && !nlp.usesIntegratedJacobian())
        solverOptions.ajdel = kEclipseDifferenceIncrement;

    AttemptOutcome outcome;
    outcome.x = x;
    try {
        if (options.maxIterations > 0) {
            outcome.code = nlp.Solve(kUnknowns, outcome.x.data(), xscal, ctx.rTol, solverOptions);
        } else {
            nlp.prepareScaling(outcome.x.data());  // only the residuals, below
            outcome.code = 0;
        }
        if (outcome.accepted()) {
            // The last evaluation of the solver need not be at the solution: fly it once more for
            // the final mass, which gives the transfer time.
            double g[kUnknowns];
            if (nlp.Function(kUnknowns, outcome.x.data(), g) == 0) {
                std::copy(g, g + kUnknowns, outcome.residuals.begin());
                double last[kStartVectorSize];
                nlp.getPropagator()->getLastPoint(last);
                outcome.days = eclipses ? last[slot::Time] * secondsPerTheta(problemUnits(def)) / kSecondsPerDay
                                        : transferDays(def, last[slot::Mass] * def.state0.mass);
                // Not with the shadow: there the kinks make the integrated Jacobian costly and the
                // tangent a worse predictor than the secant (docs/derivatives.md).
                outcome.hasJacobian =
                    withJacobian && !eclipses &&
                    nlp.Jacobian(kUnknowns, kUnknowns, outcome.x.data(), outcome.jacobian.data()) == 0;
            } else {
                outcome.code = -1;
            }
        }
    } catch (const LtException&) {
        outcome.code = -1;
    } catch (const DomainLeft&) {
        outcome.code = -1;
    }
    outcome.evaluations = nlp.evaluations;
    outcome.domainExits = nlp.domainExits;
    return outcome;
}

namespace {

using UnknownVector = std::array<double, kUnknowns>;

// The step in s of the difference that gives dF/ds.
constexpr double kTangentStep = 1.0 / 1024.0;

// The tangent dx/ds of the path at a point x of it: dF/dx dx/ds = -dF/ds, dF/dx the point's
// Jacobian (at, its residuals F(x, s) beside), dF/ds a difference in s of the residuals at x (toward
// s = 0 near the end). False when the residuals at the moved s could not be evaluated or the
// Jacobian is singular.
// options with that many Newton iterations (0: the residuals only; -1: as they are).
SearchOptions withIterations(SearchOptions options, int iterations) {
    if (iterations >= 0) options.maxIterations = iterations;
    return options;
}

template <typename Attempt>
bool tangentAt(const Attempt& attempt, double s, const AttemptOutcome& at, UnknownVector& dxds, long& evaluations) {
    if (!at.hasJacobian) return false;
    const double ds = s + kTangentStep <= 1.0 ? kTangentStep : -kTangentStep;
    const AttemptOutcome moved = attempt(s + ds, at.x, 0, false);
    evaluations += moved.evaluations;
    if (!moved.accepted()) return false;
    const Eigen::Map<const Eigen::Matrix<double, kUnknowns, kUnknowns, Eigen::RowMajor>> jacobian(at.jacobian.data());
    Eigen::Matrix<double, kUnknowns, 1> rate;
    for (int i = 0; i < kUnknowns; ++i) rate[i] = -(moved.residuals[i] - at.residuals[i]) / ds;
    const Eigen::FullPivLU<Eigen::Matrix<double, kUnknowns, kUnknowns>> lu(jacobian);
    if (!lu.isInvertible()) return false;
    const Eigen::Matrix<double, kUnknowns, 1> t = lu.solve(rate);
    if (!t.allFinite()) return false;
    for (int i = 0; i < kUnknowns; ++i) dxds[i] = t[i];
    return true;
}

// A continuation along s from 0 (x0 solves it) to 1: attempt(s, guess, iterations, withJacobian)
// solves the problem at s from guess (iterations 0: only the residuals there; -1: the options'
// iterations). Adaptive steps (doubled after a success up to maxStep, halved after a failure down to
// minStep) with the tangent predictor (docs/derivatives.md), the secant where a tangent could not
// be had; the outcome at s = 1, or code 1 at the last point reached.
template <typename Attempt>
AttemptOutcome walk(const UnknownVector& x0, double firstStep, double maxStep, double minStep, int maxAttempts,
                    const Attempt& attempt) {
    UnknownVector x = x0, previous = x0, dxds{};
    double s = 0.0, sPrevious = 0.0, step = firstStep;
    AttemptOutcome last;
    last.x = x0;
    long evaluations = 0;
    // The tangent at the start: x0's residuals and Jacobian at s = 0.
    const AttemptOutcome start = attempt(0.0, x0, 0, true);
    evaluations += start.evaluations;
    bool tangent = start.accepted() && tangentAt(attempt, 0.0, start, dxds, evaluations);
    for (int k = 0; k < maxAttempts && s < 1.0; ++k) {
        const double next = std::min(1.0, s + step);
        UnknownVector guess = x;
        if (tangent)
            for (std::size_t i = 0; i < guess.size(); ++i) guess[i] += dxds[i] * (next - s);
        else if (s > 0.0)  // secant predictor along the path
            for (std::size_t i = 0; i < guess.size(); ++i)
                guess[i] += (x[i] - previous[i]) * (next - s) / (s - sPrevious);
        const AttemptOutcome o = attempt(next, guess, -1, next < 1.0);
        evaluations += o.evaluations;
        if (o.accepted()) {
            previous = x;
            sPrevious = s;
            x = o.x;
            s = next;
            step = std::min(2.0 * step, maxStep);
            last = o;
            tangent = s < 1.0 && tangentAt(attempt, s, o, dxds, evaluations);
        } else {
            step *= 0.5;
            if (step < minStep) break;
        }
    }
    last.evaluations = evaluations;
    if (s < 1.0) {
        last.code = 1;
        last.x = x;
    }
    return last;
}

}  // namespace

namespace {

// continueExtremal's path: at s the J2 coefficient cj2From + s (def's - cj2From), the residuals
// offset by (1 - s) offset0.
struct ExtremalPath {
    const LtProblemDefinition& def;
    const LtProblemContext& ctx;
    double cj2From;
    const std::array<double, 7>& offset0;
    const SearchOptions& options;
    const std::atomic<bool>* cancel;
    AttemptOutcome operator()(double s, const std::array<double, 7>& guess, int iterations, bool withJacobian) const {
        std::array<double, 7> offset{};
        for (std::size_t i = 0; i < offset.size(); ++i) offset[i] = (1.0 - s) * offset0[i];
        const double cj2 = cj2From + s * (def.cj2 - cj2From);
        return runAttempt(def, ctx, cj2, guess, withIterations(options, iterations), cancel, &offset, 1.0, 1.0,
                          withJacobian);
    }
};

}  // namespace

AttemptOutcome continueExtremal(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2From,
                                const std::array<double, 7>& x0, const std::array<double, 7>& offset0,
                                const SearchOptions& options, const std::atomic<bool>* cancel) {
    return walk(x0, 1.0, 1.0, kMinContinuationStep, kMaxContinuationSteps,
                ExtremalPath{def, ctx, cj2From, offset0, options, cancel});
}

bool extremalTangent(const LtProblemDefinition& def, const LtProblemContext& ctx, double cj2From,
                     const std::array<double, 7>& offset0, const SearchOptions& options, double s,
                     const std::array<double, 7>& x, std::array<double, 7>& dxds) {
    const ExtremalPath path{def, ctx, cj2From, offset0, options, nullptr};
    const AttemptOutcome at = path(s, x, 0, true);
    long evaluations = 0;
    return at.accepted() && tangentAt(path, s, at, dxds, evaluations);
}

AttemptOutcome continueIntoShadow(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                  const std::array<double, 7>& x0, const SearchOptions& options,
                                  const std::atomic<bool>* cancel) {
    SearchOptions shaded = options;
    shaded.stepBudget = options.stepBudget * 10;
    return walk(x0, kFirstShadowStep, kFirstShadowStep, kMinShadowStep, kMaxShadowSteps,
                [&](double next, const std::array<double, 7>& guess, int iterations, bool withJacobian) {
                    return runAttempt(def, ctx, def.cj2, guess, withIterations(shaded, iterations), cancel, nullptr,
                                      next, 1.0, withJacobian);
                });
}

AttemptOutcome continueIntoPerturbations(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                         const std::array<double, 7>& x0, const SearchOptions& options,
                                         const std::atomic<bool>* cancel) {
    return walk(x0, 0.5, 0.5, 1.0 / 64.0, 16,
                [&](double next, const std::array<double, 7>& guess, int iterations, bool withJacobian) {
                    return runAttempt(def, ctx, def.cj2, guess, withIterations(options, iterations), cancel, nullptr,
                                      1.0, next, withJacobian);
                });
}

namespace {

// The residuals of def at x, in an outcome accepted when they could be evaluated.
AttemptOutcome evaluateAt(const LtProblemDefinition& def, const LtProblemContext& ctx, const std::array<double, 7>& x,
                          const SearchOptions& options, const std::atomic<bool>* cancel) {
    SearchOptions once = options;
    once.maxIterations = 0;
    AttemptOutcome o = runAttempt(def, ctx, def.cj2, x, once, cancel);
    return o;
}

}  // namespace

namespace {

// One search of def: its phases (the continuations into the shadow or the perturbations, the
// direct starts, the J2 and target continuations, the rest of the direct starts, the last resort)
// sharing the book of extremals, the pool of workers and the clock.
class ExtremalSearch {
public:
    ExtremalSearch(const LtProblemDefinition& def_, const LtProblemContext& ctx_, const SearchOptions& options_,
                   SearchReport& report_, bool verbose_, int jobs, double thetaEstimate_)
        : def(def_),
          ctx(ctx_),
          options(options_),
          report(report_),
          verbose(verbose_),
          book(options_, report_),
          pool(options_, clock, jobs),
          targetRoute(options_.continuation && options_.targetContinuation && relaxedKind(def_, relaxed)),
          j2Route(options_.continuation && def_.cj2 != 0.0),
          thetaEstimate(thetaEstimate_) {}

    // The wall time since the search began [s].
    double seconds() const { return clock.elapsed(); }

    void run() {
        // Shadow continuation: the problem without its shadow is the search as it is without
        // eclipses; its shortest extremals are carried into the shadow, which grows from nothing.
        // The other routes run only when that found nothing.
        const bool shadowRoute = options.continuation && def.eclipse != EclipseModel::None && def.hasEpoch;
        if (shadowRoute) {
            if (verbose) log::info("Search: solving without the shadow for a continuation\n");
            LtProblemDefinition light = def;
            light.eclipse = EclipseModel::None;
            SearchOptions lightOptions = nearbyOptionsNow();
            lightOptions.lastResort = options.lastResort;
            continueFrom(nearbySearch(light, lightOptions), def.cj2, kShadowRoute);
            if (report.extremals.empty() && running() && verbose)
                log::info("Search: the continuation into the shadow found nothing; the direct starts\n");
        }
        // Perturbation continuation: the unperturbed problem's shortest extremals, the Moon, the Sun
        // and the drag growing on them; the direct starts only when that found nothing.
        const bool perturbationRoute =
            options.continuation && !shadowRoute && def.hasEpoch && (def.moon || def.sun || def.drag);
        if (perturbationRoute) {
            if (verbose) log::info("Search: solving without the perturbations for a continuation\n");
            LtProblemDefinition plain = def;
            plain.moon = plain.sun = plain.drag = false;
            SearchOptions plainOptions = nearbyOptionsNow();
            plainOptions.lastResort = options.lastResort;
            continueFrom(nearbySearch(plain, plainOptions), def.cj2, kPerturbationRoute);
            if (report.extremals.empty() && running() && verbose)
                log::info("Search: the continuation into the perturbations found nothing; the direct starts\n");
        }
        if (!(shadowRoute || perturbationRoute) || (report.extremals.empty() && running())) directRoutes();
    }

private:
    void reportStart(int index, const AttemptOutcome& o, const char* phase) const {
        if (!verbose || !log::enabled(log::Level::Monitor)) return;
        if (o.accepted())
            log::monitor("   %s start %3d: converged, theta=%.8f (%.3f days, %ld evaluations)\n", phase, index, o.x[6],
                         o.days, o.evaluations);
        else
            log::monitor("   %s start %3d: no solution (code %d, %ld evaluations, %ld left the domain)\n", phase, index,
                         o.code, o.evaluations, o.domainExits);
    }
    void finish(PhaseEnd phaseEnd) {
        report.timedOut = phaseEnd == PhaseEnd::TimeLimit;
        report.interrupted = phaseEnd == PhaseEnd::Interrupted;
    }
    bool running() const { return !report.timedOut && !report.interrupted; }

    // Direct starts on the problem itself, from start number first on; with probing, the phase
    // ends when probeStarts starts in a row have failed.
    PhaseEnd direct(int first, int last, bool probing, const SearchOptions& attemptOptions) {
        return pool.run(
            last - first,
            [&, first](int i, const std::atomic<bool>* cancel) {
                return runAttempt(def, ctx, def.cj2, designStart(first + i, options.seed, thetaEstimate),
                                  attemptOptions, cancel);
            },
            [&, first, probing](int i, const AttemptOutcome& o) {
                book.read(o, first + i, "direct");
                reportStart(first + i, o, "direct");
                directRead = first + i + 1;
                if (book.stall()) return true;
                if (probing && book.convergedInPhase() == 0 && book.readInPhase() >= options.probeStarts) {
                    probed = true;
                    return true;
                }
                return false;
            });
    }

    // Continues the shortest extremals of a nearby problem (starts) into def, as one phase.
    void continueFrom(std::vector<Extremal> starts, double cj2From, const std::string& route) {
        std::sort(starts.begin(), starts.end(), [](const Extremal& a, const Extremal& b) { return a.days < b.days; });
        if (starts.size() > static_cast<std::size_t>(kContinuedExtremals))
            starts.resize(static_cast<std::size_t>(kContinuedExtremals));
        if (starts.empty() || !running()) return;
        book.newPhase();
        end = pool.run(
            static_cast<int>(starts.size()),
            [&](int i, const std::atomic<bool>* cancel) {
                const std::array<double, 7>& x0 = starts[static_cast<std::size_t>(i)].unknowns;
                if (route == kShadowRoute) return continueIntoShadow(def, ctx, x0, options, cancel);
                if (route == kPerturbationRoute) return continueIntoPerturbations(def, ctx, x0, options, cancel);
                std::array<double, 7> offset{};
                if (route != "J2 continuation") {
                    // The residuals of def at the nearby extremal: what the homotopy walks to zero.
                    const AttemptOutcome at = evaluateAt(def, ctx, x0, options, cancel);
                    if (!at.accepted()) return at;
                    offset = at.residuals;
                }
                return continueExtremal(def, ctx, cj2From, x0, offset, options, cancel);
            },
            [&](int i, const AttemptOutcome& o) {
                book.read(o, i, route);
                reportStart(i, o, route.c_str());
                return false;
            });
        finish(end);
    }

    // A route's own search of a nearby problem: its starts and evaluations count in the report.
    std::vector<Extremal> nearbySearch(const LtProblemDefinition& nearby, const SearchOptions& nearbyOptions) {
        SearchReport nearbyReport;
        searchExtremals(nearby, ctx, nearbyOptions, nearbyReport, false);
        report.startsRun += nearbyReport.startsRun;
        report.converged += nearbyReport.converged;
        report.evaluations += nearbyReport.evaluations;
        report.timedOut = report.timedOut || nearbyReport.timedOut;
        report.interrupted = report.interrupted || nearbyReport.interrupted;
        return nearbyReport.extremals;
    }
    // A nearby search's options: the time left, no last resort of its own.
    SearchOptions nearbyOptionsNow() const {
        SearchOptions nearby = options;
        nearby.lastResort = false;
        nearby.checkpoint = options.checkpoint;
        if (options.timeLimit > 0.0) nearby.timeLimit = std::max(1e-3, options.timeLimit - clock.elapsed());
        return nearby;
    }

    // The direct starts, then the J2 and target continuations, the rest of the direct starts and
    // the last resort, each while nothing is found.
    void directRoutes() {
        book.newPhase();
        end = direct(0, options.starts, j2Route || targetRoute, options);
        if (end == PhaseEnd::Stall) report.stoppedEarly = book.convergedInPhase() > 0;
        finish(end);
        const SearchOptions nearbyOptions = nearbyOptionsNow();
        // J2 continuation: the problem without J2 has other extremals, often easier to reach; each
        // of the shortest is carried into J2. Run whenever J2 is on, so that the shortest transfer
        // of either family is kept.
        if (j2Route && running()) {
            if (verbose) log::info("Search: solving without J2 for a continuation\n");
            LtProblemDefinition free = def;
            free.cj2 = 0.0;
            SearchOptions freeOptions = nearbyOptions;
            freeOptions.targetContinuation = report.extremals.empty();
            continueFrom(nearbySearch(free, freeOptions), 0.0, "J2 continuation");
        }

        // Target continuation: the extremals of the target with its orientation left free, walked
        // from the orbit they reach to the target (a Newton homotopy on the residuals).
        if (targetRoute && report.extremals.empty() && running()) {
            if (verbose) log::info("Search: solving with the target's orientation free for a continuation\n");
            LtProblemDefinition loose = def;
            loose.constraintType = relaxed;
            SearchOptions looseOptions = nearbyOptions;
            looseOptions.targetContinuation = false;
            continueFrom(nearbySearch(loose, looseOptions), def.cj2, "target continuation");
        }

        // The continuations found nothing: the rest of the direct starts.
        if (report.extremals.empty() && probed && running()) {
            if (verbose) log::info("Search: the continuation found nothing; back to the direct starts\n");
            book.newPhase();
            end = direct(directRead, options.starts, false, options);
            if (end == PhaseEnd::Stall) report.stoppedEarly = true;
            finish(end);
        }

        // Still nothing: as many new starts again, each with more Newton iterations and
        // integration steps (slow starts that a short budget cut off).
        if (report.extremals.empty() && options.lastResort && running()) {
            if (verbose) log::info("Search: nothing converged; %d more starts with longer attempts\n", options.starts);
            SearchOptions patient = options;
            patient.maxIterations = options.maxIterations * 8 / 5;
            patient.stepBudget = options.stepBudget * 2;
            book.newPhase();
            end = direct(options.starts, 2 * options.starts, false, patient);
            if (end == PhaseEnd::Stall) report.stoppedEarly = true;
            finish(end);
        }
    }

    const LtProblemDefinition& def;
    const LtProblemContext& ctx;
    const SearchOptions& options;
    SearchReport& report;
    const bool verbose;
    const Clock clock;
    ExtremalBook book;
    StartPool pool;
    TerminalConstraintType relaxed = def.constraintType;  // the target's kind with its orientation free
    const bool targetRoute;
    const bool j2Route;
    const double thetaEstimate;
    bool probed = false;
    int directRead = 0;
    PhaseEnd end = PhaseEnd::Budget;
};

}  // namespace

int searchExtremals(const LtProblemDefinition& def, const LtProblemContext& ctx, const SearchOptions& options,
                    SearchReport& report, bool verbose) {
    report = SearchReport();
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int jobs = options.jobs > 0 ? options.jobs : std::max(1, cores);
    report.jobs = jobs;
    const double thetaEstimate = estimateTransferLength(def);
    if (verbose)
        log::info("Search: up to %d starts on %d threads, transfer length estimate theta=%g\n", options.starts, jobs,
                  thetaEstimate);

    // The attempts' messages stay on their threads; the search's own go through as before.
    const log::Sink previous = log::currentSink();
    const log::ScopedSink filter([previous](const log::Message& m) {
        if (tSilenced) return;
        if (previous)
            previous(m);
        else
            log::writeToConsole(m);
    });

    ExtremalSearch search(def, ctx, options, report, verbose, jobs, thetaEstimate);
    search.run();
    std::stable_sort(report.extremals.begin(), report.extremals.end(),
                     [](const Extremal& a, const Extremal& b) { return a.days < b.days; });
    report.route = report.extremals.empty() ? "" : report.extremals.front().route;
    report.seconds = search.seconds();
    return report.extremals.empty() ? -1 : 0;
}

SearchResult searchProblem(const TransferProblem& problem, const SearchRequest& request) {
    SearchResult result;
    const bool verbose = request.verbose;
    SearchReport& report = result.report;
    LtProblemContext ctx;  // the search reads no unknowns and writes nothing back
    const int best = searchExtremals(problem.definition, ctx, request.options, report, verbose);
    if (verbose) {
        log::Buffer summary(log::Level::Info);
        summary.printf("Search: %d starts, %d converged, %zu distinct extremals in %.2f s on %d threads%s\n",
                       report.startsRun, report.converged, report.extremals.size(), report.seconds, report.jobs,
                       report.interrupted    ? " (interrupted)"
                       : report.timedOut     ? " (time limit)"
                       : report.stoppedEarly ? " (no new extremal in the last starts)"
                                             : "");
        for (const Extremal& e : report.extremals)
            summary.printf("   %10.3f days  theta=%.8f  start %d, %d hits, %s\n", e.days, e.unknowns[6], e.start,
                           e.hits, e.route.c_str());
    }
    if (report.interrupted) {
        result.outcome = SearchOutcome::Interrupted;
        return result;
    }
    if (best < 0) {
        result.outcome = SearchOutcome::NotFound;
        return result;
    }
    // The shortest extremal solved once more from itself: the solution record, the summary and the
    // files are exactly those of a solve from a guess.
    const std::string fault = TransferProblem::figureFault(problem.definition);
    if (!fault.empty()) throw LtException::reported("processSolving: " + fault);
    SolveRequest polish = request.polish;
    polish.guess = Unknowns::fromVector(report.extremals.front().unknowns);
    polish.kind = GuessKind::Extremal;
    polish.jacobian = request.options.jacobian;
    polish.multiStart = false;
    polish.verbose = verbose;
    result.solve = solveProblem(problem, polish);
    result.report.shadowDays = result.solve.figures.shadowDays;
    result.report.eclipseRevolutions = result.solve.figures.eclipseRevolutions;
    result.report.solve = result.solve.figures;
    result.outcome = result.solve.solved() ? SearchOutcome::Solved : SearchOutcome::Failed;
    return result;
}

int processSearch(const LtProblemDefinition& def, LtProblemContext& ctx, LtProblemSolution& solution,
                  const SearchOptions& options, SearchReport& report, bool verbose) {
    SearchRequest request;
    request.options = options;
    request.polish = SolveRequest::fromContext(ctx, verbose, GuessKind::Extremal);
    request.verbose = verbose;
    // searchProblem refuses the figures a solve cannot use only once an extremal is found, as
    // processSolving would have; a target kind outside the enumeration is refused by each start.
    const SearchResult result = searchProblem(TransferProblem::unchecked(def), request);
    report = result.report;
    switch (result.outcome) {
        case SearchOutcome::Interrupted: return -2;
        case SearchOutcome::NotFound: solution.res = 1; return -1;
        default: break;
    }
    solution.res = result.solve.newtonCode;
    if (!result.solve.solved()) return -1;
    const std::string name = solution.sProblemName;
    solution = result.solve.solution;
    solution.sProblemName = name;
    result.solve.unknowns.storeIn(ctx);
    return 0;
}

}  // namespace lowthrust
