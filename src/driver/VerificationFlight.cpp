/*
 * Flies a solved transfer (its costates and transfer length) through the osculating equinoctial
 * equations and measures how far it lands from the averaged solution and from the target.
 * flyProblem first refuses requests the flight cannot fly, then propagates the averaged solution
 * twice, once with the model's own quadrature and once with a set number of nodes, and picks one
 * as the reference. It lays one-revolution windows over that reference and has the flight keep its
 * element integrals at the window ends. Those integrals give the flown mean elements, which are
 * set beside the averaged ones. The report also carries the final osculating miss to the target,
 * the gap between the two quadratures and a row-by-row trajectory.
 */
#include "driver/VerificationFlight.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/Constants.h"
#include "core/Error.h"
#include "core/Interrupt.h"
#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "problem/AveragedDynamics.h"
#include "problem/Unknowns.h"
#include "propagation/OsculatingFlight.h"

namespace lowthrust {

namespace {

using constants::kDegreesPerRadian;
using constants::kSecondsPerDay;
using constants::kTwoPi;

// Below these the target's node (inclination) or pericenter (eccentricity) is not defined.
constexpr double kDefinedAngle = 1e-6;
// Tolerance of the averaged propagation whose dense output the flight reads.
constexpr double kAveragedTolerance = 1e-10;

// NaN fails std::isfinite, so NaN, infinities, zero and negatives are all refused.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// Never returns: it formats the value with %g into a 400-character buffer (snprintf cuts longer
// text) and throws LtException.
[[noreturn]] void refuse(const char* what, double value, const char* unit) {
    char message[400];
    std::snprintf(message, sizeof message, "the flight needs %s, got %g%s", what, value, unit);
    throw LtException(message);
}

// e, i, node and argument of pericenter (radians) of (a, ex, ey, hx, hy).
struct Angles {
    double e, i, raan, aop;
};

// Reads el as (a, ex, ey, hx, hy) with h = tan(i/2). The argument of pericenter is the pericenter
// longitude minus the node and is left unwrapped. Example: ex = 0.1, ey = 0, hx = 0, hy =
// tan(0.05) gives e = 0.1, i = 0.1 rad, node pi/2 and argument -pi/2.
Angles anglesOf(const double* el) {
    Angles g{};
    g.e = std::hypot(el[1], el[2]);
    const double h = std::hypot(el[3], el[4]);
    g.i = 2.0 * std::atan(h);
    g.raan = std::atan2(el[4], el[3]);
    g.aop = std::atan2(el[2], el[1]) - g.raan;
    return g;
}

// std::remainder gives [-180, 180]; the step below moves -180 to +180, so the result lies in
// (-180, 180]. Example: 270 degrees gives -90, and -180 gives 180.
double wrapDegrees(double radians) {
    double d = std::remainder(radians * kDegreesPerRadian, 360.0);
    if (d <= -180.0) d += 360.0;
    return d;
}

// Differences are flown minus reference. aKm takes both semi-major axes in metres. The node and
// pericenter misses are wrapped so that 359 against 1 degree reads -2. When their flag is off they
// are zero.
OrbitMiss missOf(const double* flown, const double* reference, bool raan, bool aop) {
    const Angles f = anglesOf(flown), r = anglesOf(reference);
    OrbitMiss m;
    m.aKm = (flown[0] - reference[0]) / 1000.0;
    m.aRelative = (flown[0] - reference[0]) / reference[0];
    m.e = f.e - r.e;
    m.iDeg = (f.i - r.i) * kDegreesPerRadian;
    m.hasRaan = raan;
    m.raanDeg = raan ? wrapDegrees(f.raan - r.raan) : 0.0;
    m.hasAop = aop;
    m.aopDeg = aop ? wrapDegrees(f.aop - r.aop) : 0.0;
    return m;
}

// Keeps the signed value of larger magnitude: after -3 and then 2, largest holds -3.
void keepLargest(double value, double& largest) {
    if (std::fabs(value) > std::fabs(largest)) largest = value;
}

// The finiteness tests come before positiveFinite, so an infinite theta gets the generic message
// and only a finite non-positive theta is reported with its value.
void checkUnknowns(const Unknowns& u) {
    for (double v : u.costates)
        if (!std::isfinite(v)) throw LtException("the flight needs finite unknowns (costates and theta)");
    if (!std::isfinite(u.theta)) throw LtException("the flight needs finite unknowns (costates and theta)");
    if (!positiveFinite(u.theta)) refuse("a positive transfer length theta", u.theta, "");
}

// A window of one revolution [lo, hi] of the thrust-normalised time.
struct Window {
    double lo, hi;
};

// What the flight cannot fly, refused before anything is computed.
void checkFlightRequest(const TransferProblem& problem, const FlightRequest& request) {
    // !(x > 0) also refuses a NaN tolerance. A pointsPerRevolution of zero passes, but meanPoints
    // must be at least 1 because meanWindows spreads that many windows.
    checkUnknowns(request.unknowns);
    const FlightSettings& settings = request.settings;
    const FlightMode mode = request.mode;
    if (!(settings.tolerance > 0.0) || settings.pointsPerRevolution < 0 || settings.meanPoints < 1)
        throw LtException("the flight's settings need a positive tolerance and mean points");
    // A minimum-propellant request additionally needs a finite time costate and a smoothing that
    // is finite and at least zero (the !(>= 0) form refuses NaN).
    if (request.objective.propellant()) {
        if (mode == FlightMode::Indirect)
            throw LtException(
                "the indirect flight does not fly the throttle of a minimum-propellant solution (its costate "
                "equations are the minimum-time ones): fly the averaged costates (mode averaged)");
        if (!std::isfinite(request.unknowns.timeCostate))
            throw LtException("the flight of a minimum-propellant solution needs a finite costate of time");
        if (!(request.objective.smoothing >= 0.0) || !std::isfinite(request.objective.smoothing))
            refuse("a non-negative finite smoothing", request.objective.smoothing, "");
    }
    if (problem.powerVaries() && mode == FlightMode::Indirect)
        throw LtException(
            "the indirect flight does not follow a power that changes with time (a distance law or degradation: its "
            "costate equations do not carry the power's rates): fly the averaged costates (mode averaged)");
    if (problem.withEclipses() && mode == FlightMode::Indirect)
        throw LtException(
            "the indirect flight does not fly through the shadow (its costates would jump at each crossing): fly "
            "the averaged costates (mode averaged)");
}

// The windows of one revolution of the averaged orbit (in units of s) whose mean elements the
// flight compares: meanPoints of them spread over the transfer, and the last revolution; and the
// sorted times of their ends, at which the flight keeps its integrals.
void meanWindows(const RecordedPropagation& averaged, double sEnd, double eps, int meanPoints, double averagedLongitude,
                 std::vector<Window>& windows, std::vector<double>& queryTimes) {
    // The period is 2 pi sqrt(a^3) of the averaged scaled a at s, multiplied by eps to put it in
    // units of s.
    double point[RecordedPropagation::kVectorSize];
    auto period = [&](double s) {
        averaged.atTime(s, point);
        return eps * kTwoPi * std::sqrt(point[0] * point[0] * point[0]);
    };
    // The length is capped at sEnd, and the window is centred on centre, then shifted back inside
    // [0, sEnd]. Example: sEnd = 10, period 2, centre 0.5 gives [0, 2] rather than [-0.5, 1.5].
    auto windowAround = [&](double centre) {
        const double length = std::min(period(centre), sEnd);
        double lo = centre - 0.5 * length;
        lo = std::min(std::max(lo, 0.0), sEnd - length);
        return Window{lo, lo + length};
    };
    windows.reserve(static_cast<std::size_t>(meanPoints) + 1);
    // There are no more windows than whole revolutions, and at least one. Example: meanPoints 20
    // over 15.3 revolutions gives 15 windows centred at sEnd (k + 0.5) / 15.
    const int count = std::max(1, std::min(meanPoints, static_cast<int>(averagedLongitude / kTwoPi)));
    for (int k = 0; k < count; ++k) windows.push_back(windowAround(sEnd * (k + 0.5) / count));
    const double lastLength = std::min(period(sEnd), sEnd);
    windows.push_back(Window{sEnd - lastLength, sEnd});  // the last revolution
    for (const Window& w : windows) {
        queryTimes.push_back(w.lo);
        queryTimes.push_back(w.hi);
    }
    // Sorted so that integralsAt can use lower_bound on them. Each window adds both its ends, so a
    // time can appear more than once.
    std::sort(queryTimes.begin(), queryTimes.end());
}

// The flown mean elements (from the integrals at the window ends) against the averaged ones: every
// window's row with the largest misses, and the last revolution's miss.
void addMeanMisses(FlightReport& report, const OsculatingFlight& flight, const RecordedPropagation& averaged,
                   const std::vector<Window>& windows, const std::vector<double>& queryTimes,
                   const ProblemScaling& scaling, bool raan, bool aop) {
    // secondsPerS converts a time in units of s into seconds. It is used for the day column of
    // each row.
    const double L = scaling.lengthUnit;
    const double secondsPerS = L / scaling.velocityUnit / scaling.thrustRatio;
    const std::size_t n = static_cast<std::size_t>(flight.size());
    double point[RecordedPropagation::kVectorSize];
    const std::vector<double>& values = flight.queryValues();
    // values holds n numbers per query time, in queryTimes order, with the element integrals
    // starting at kState. lower_bound lands on the first entry equal to a window end.
    auto integralsAt = [&](double s) {
        const auto it = std::lower_bound(queryTimes.begin(), queryTimes.end(), s);
        const std::size_t index = static_cast<std::size_t>(it - queryTimes.begin());
        return values.data() + index * n + OsculatingFlight::kState;
    };
    auto meanRow = [&](const Window& w) {
        MeanRow row;
        const double* lo = integralsAt(w.lo);
        const double* hi = integralsAt(w.hi);
        // The difference of the integrals over the window length is the time average of the five
        // flown elements over that revolution.
        for (int k = 0; k < 5; ++k) row.mean[k] = (hi[k] - lo[k]) / (w.hi - w.lo);
        const double centre = 0.5 * (w.lo + w.hi);
        // The averaged elements are read at the window's centre, and both semi-major axes are then
        // put in metres.
        averaged.atTime(centre, point);
        for (int k = 0; k < 5; ++k) row.averaged[k] = point[k];
        row.mean[0] *= L;
        row.averaged[0] *= L;
        row.days = centre * secondsPerS / kSecondsPerDay;
        return row;
    };
    // Stops before the last window: that one is the last revolution, which is reported on its own
    // as meanMiss after the loop.
    for (std::size_t k = 0; k + 1 < windows.size(); ++k) {
        report.means.push_back(meanRow(windows[k]));
        const MeanRow& r = report.means.back();
        const OrbitMiss m = missOf(r.mean, r.averaged, raan, aop);
        keepLargest(m.aKm, report.largestMeanMiss.aKm);
        keepLargest(m.aRelative, report.largestMeanMiss.aRelative);
        keepLargest(m.e, report.largestMeanMiss.e);
        keepLargest(m.iDeg, report.largestMeanMiss.iDeg);
        keepLargest(m.raanDeg, report.largestMeanMiss.raanDeg);
        keepLargest(m.aopDeg, report.largestMeanMiss.aopDeg);
    }
    report.largestMeanMiss.hasRaan = raan;
    report.largestMeanMiss.hasAop = aop;
    const MeanRow last = meanRow(windows.back());
    report.lastRevolutionDays = last.days;
    report.meanMiss = missOf(last.mean, last.averaged, raan, aop);
}

// The flown trajectory beside the averaged one, row by row.
void addFlownRows(FlightReport& report, const OsculatingFlight& flight, const RecordedPropagation& averaged,
                  const ProblemScaling& scaling) {
    // Each sample holds n numbers, of which the first seven are the state. The averaged solution
    // is read at the same time as each sample.
    const double eps = scaling.thrustRatio;
    const double L = scaling.lengthUnit, M = scaling.massUnit;
    const double secondsPerS = L / scaling.velocityUnit / eps;
    const std::size_t n = static_cast<std::size_t>(flight.size());
    double point[RecordedPropagation::kVectorSize];
    const std::vector<double>& times = flight.sampleTimes();
    const std::vector<double>& samples = flight.sampleValues();
    report.trajectory.reserve(times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        FlightRow row;
        const double* v = samples.data() + k * n;
        averaged.atTime(times[k], point);
        for (int j = 0; j < 7; ++j) {
            row.osculating[j] = v[j];
            row.averaged[j] = point[j];
        }
        row.osculating[0] *= L;
        row.osculating[6] *= M;
        row.averaged[0] *= L;
        // The averaged longitude is held multiplied by eps (as in flyProblem's averagedLongitude),
        // so it is divided back; the flown longitude is not. Both masses go from units of M to kg.
        row.averaged[5] /= eps;
        row.averaged[6] *= M;
        row.days = times[k] * secondsPerS / kSecondsPerDay;
        report.trajectory.push_back(row);
    }
}

}  // namespace

// Every mode other than Indirect is named "averaged".
std::string flightModeName(FlightMode mode) { return mode == FlightMode::Indirect ? "indirect" : "averaged"; }

// Wraps the unknown vector into a request that keeps the request's other fields, such as the
// objective, at their defaults.
FlightReport flyTransfer(const LtProblemDefinition& def, const UnknownVector& unknowns, FlightMode mode,
                         const FlightSettings& settings) {
    FlightRequest request;
    request.unknowns = Unknowns::fromVector(unknowns);
    request.mode = mode;
    request.settings = settings;
    return flyTransfer(def, request);
}

FlightReport flyTransfer(const LtProblemDefinition& def, const FlightRequest& request) {
    checkUnknowns(request.unknowns);
    // The figures the flight's units need (TransferProblem::from would also want the exhaust
    // velocity and a known target kind, which the flight does without).
    const double af = def.statef.keplerian[0];
    const double m0 = def.state0.mass;
    // Each refusal names the offending value with its unit. These are the figures that the units
    // and the flight need.
    if (!positiveFinite(af)) refuse("a positive target semi-major axis", af, " m");
    if (!positiveFinite(m0)) refuse("a positive initial mass", m0, " kg");
    if (!positiveFinite(def.mu)) refuse("a positive mu", def.mu, " m^3/s^2");
    if (!positiveFinite(def.spacecraft.propulsion.Fth))
        refuse("a positive thrust", def.spacecraft.propulsion.Fth, " N");
    return flyProblem(TransferProblem::unchecked(def), request);
}

FlightResult flyProblem(const TransferProblem& problem, const FlightRequest& request) {
    checkFlightRequest(problem, request);
    const FlightSettings& settings = request.settings;
    const FlightMode mode = request.mode;
    const LtProblemDefinition& def = problem.definition;
    const UnknownVector unknowns = request.unknowns.vector();
    const double m0 = def.state0.mass;
    // The two averaged models are built and configured alike; they differ only in the quadrature.
    // resolvedModel takes resolvedNodes when it is positive, and kResolvedNodes otherwise.
    TDynamicsAveragedEquinoctial solvedModel(def.mu, def.cj2, def.radius, problem.thruster);
    ResolvedAveragedEquinoctial resolvedModel(def.mu, def.cj2, def.radius, problem.thruster,
                                              settings.resolvedNodes > 0 ? settings.resolvedNodes : kResolvedNodes);
    // The averaged solution with its eclipses and throttle, as solved (the resolved rule then is the
    // same).
    configureAveragedDynamics(solvedModel, def, request.objective);
    configureAveragedDynamics(resolvedModel, def, request.objective);
    solvedModel.setScalingCoefficients(problem.units);
    resolvedModel.setScalingCoefficients(problem.units);
    const ProblemScaling& scaling = problem.units;
    const double eps = scaling.thrustRatio;
    const double L = scaling.lengthUnit, M = scaling.massUnit;
    const double secondsPerS = L / scaling.velocityUnit / eps;

    // The averaged solution, every step kept.
    double y0[slot::Count];
    writeStartVector(y0, def, request.unknowns);
    const StateVector start(y0);
    // The start's semi-major axis and mass are put in the units L and M that
    // setScalingCoefficients gave the models.
    start.sma() /= L;
    start.mass() /= M;
    RecordedPropagation solved(&solvedModel);
    RecordedPropagation resolved(&resolvedModel);
    // Both propagations always run, because quadratureMiss compares their end points. Interrupted
    // passes through unchanged, and any other failure is rethrown with context.
    for (RecordedPropagation* p : {&solved, &resolved}) {
        p->SetOptions(kAveragedTolerance, kAveragedTolerance, 0.0);
        try {
            p->run(y0);
        } catch (const Interrupted&) {
            throw;
        } catch (const std::exception& e) {
            throw LtException(std::string("the averaged propagation of the solution failed: ") + describe(e));
        }
    }
    // The reference the flight follows is the resolved quadrature when resolvedNodes is set, and
    // the solved one otherwise.
    const RecordedPropagation& averaged = settings.resolvedNodes > 0 ? resolved : solved;
    const double sEnd = averaged.endTime();
    const double averagedLongitude = averaged.endPoint()[slot::Longitude] / eps;

    FlightReport report;
    report.mode = mode;
    report.thrustRatio = eps;
    report.durationDays = sEnd * secondsPerS / kSecondsPerDay;
    report.averagedPropellantKg = m0 - averaged.endPoint()[slot::Mass] * M;
    report.averagedLongitudeRad = averagedLongitude;

    // The rows are refused before any flight. Example: 500 revolutions at 100 points per
    // revolution gives 50002 rows, which is over a maxRows of 50000.
    const double rows = averagedLongitude / kTwoPi * settings.pointsPerRevolution + 2.0;
    if (rows > static_cast<double>(settings.maxRows)) {
        char message[300];
        std::snprintf(message, sizeof message,
                      "the flown trajectory would have %.0f rows (%.0f revolutions), more than %ld: lower the points "
                      "per revolution",
                      rows, averagedLongitude / kTwoPi, settings.maxRows);
        throw LtException(message);
    }

    std::vector<Window> windows;
    std::vector<double> queryTimes;
    meanWindows(averaged, sEnd, eps, settings.meanPoints, averagedLongitude, windows, queryTimes);

    // The flight.
    TDynamicsEquinoctial model(def.mu, def.cj2, def.radius, problem.thruster);
    model.setScalingCoefficients(scaling);
    // The averaged propagation is handed to the flight only in Averaged mode; Indirect flies its
    // own costate equations.
    OsculatingFlight flight(&model, mode == FlightMode::Averaged ? &averaged : nullptr);
    if (problem.withEclipses()) {
        FlightShadow shadow;
        shadow.model = problem.eclipse();
        shadow.epochDays = problem.epochDays();
        // The shadow works in the flight's units: days per unit of s, and the body's and Sun's
        // radii in units of L.
        shadow.daysPerUnit = secondsPerS / kSecondsPerDay;
        shadow.radius = def.radius / L;
        shadow.sunRadius = kSunRadius / L;
        if (!(def.radius > 0.0)) refuse("a positive body radius for the shadow", def.radius, " m");
        flight.setShadow(shadow);
    }
    if (request.objective.propellant()) flight.setThrottle(true, request.objective.smoothing);
    if (problem.powerVaries()) flight.setPower(powerSettingsOf(def), secondsPerS / kSecondsPerDay);
    flight.setPerturbations(solvedModel.perturbationRates());
    flight.SetOptions(settings.tolerance, settings.tolerance, 0.0);
    // maxSteps is capped at 4e9 so that it fits an unsigned int (below 2^32, about 4.29e9).
    flight.SetNMax(static_cast<unsigned>(std::min<long>(settings.maxSteps, 4000000000L)));
    flight.setQueryTimes(queryTimes);
    flight.setSamplesPerRevolution(settings.pointsPerRevolution);
    const int n = flight.size();
    // The integrals start at zero, so their values at the window ends difference into window
    // means.
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < 5; ++k) y[static_cast<std::size_t>(k)] = def.state0.equinoctial[static_cast<std::size_t>(k)];
    y[0] /= L;
    const double startLongitude = def.state0.equinoctial[5];
    y[5] = startLongitude;
    // The scaled mass starts at 1 because the mass unit is m0.
    y[6] = 1.0;  // m0 / massUnit
    // The costates sit after the state and the integrals: the five element costates from
    // unknowns[0..4], the longitude costate at zero, and the mass costate from unknowns[5].
    if (mode == FlightMode::Indirect) {
        const std::size_t c = OsculatingFlight::kState + OsculatingFlight::kIntegrals;
        for (std::size_t k = 0; k < 5; ++k) y[c + k] = unknowns[k];
        y[c + 5] = 0.0;
        y[c + 6] = unknowns[5];
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        // The flight runs over the same span [0, sEnd] as the averaged reference.
        const int result = flight.fly(0.0, y.data(), sEnd);
        // A negative code means the integration stopped early. The message gives the day, a and e
        // where it stopped, read from the flight's end point.
        if (result < 0) {
            const std::vector<double>& at = flight.endPoint();
            const double lastS = flight.xout;
            char message[400];
            std::snprintf(message, sizeof message,
                          "the integration stopped (code %d) at day %.3f of %.3f on a = %.1f km, e = %.6f: the "
                          "steering drives the orbit out of the equations' domain",
                          result, lastS * secondsPerS / kSecondsPerDay, report.durationDays, at[0] * L / 1000.0,
                          std::hypot(at[1], at[2]));
            throw LtException(message);
        }
    } catch (const Interrupted&) {
        throw;
    } catch (const std::exception& e) {
        throw LtException(std::string("the ") + flightModeName(mode) + " flight failed: " + describe(e));
    }
    report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.steps = flight.steps();
    report.evaluations = flight.evaluations();
    report.throttleSwitches = static_cast<long>(flight.switchTimes().size());

    const std::vector<double>& end = flight.endPoint();
    // The propellant and the longitude are measured from the flight's end point against m0 and the
    // start longitude.
    report.propellantKg = m0 - end[6] * M;
    report.longitudeRad = end[5] - startLongitude;
    report.revolutions = report.longitudeRad / kTwoPi;

    // Targets that fix the node or the pericenter.
    const double* target = def.statef.equinoctial.data();
    const Angles targetAngles = anglesOf(target);
    const TerminalConstraintType kind = def.constraintType;
    // The node is compared when the constraint fixes it, or for a full orbit target inclined above
    // 1e-6 rad. The pericenter is compared likewise when the target's eccentricity is above 1e-6.
    const bool raan = kind == C_SMA_ECC_INC_RAAN || (kind == C_ORBIT && targetAngles.i > kDefinedAngle);
    const bool aop = kind == C_SMA_ECC_INC_AOP || (kind == C_ORBIT && targetAngles.e > kDefinedAngle);

    addMeanMisses(report, flight, averaged, windows, queryTimes, scaling, raan, aop);

    // The arrival's semi-major axis is put in metres, to compare with the target's equinoctial
    // elements.
    double arrival[5];
    for (int k = 0; k < 5; ++k) arrival[k] = end[static_cast<std::size_t>(k)];
    arrival[0] *= L;
    report.finalOsculatingMiss = missOf(arrival, target, raan, aop);
    // The solved and resolved averaged end points differ only by the quadrature, so their miss
    // measures the quadrature's error.
    double solvedEnd[5], resolvedEnd[5];
    for (int k = 0; k < 5; ++k) {
        solvedEnd[k] = solved.endPoint()[k];
        resolvedEnd[k] = resolved.endPoint()[k];
    }
    solvedEnd[0] *= L;
    resolvedEnd[0] *= L;
    report.quadratureMiss = missOf(solvedEnd, resolvedEnd, raan, aop);
    addFlownRows(report, flight, averaged, scaling);
    return report;
}

}  // namespace lowthrust
