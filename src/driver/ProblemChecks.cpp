#include "driver/ProblemChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "core/Constants.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "problem/ProblemUnits.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kSecondsPerDay;
using constants::kStandardGravity;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kYear = 365.25 * kSecondsPerDay;
// Columns of a trajectory row at their printed widths, costates and control included, rounded up.
constexpr double kBytesPerRow = 330.0;
// Rows of a propagation that stores one point per integrator step.
constexpr double kRowsPerStepStorage = 500.0;
// A periapsis closer to the surface than this fraction of the radius is a length in km read as
// metres (250 km given as 250): no orbit of a real transfer grazes the body so.
constexpr double kMinPeriapsisAltitude = 0.005;
// Below this mu (the Moon's is 4.9e12 m^3/s^2) a thrust that is a billion times too strong is a
// mu given in km^3/s^2.
constexpr double kKilometreMuBelow = 1e12;

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    std::va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

class Findings {
public:
    void error(const char* field, std::string message, bool forcible = false) {
        list_.push_back({ProblemFinding::Severity::Error, field, std::move(message), forcible});
    }
    void warning(const char* field, std::string message) {
        list_.push_back({ProblemFinding::Severity::Warning, field, std::move(message), false});
    }
    std::vector<ProblemFinding> take(bool force) {
        for (ProblemFinding& f : list_)
            if (force && f.forcible) f.severity = ProblemFinding::Severity::Warning;
        std::stable_partition(list_.begin(), list_.end(),
                              [](const ProblemFinding& f) { return f.severity == ProblemFinding::Severity::Error; });
        return std::move(list_);
    }

private:
    std::vector<ProblemFinding> list_;
};

// Shape of one orbit: a > 0, 0 <= e < 1 and a periapsis above the central body. Returns true when
// the orbit can be used for the estimates.
bool checkOrbit(Findings& out, const char* section, const State& s, double radius) {
    const double a = s.keplerian[0];
    const double e = s.keplerian[1];
    const std::string sma = std::string("<") + section + ">/<sma>";
    const std::string ecc = std::string("<") + section + ">/<ecc>";
    if (!positive(a)) {
        out.error(sma.c_str(), format("%s: the semi-major axis must be positive, got %g m", sma.c_str(), a));
        return false;
    }
    if (!(e >= 0.0 && e < 1.0)) {
        out.error(ecc.c_str(), format("%s: the eccentricity must be in [0, 1), got %g", ecc.c_str(), e));
        return false;
    }
    const double rp = a * (1.0 - e);
    if (positive(radius) && rp < radius) {
        out.error(sma.c_str(),
                  format("%s: the periapsis radius %.6g km (a = %.6g km, e = %.6g) is below the central body's "
                         "radius %.6g km%s",
                         sma.c_str(), rp / 1e3, a / 1e3, e, radius / 1e3,
                         a < 0.01 * radius ? "; lengths are in metres" : ""));
        return false;
    }
    if (positive(radius) && rp - radius < kMinPeriapsisAltitude * radius) {
        out.error(sma.c_str(),
                  format("<%s>: the periapsis is %.4g km above the central body's surface (radius %.6g km, a = %.6g "
                         "km, e = %.6g); lengths are in metres (an altitude of 250 km is 250000)",
                         section, (rp - radius) / 1e3, radius / 1e3, a / 1e3, e),
                  true);
        return false;
    }
    return true;
}

}  // namespace

TransferEstimate estimateTransfer(const LtProblemDefinition& def) {
    TransferEstimate est{kNaN, kNaN, kNaN, kNaN};
    const double mu = def.mu;
    const double a0 = def.state0.keplerian[0];
    const double af = def.statef.keplerian[0];
    const double m0 = def.spacecraft.mass;
    const double thrust = def.spacecraft.propulsion.Fth;
    const double c = def.spacecraft.propulsion.g0Isp;
    if (!positive(mu) || !positive(a0) || !positive(af) || !positive(m0) || !positive(thrust) || !positive(c))
        return est;
    const double v0 = std::sqrt(mu / a0);
    const double vf = std::sqrt(mu / af);
    // Edelbaum: dv^2 = v0^2 + vf^2 - 2 v0 vf cos(pi/2 di); the energy target leaves the plane free.
    const double di =
        def.constraintType == C_ENERGY ? 0.0 : std::fabs(def.statef.keplerian[2] - def.state0.keplerian[2]);
    const double dv = std::sqrt(std::max(0.0, v0 * v0 + vf * vf - 2.0 * v0 * vf * std::cos(0.5 * kPi * di)));
    // Constant thrust: the mass flow is F/c, and dv = c ln(m0/mf).
    const double burnt = -std::expm1(-dv / c);
    est.deltaV = dv;
    est.propellant = m0 * burnt;
    est.duration = m0 * c / thrust * burnt;
    // Mean of v^3 with v linear in time from v0 to vf: (v0^4 - vf^4) / (4 (v0 - vf)).
    const double meanV3 =
        std::fabs(v0 - vf) > 1e-9 * v0 ? (std::pow(v0, 4) - std::pow(vf, 4)) / (4.0 * (v0 - vf)) : v0 * v0 * v0;
    est.revolutions = est.duration * meanV3 / mu / (2.0 * kPi);
    return est;
}

TrajectorySize estimateTrajectorySize(const LtProblemContext& ctx, double revolutions) {
    TrajectorySize size;
    size.rows = ctx.outputNbOfPoints > 0 ? ctx.outputNbOfPoints * revolutions + 1.0 : kRowsPerStepStorage;
    size.bytes = size.rows * kBytesPerRow;
    return size;
}

std::vector<ProblemFinding> checkProblem(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                         const ProblemCheckOptions& options) {
    Findings out;
    const ThrusterData& p = def.spacecraft.propulsion;
    bool figuresOk = true;
    if (!positive(def.mu)) {
        out.error("<dynamics>/<mu>",
                  format("<dynamics>/<mu>: the gravitational parameter must be positive, got %g m^3/s^2", def.mu));
        figuresOk = false;
    }
    if (!positive(def.radius))
        out.error("<dynamics>/<radius>",
                  format("<dynamics>/<radius>: the central body's radius must be positive, got %g m", def.radius));
    if (!positive(p.Fth)) {
        out.error("<spacecraft>/<thrust>",
                  format("<spacecraft>/<thrust>: the thrust must be positive, got %g N", p.Fth));
        figuresOk = false;
    }
    if (!positive(p.g0Isp)) {
        out.error("<spacecraft>/<Isp>", format("<spacecraft>/<Isp>: the specific impulse must be positive, got %g s",
                                               p.g0Isp / kStandardGravity));
        figuresOk = false;
    }
    if (!positive(def.spacecraft.mass) || !positive(def.state0.mass)) {
        out.error("<spacecraft>/<mass>",
                  format("<spacecraft>/<mass>: the mass must be positive, got %g kg", def.spacecraft.mass));
        figuresOk = false;
    }
    const bool startOk = checkOrbit(out, "orbit", def.state0, def.radius);
    const bool targetOk = !options.needTarget || checkOrbit(out, "target", def.statef, def.radius);
    if (!figuresOk || !startOk) return out.take(options.force);

    if (def.spacecraft.mass > kWarnMass)
        out.warning("<spacecraft>/<mass>", format("<spacecraft>/<mass>: %g kg is over %g t; the mass is in kilograms",
                                                  def.spacecraft.mass, kWarnMass / 1e3));

    // Orbit averaging treats the thrust as a small perturbation over one revolution; the ratio of
    // thrust to gravity is largest where gravity is weakest, at the highest apoapsis of the two ends.
    const auto apoapsis = [](const State& s) { return s.keplerian[0] * (1.0 + s.keplerian[1]); };
    const double rMax =
        options.needTarget && targetOk ? std::max(apoapsis(def.state0), apoapsis(def.statef)) : apoapsis(def.state0);
    const double ratio = p.Fth / def.spacecraft.mass / (def.mu / (rMax * rMax));
    if (!(ratio <= kMaxThrustToGravity) && def.mu < kKilometreMuBelow && ratio * 1e-9 <= kMaxThrustToGravity)
        out.error("<dynamics>/<mu>",
                  format("<dynamics>/<mu>: %g m^3/s^2 makes %g N on %g kg %.3g %% of the gravity at %.6g km; mu is in "
                         "m^3/s^2 (%g if the file gives km^3/s^2)",
                         def.mu, p.Fth, def.spacecraft.mass, 100.0 * ratio, rMax / 1e3, def.mu * 1e9),
                  true);
    else if (!(ratio <= kMaxThrustToGravity))
        out.error("<spacecraft>/<thrust>",
                  format("<spacecraft>/<thrust>: %g N on %g kg is %.3g %% of the gravity at %.6g km, over the %g %% "
                         "for which orbit averaging holds (use --force to solve anyway)",
                         p.Fth, def.spacecraft.mass, 100.0 * ratio, rMax / 1e3, 100.0 * kMaxThrustToGravity),
                  true);
    else if (ratio > kWarnThrustToGravity)
        // The averaged elements differ from the flown ones by terms of the order of the thrust ratio.
        out.warning("<spacecraft>/<thrust>",
                    format("<spacecraft>/<thrust>: %g N on %g kg is %.3g %% of the gravity at %.6g km: the averaged "
                           "transfer may miss the flown one by about %.2g %% in the elements there; "
                           "'lowthrust verify' flies it unaveraged to measure the miss",
                           p.Fth, def.spacecraft.mass, 100.0 * ratio, rMax / 1e3, 100.0 * ratio));

    if (!options.needTarget || !targetOk) return out.take(options.force);

    const TransferEstimate est = estimateTransfer(def);
    const double dry = def.spacecraft.dryMass;
    if (dry > 0.0 && est.propellant > def.spacecraft.mass - dry)
        out.error("<spacecraft>/<mass>",
                  format("<spacecraft>/<mass>: the transfer needs about %.4g kg of propellant (%.4g m/s at Isp %g s), "
                         "more than the %.4g kg the spacecraft carries above its dry mass",
                         est.propellant, est.deltaV, p.g0Isp / kStandardGravity, def.spacecraft.mass - dry));
    if (est.duration > kWarnDuration)
        out.warning("<spacecraft>",
                    format("<spacecraft>: the transfer would last about %.3g years (%.4g m/s at %g N on %g kg)",
                           est.duration / kYear, est.deltaV, p.Fth, def.spacecraft.mass));
    if (est.revolutions > kWarnRevolutions)
        out.warning("<spacecraft>",
                    format("<spacecraft>: the transfer would sweep about %.3g revolutions", est.revolutions));

    if (!(est.revolutions <= kAbsoluteMaxTrajectoryRows)) {
        // Not even one point per orbit fits in memory, and no solve of such a transfer means
        // anything: the figures themselves are off (a unit slip, most likely).
        out.error("<spacecraft>/<mass>",
                  format("<spacecraft>/<mass>: %g kg with %g N makes a transfer of about %.3g revolutions over "
                         "%.3g years, too long to integrate even at one point per orbit; the mass is in kg and "
                         "the thrust in N",
                         def.spacecraft.mass, p.Fth, est.revolutions, est.duration / kYear));
    } else if (options.trajectory && ctx.outputNbOfPoints > 0) {
        // The guess's own length, when there is one, sweeps the revolutions the run writes; Edelbaum's
        // circle-to-circle figure is half of it from an eccentric start.
        double revolutions = est.revolutions;
        const double theta = ctx.initguess_duration;
        if (std::isfinite(theta) && theta > 0.0)
            revolutions = std::max(revolutions, theta / problemUnits(def).thrustRatio / (2.0 * kPi));
        const TrajectorySize size = estimateTrajectorySize(ctx, revolutions);
        if (size.rows > kMaxTrajectoryRows || size.bytes > kMaxTrajectoryBytes) {
            const bool absolute = !(size.rows <= kAbsoluteMaxTrajectoryRows);
            const double density =
                std::max(1.0, std::floor(ctx.outputNbOfPoints *
                                         std::min(kMaxTrajectoryRows / size.rows, kMaxTrajectoryBytes / size.bytes)));
            out.error("<output>/<density>",
                      format("<output>/<density>: %d points per orbit over about %.3g revolutions make a trajectory "
                             "of about %.3g rows (%.3g MB); lower <output>/<density> to %g or less%s",
                             ctx.outputNbOfPoints, revolutions, size.rows, size.bytes / 1e6, density,
                             absolute ? "" : " (or use --force)"),
                      !absolute);
        }
    }
    return out.take(options.force);
}

namespace {

// The entries of u the box moves; theta only when units are given (its box is a duration).
std::string clampingOf(const LtProblemDefinition& def, const Unknowns& u, const ProblemScaling* units) {
    static const char* const kNames[6] = {"costate_sma", "costate_ex", "costate_ey",
                                          "costate_hx",  "costate_hy", "costate_mass"};
    std::string moved;
    auto add = [&moved](const char* name, double from, double to) {
        moved += moved.empty() ? "" : ", ";
        moved += format("%s %g -> %g", name, from, to);
    };
    for (int i = 0; i < 6; ++i) {
        const double v = u.costates[i];
        const double clamped = std::max(-1.0, std::min(1.0, v));
        if (clamped != v) add(kNames[i], v, clamped);
    }
    if (units) {
        // theta's box, as the shooting problem applies it: f seconds of thrusting sweep one unit.
        const double f = secondsPerTheta(*units);
        double lowerBounds[7], upperBounds[7];
        computeBounds(def, lowerBounds, upperBounds);
        const double lower = lowerBounds[6] / f;
        const double upper = upperBounds[6] / f;
        const double theta = u.theta;
        const double clamped = std::max(lower, std::min(upper, theta));
        if (std::isfinite(theta) && clamped != theta) add("nrev", theta, clamped);
    }
    if (moved.empty()) return moved;
    return "the initial guess is outside the solver's box and was moved: " + moved;
}

}  // namespace

std::string describeGuessClamping(const LtProblemDefinition& def, const LtProblemContext& ctx) {
    const Unknowns u = Unknowns::fromContext(ctx);
    if (!TransferProblem::figureFault(def).empty()) return clampingOf(def, u, nullptr);
    const ProblemScaling units = problemUnits(def);
    return clampingOf(def, u, &units);
}

std::string describeGuessClamping(const TransferProblem& problem, const Unknowns& u) {
    return clampingOf(problem.definition, u, &problem.units);
}

}  // namespace lowthrust
