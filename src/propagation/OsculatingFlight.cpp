#include "propagation/OsculatingFlight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Eigen/Geometry>

#include "averaging/OrbitArcs.h"
#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kTwoPi;
// Sub-intervals of each accepted step on which the shadow functions are sampled: a shadow passage
// lasts several steps of the flight (a GTO's passage at perigee, 3 % of the revolution, about
// three), so only a grazing passage shorter than an eighth of a step can go unseen.
constexpr double kShadowChecksPerStep = 8.0;
// Bisection of a crossing to this relative width of the flight's time: far below the flight's
// own accuracy (1e-13 of a 100-day flight is a microsecond).
constexpr double kCrossingTolerance = 1e-13;

[[noreturn]] void integrationFailed(const char* what, int result, double at, double from, double to) {
    char message[LtException::kMaxLength + 1];
    std::snprintf(message, sizeof message, "%s: integration error (%d) at %g in [%g, %g]", what, result, at, from, to);
    throw LtException(message);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ResolvedAveragedEquinoctial

ResolvedAveragedEquinoctial::ResolvedAveragedEquinoctial(double mu_, double j2, double radius, ThrusterData data,
                                                         int nodeNumber)
    : TDynamicsAveragedEquinoctial(mu_, j2, radius, data), nodeCount(std::max(nodeNumber, 1)) {}

void ResolvedAveragedEquinoctial::getDynamics(double tau, const CommonVariables& cv, double* dxdt) {
    // With an eclipse model the integrand jumps at the arc ends, where a trapezoidal rule loses its
    // order: the model's own rule on each arc is then the reference.
    if (getEclipseModel() != EclipseModel::None || minimizesPropellant() || getPerturbations().any()) {
        TDynamicsAveragedEquinoctial::getDynamics(tau, cv, dxdt);
        return;
    }
    constexpr int kSize = kVectorSize;
    workRecord = cv;
    double sum[kSize] = {};
    const double step = kTwoPi / nodeCount;
    for (int i = 0; i < nodeCount; ++i) {
        integrand(-0.5 * kTwoPi + (i + 0.5) * step, values.data());
        for (int j = 0; j < kSize; ++j) sum[j] += values[static_cast<std::size_t>(j)];
    }
    for (int j = 0; j < kSize; ++j) dxdt[j] = sum[j] / nodeCount;
    addSecularZonalRates(tau, cv, dxdt);  // as the 24-node model adds them
}

// ---------------------------------------------------------------------------------------------
// RecordedPropagation

RecordedPropagation::RecordedPropagation(TDynamicsBase* d)
    : NumericalPropagator(d ? d->integratedSize() : kVectorSize, d, ODE_DOPRI5) {
    // The costate of time follows the 16 entries as a quadrature: they choose the steps, as in
    // the solve (StateNumericalPropagator).
    setErrorComponents(TDynamicsBase::kVectorSize);
    setmaxdense(static_cast<unsigned>(nEq));
    SetNMax(1000000);
    stepperMode = call_for_dense_output;
    Initialise(stepperMode);
}

void RecordedPropagation::DiffEqn(double tau, const double* y, double* dydt) {
    dynamics->ComputeCommonVariables(tau, y, record);
    dynamics->getDynamics(tau, record, dydt);
}

int RecordedPropagation::AtStep(long step, double tauOld, double tau, const double* y) {
    if (step <= 1 || !(tau > tauOld)) {
        std::copy(y, y + nEq, start.begin());
    } else {
        records.emplace_back();
        getContinuousPolyData(records.back());
        stepEndTimes.push_back(y[slot::Time]);
    }
    std::copy(y, y + nEq, end.begin());
    return 0;
}

int RecordedPropagation::run(const double* y0) {
    records.clear();
    stepEndTimes.clear();
    cursor = 0;
    std::copy(y0, y0 + nEq, start.begin());
    std::copy(y0, y0 + nEq, end.begin());
    std::array<double, kVectorSize> y{};
    std::copy(y0, y0 + nEq, y.begin());
    double tau = 0.0;
    const int result = solve_normal(tau, y.data(), 1.0, stepperMode, 0.0, h0);
    if (result < 0) integrationFailed("the averaged propagation", result, tau, 0.0, 1.0);
    double previous = start[15];
    for (double s : stepEndTimes) {
        if (!(s > previous)) throw LtException("the averaged propagation: its time does not grow");
        previous = s;
    }
    return result;
}

void RecordedPropagation::atTime(double s, double* out) const {
    if (records.empty() || !(s > start[15])) {
        std::copy(start.begin(), start.begin() + nEq, out);
        return;
    }
    if (s >= end[15]) {
        std::copy(end.begin(), end.begin() + nEq, out);
        return;
    }
    auto lower = [this](std::size_t k) { return k == 0 ? start[15] : stepEndTimes[k - 1]; };
    if (cursor >= records.size() || !(lower(cursor) <= s && s <= stepEndTimes[cursor]))
        cursor = static_cast<std::size_t>(std::lower_bound(stepEndTimes.begin(), stepEndTimes.end(), s) -
                                          stepEndTimes.begin());
    const OdePolyData<double, 5>& r = records[cursor];
    // s(tau) is close to linear over one step: regula falsi on the bracket of the step.
    double t0 = r.xold, t1 = r.xold + r.h;
    double s0 = lower(cursor), s1 = stepEndTimes[cursor];
    double tau = t0 + (t1 - t0) * (s - s0) / (s1 - s0);
    for (int iteration = 0; iteration < 12; ++iteration) {
        DOPRI5::cont(r, tau, out);
        const double f = out[15] - s;
        if (std::fabs(f) <= 1e-15 * std::max(1.0, std::fabs(s))) return;
        if (f > 0.0) {
            t1 = tau;
            s1 = out[15];
        } else {
            t0 = tau;
            s0 = out[15];
        }
        if (!(s1 > s0)) break;
        tau = t0 + (t1 - t0) * (s - s0) / (s1 - s0);
    }
    DOPRI5::cont(r, tau, out);
}

// ---------------------------------------------------------------------------------------------
// FlightShadow, ShadowBoundary

Eigen::Vector3d FlightShadow::position(const double* y) {
    const EquinoctialFrame frame = equinoctialFrame(y[slot::Hx], y[slot::Hy]);
    const double cL = std::cos(y[slot::Longitude]), sL = std::sin(y[slot::Longitude]);
    const double p = y[slot::Sma] * (1.0 - y[slot::Ex] * y[slot::Ex] - y[slot::Ey] * y[slot::Ey]);
    const double r = p / (1.0 + y[slot::Ex] * cL + y[slot::Ey] * sL);
    return r * (cL * frame.f + sL * frame.g);
}

Eigen::Vector3d FlightShadow::sunAt(double s) const {
    const SunPosition sun = sunPosition(epochDays + s * daysPerUnit);
    return sun.direction * sun.distance;
}

ShadowBoundary::ShadowBoundary(const FlightShadow& s, Surface surface)
    : SimulationEventHandler(surface == Surface::Cylinder   ? "shadow-cylinder"
                             : surface == Surface::Penumbra ? "penumbra-cone"
                                                            : "umbra-cone",
                             ""),
      shadow(&s),
      which(surface) {}

double ShadowBoundary::switchingFunction(double s, const double* y) {
    const Eigen::Vector3d r = FlightShadow::position(y);
    const Eigen::Vector3d sun = shadow->sunAt(s);
    const double R = shadow->radius;
    if (which == Surface::Cylinder) return cylindricalShadowFunction(r, sun.normalized(), R) / (R * R);
    const ConicalShadow cone = conicalShadow(r, sun, R, shadow->sunRadius);
    return which == Surface::Penumbra ? cone.penumbra : cone.umbra;
}

ThrottleSwitch::ThrottleSwitch(const OsculatingFlight& f) : SimulationEventHandler("throttle-switch", ""), flight(&f) {}

double ThrottleSwitch::switchingFunction(double s, const double* y) { return flight->switching(s, y); }

// ---------------------------------------------------------------------------------------------
// OsculatingFlight

OsculatingFlight::OsculatingFlight(TDynamicsEquinoctial* d, const RecordedPropagation* costates)
    : NumericalPropagator(costates ? kState + kIntegrals : kState + kIntegrals + kCostates, d, ODE_DOPRI5),
      model(d),
      averaged(costates),
      dense(static_cast<std::size_t>(nEq), 0.0),
      crossingPoint(static_cast<std::size_t>(nEq), 0.0) {
    setmaxdense(static_cast<unsigned>(nEq));
    SetNMax(100000000);
    stepperMode = call_for_dense_output;
    Initialise(stepperMode);
}

void OsculatingFlight::setQueryTimes(const std::vector<double>& values) {
    queryTimes = values;
    std::sort(queryTimes.begin(), queryTimes.end());
}

void OsculatingFlight::setShadow(const FlightShadow& given) {
    boundaries.clear();
    shadow = given;
    if (shadow.model == EclipseModel::None) {
        collectHandlers();
        return;
    }
    if (!averaged)
        throw LtException(
            "the indirect flight does not fly through the shadow (its costates would jump at each crossing): fly "
            "the averaged costates");
    if (!(shadow.radius > 0.0) || !std::isfinite(shadow.radius) || !(shadow.daysPerUnit > 0.0) ||
        !std::isfinite(shadow.daysPerUnit) || !std::isfinite(shadow.epochDays) ||
        (shadow.model == EclipseModel::Conical && !(shadow.sunRadius > shadow.radius)))
        throw LtException("the flight through the shadow needs a positive body radius, a date and a clock");
    if (shadow.model == EclipseModel::Cylindrical) {
        boundaries.emplace_back(shadow, ShadowBoundary::Surface::Cylinder);
    } else {
        boundaries.emplace_back(shadow, ShadowBoundary::Surface::Penumbra);
        boundaries.emplace_back(shadow, ShadowBoundary::Surface::Umbra);
    }
    collectHandlers();
}

void OsculatingFlight::setPower(const PowerSettings& power, double daysPerUnit) {
    if (!averaged)
        throw LtException(
            "the indirect flight does not follow a power that changes with time (its costate equations do not "
            "carry the power's rates): fly the averaged costates");
    powerChain = std::make_unique<PowerChain>(power);
    powerDaysPerUnit = daysPerUnit;
}

void OsculatingFlight::setThrottle(bool on, double epsilon) {
    throttle.reset();
    throttleSwitch.reset();
    if (on) {
        if (!averaged)
            throw LtException(
                "the indirect flight does not fly the throttle (its costate equations are the minimum-time ones): "
                "fly the averaged costates");
        PropellantSettings settings;
        settings.massFlowFactor = model->getMassFlowFactor();
        settings.costWeight = settings.massFlowFactor;  // lambda_0 = 1, as the averaged equations
        settings.smoothing = epsilon;
        throttle = std::make_unique<PropellantAveraging>(settings);
        if (epsilon == 0.0) throttleSwitch = std::make_unique<ThrottleSwitch>(*this);
    }
    collectHandlers();
}

void OsculatingFlight::collectHandlers() {
    handlers.clear();
    for (ShadowBoundary& b : boundaries) handlers.push_back(&b);
    if (throttleSwitch) handlers.push_back(throttleSwitch.get());
    events.clearEventHandler();
    for (SimulationEventHandler* h : handlers) events.addEventHandler(h);
    events.setMaxIterations(200);
}

double OsculatingFlight::switching(double s, const double* y) const {
    if (!throttle) return 1.0;
    std::array<double, RecordedPropagation::kVectorSize> v{};
    averaged->atTime(s, v.data());
    std::copy(y, y + kState, v.begin());  // the osculating state, the recorded costates
    return throttle->switchingAt(v.data(), y[slot::Longitude]);
}

double OsculatingFlight::availablePower(double s, const double* y) const {
    if (handlers.empty() && !throttle) return 1.0;
    double power = 1.0;
    if (throttle) {
        const PropellantSettings& t = throttle->settings();
        if (throttleSwitch) {
            if (inside[boundaries.size()]) return 0.0;  // a coast arc
        } else {
            power = PropellantAveraging::throttle(switching(s, y), t.smoothing * t.massFlowFactor);
        }
    }
    if (boundaries.empty()) return power;
    if (shadow.model == EclipseModel::Cylindrical) return inside[0] ? 0.0 : power;
    if (inside[1]) return 0.0;  // the umbra
    if (!inside[0]) return power;
    // The penumbra: the visible part of the Sun's disc, and none inside the body.
    const double fraction =
        conicalShadow(FlightShadow::position(y), shadow.sunAt(s), shadow.radius, shadow.sunRadius).fraction;
    return power * fraction;
}

void OsculatingFlight::classify(double s, const double* y, int keep) {
    for (std::size_t k = 0; k < handlers.size(); ++k)
        if (static_cast<int>(k) != keep) inside[k] = handlers[k]->switchingFunction(s, y) < 0.0;
}

void zonalAcceleration(const equinoctial::OrbitTerms& o, const equinoctial::PointTerms& t, double coefficient,
                       double* acceleration) {
    // Radial, along-track and normal components of -grad(J2 potential), with the sine of the
    // latitude zeta = 2 k / s^2 and the along-track component of the pole 2 (hx cL + hy sL) / s^2.
    const double s2 = 2.0 * o.halfS2;
    const double radius = o.r * o.r * t.invW;
    const double r2 = radius * radius;
    const double c = 1.5 * coefficient / (r2 * r2);
    const double zeta = 2.0 * t.k / s2;
    const double poleS = 2.0 * (o.hx * t.cL + o.hy * t.sL) / s2;
    const double cosI = (1.0 - o.hx * o.hx - o.hy * o.hy) / s2;
    const double aR = -c * (1.0 - 3.0 * zeta * zeta);
    const double aS = -2.0 * c * zeta * poleS;
    const double aW = -2.0 * c * zeta * cosI;
    // T along the velocity (radial speed -v, transverse w, over q), N = W x T.
    const double invQ = 1.0 / t.q;
    acceleration[0] = (-t.v * aR + t.w * aS) * invQ;
    acceleration[1] = (-t.w * aR - t.v * aS) * invQ;
    acceleration[2] = aW;
}

void OsculatingFlight::DiffEqn(double s, const double* y, double* dydt) {
    std::copy(y, y + kState, x.begin());
    if (averaged) {
        averaged->atTime(s, rates.data());
        std::copy(rates.begin() + slot::CostateSma, rates.begin() + slot::Theta, x.begin() + slot::CostateSma);
    } else {
        std::copy(y + kState + kIntegrals, y + kState + kIntegrals + kCostates, x.begin() + slot::CostateSma);
    }
    x[slot::Theta] = 0.0;
    x[slot::Time] = s;
    const double L = y[slot::Longitude];
    model->ComputeCommonVariables(L, x.data(), record);
    model->getDynamics(L, record, rates.data());
    // Entry 5 of the model is the Keplerian dL/dt per time unit; s = thrustRatio * t. The thrust
    // (the other state rates) scales with the power available.
    const double power = handlers.empty() && !throttle ? 1.0 : availablePower(s, y);
    double thrustFactor = power, flowFactor = power;
    if (powerChain) {
        // tau and mu are 0 when the power runs no thruster.
        const PowerLevel level = powerChain->levelAt(s * powerDaysPerUnit, powerDaysPerUnit);
        thrustFactor *= level.thrust;
        flowFactor *= level.flow;
    }
    for (int i = 0; i < kState; ++i) dydt[i] = thrustFactor * rates[static_cast<std::size_t>(i)];
    dydt[slot::Mass] = flowFactor * rates[slot::Mass];
    dydt[slot::Longitude] = rates[slot::Longitude] / thrustRatio;

    if (zonalCoefficient != 0.0) {
        // The J2 acceleration through the same Gauss rates: a direction scaled by m / thrustRatio
        // gives G a / thrustRatio, the rates per unit of s; the out-of-plane part also moves L.
        equinoctial::OrbitTerms o;
        equinoctial::computeOrbitTerms(x.data(), o);
        equinoctial::PointTerms t;
        equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
        double a[3];
        zonalAcceleration(o, t, zonalCoefficient, a);
        const double scale = o.m / thrustRatio;
        const double u[3] = {a[0] * scale, a[1] * scale, a[2] * scale};
        equinoctial::computeStateRates(o, t, u, zonalRates.data());
        for (int i = 0; i < 5; ++i) dydt[i] += zonalRates[static_cast<std::size_t>(i)];
        dydt[slot::Longitude] += o.r * t.k * t.invW * a[2] / thrustRatio;
    }

    if (forces) {
        // The Moon, the Sun and the drag at the flight's point and time, through the same Gauss
        // rates as J2 (the T, N, W components: T along the velocity, W along the orbit's normal).
        equinoctial::OrbitTerms o;
        equinoctial::computeOrbitTerms(x.data(), o);
        equinoctial::PointTerms t;
        equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
        Eigen::Vector3d r, v;
        PerturbationAveraging::cartesian(x.data(), L, r, v);
        BodyState bodies[2];
        const int count = forces->bodiesAt(s, bodies);
        const Eigen::Vector3d f = forces->acceleration(r, v, o.m, bodies, count);
        const Eigen::Vector3d T = v.normalized(), W = r.cross(v).normalized(), N = W.cross(T);
        const double scale = o.m / thrustRatio;
        const double u[3] = {f.dot(T) * scale, f.dot(N) * scale, f.dot(W) * scale};
        equinoctial::computeStateRates(o, t, u, zonalRates.data());
        for (int i = 0; i < 5; ++i) dydt[i] += zonalRates[static_cast<std::size_t>(i)];
        dydt[slot::Longitude] += o.r * t.k * t.invW * f.dot(W) / thrustRatio;
    }

    for (int j = 0; j < kIntegrals; ++j) dydt[kState + j] = y[j];
    if (!averaged)
        for (int j = 0; j < kCostates; ++j)
            dydt[kState + kIntegrals + j] = rates[static_cast<std::size_t>(j) + slot::CostateSma];
}

void OsculatingFlight::keep(std::vector<double>& into, double s, const double* y) {
    if (&into == &samples) times.push_back(s);
    into.insert(into.end(), y, y + nEq);
}

int OsculatingFlight::firstCrossing(long step, double sOld, double s, const double* y, double& at) {
    getContinuousPolyData(stepRecord);
    events.setMaxCheckInterval((s - sOld) / kShadowChecksPerStep);
    events.setTolerance(kCrossingTolerance * std::max(1.0, std::fabs(sEndOfFlight)));
    const std::size_t before = events.getEventCount();
    if (!events.AtStep(step, sOld, s, y, stepRecord)) return -1;
    // The crossing the flight started from is seen again within the bisection's width: skipped.
    const double guard = 4.0 * events.getTolerance();
    int found = -1;
    for (std::size_t e = before; e < events.getEventCount(); ++e) {
        const SimulationEvent& event = events.getEvent(e);
        int index = 0;
        while (index < static_cast<int>(handlers.size()) &&
               handlers[static_cast<std::size_t>(index)]->getTypeId() != event.typeId)
            ++index;
        if (index == crossed && event.time < crossedAt + guard) continue;
        if (found < 0 || event.time < at) {
            found = index;
            at = event.time;
        }
    }
    return found;
}

int OsculatingFlight::AtStep(long step, double sOld, double s, const double* y) {
    if (step <= 1 || !(s > sOld) || handlers.empty()) {
        bookStep(step, sOld, s, y);
        return 0;
    }
    double at = s;
    const int boundary = firstCrossing(step, sOld, s, y, at);
    if (boundary < 0) {
        bookStep(step, sOld, s, y);
        return 0;
    }
    if (!(at < s)) {
        // A crossing placed at the step's very end (rounding): the step stands, the side switches.
        bookStep(step, sOld, s, y);
        const std::size_t k = static_cast<std::size_t>(boundary);
        inside[k] = !inside[k];
        crossed = boundary;
        crossedAt = s;
        (handlers[k] == throttleSwitch.get() ? switches : crossings).push_back(s);
        return 0;
    }
    // The step is cut at the crossing: its part up to there is kept, the flight starts again
    // from the crossing with the thrust switched (fly).
    at = std::max(at, sOld);
    // (Its own buffer: bookStep fills dense with the rows it keeps.)
    for (int i = 0; i < nEq; ++i)
        crossingPoint[static_cast<std::size_t>(i)] = Integrator::cont(static_cast<unsigned>(i), at);
    bookStep(step, sOld, at, crossingPoint.data());
    crossed = boundary;
    crossedAt = at;
    (handlers[static_cast<std::size_t>(boundary)] == throttleSwitch.get() ? switches : crossings).push_back(at);
    return -1;
}

void OsculatingFlight::bookStep(long step, double sOld, double s, const double* y) {
    const double perRadian = samplesPerRevolution / kTwoPi;
    if (step <= 1 || !(s > sOld)) {
        while (nextQuery < queryTimes.size() && queryTimes[nextQuery] <= s) {
            keep(queries, s, y);
            ++nextQuery;
        }
        if (times.empty()) keep(samples, s, y);
        lastSampleIndex = std::floor(y[slot::Longitude] * perRadian);
        std::copy(y, y + nEq, lastPoint.begin());
        return;
    }
    while (nextQuery < queryTimes.size() && queryTimes[nextQuery] <= s) {
        const double at = std::max(queryTimes[nextQuery], sOld);
        for (int i = 0; i < nEq; ++i)
            dense[static_cast<std::size_t>(i)] = Integrator::cont(static_cast<unsigned>(i), at);
        keep(queries, at, dense.data());
        ++nextQuery;
    }
    if (samplesPerRevolution > 0) {
        const double previousL = lastPoint[5];
        const double index = std::floor(y[slot::Longitude] * perRadian);
        // Each crossing of a multiple of 2 pi / samplesPerRevolution, placed by the longitude's
        // linear course over the step (the rows are for reading and plotting).
        for (double k = lastSampleIndex + 1.0; k <= index && y[slot::Longitude] > previousL; k += 1.0) {
            const double fraction = (k / perRadian - previousL) / (y[slot::Longitude] - previousL);
            const double at = sOld + std::min(std::max(fraction, 0.0), 1.0) * (s - sOld);
            if (at >= sEndOfFlight) break;
            for (int i = 0; i < nEq; ++i)
                dense[static_cast<std::size_t>(i)] = Integrator::cont(static_cast<unsigned>(i), at);
            keep(samples, at, dense.data());
        }
        lastSampleIndex = std::max(lastSampleIndex, index);
    }
    if (s >= sEndOfFlight) keep(samples, s, y);
    std::copy(y, y + nEq, lastPoint.begin());
}

int OsculatingFlight::fly(double s0, const double* y0, double sEnd) {
    const ProblemScaling& scaling = model->scaling;
    thrustRatio = scaling.thrustRatio;
    zonalCoefficient = model->zonal ? model->zonal->scaledCoefficient : 0.0;
    nextQuery = 0;
    queries.clear();
    queries.reserve(queryTimes.size() * static_cast<std::size_t>(nEq));
    times.clear();
    samples.clear();
    sEndOfFlight = sEnd;
    crossings.clear();
    switches.clear();
    crossed = -1;
    totalSteps = 0;
    totalEvaluations = 0;
    std::vector<double> y(y0, y0 + nEq);
    double s = s0;
    inside.fill(false);
    if (!handlers.empty()) classify(s, y.data(), -1);
    double h = h0;
    int result = 0;
    for (;;) {
        result = solve_normal(s, y.data(), sEnd, stepperMode, 0.0, h);
        totalSteps += static_cast<long>(naccpt);
        totalEvaluations += static_cast<long>(nfcn);
        if (result != 2) break;
        // Stopped at a shadow boundary: on from the crossing, the crossed boundary's side switched
        // (the others read from their signs), with the last step's length as the first.
        s = crossedAt;
        std::copy(lastPoint.begin(), lastPoint.begin() + nEq, y.begin());
        const std::size_t k = static_cast<std::size_t>(crossed);
        inside[k] = !inside[k];
        classify(s, y.data(), crossed);
        h = std::min(hout, sEnd - s);
        if (!(s < sEnd) || !(h > 0.0)) {
            result = 1;
            break;
        }
    }
    if (result < 0) return result;
    // A query at the very end that the last step did not reach (rounding) takes the end point.
    while (nextQuery < queryTimes.size()) {
        keep(queries, s, y.data());
        ++nextQuery;
    }
    return result;
}

}  // namespace lowthrust
