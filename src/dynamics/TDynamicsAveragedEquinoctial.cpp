#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "averaging/ArcQuadrature.h"
#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/AveragedRates.h"
#include "dynamics/EclipseAveraging.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kSecondsPerDay;
using constants::kTwoPi;

constexpr int kSize = TDynamicsBase::kVectorSize;

// The 16-entry vector of cv (the layout the eclipse and throttle rates read: dynamics/StateVector.h).
void packVector(const CommonVariables& cv, double* x) {
    std::copy(cv.state, cv.state + 7, x);
    std::copy(cv.costate, cv.costate + 7, x + slot::CostateSma);
    x[slot::Theta] = cv.transferAngle;
    x[slot::Time] = cv.time;
}

}  // namespace

GaussLegendreQuad24::GaussLegendreQuad24(int dim) : GaussLegendreQuad<24>(dim) {
    for (int i = 0; i < kGaussLegendreSize; ++i) {
        nodes[i] = revolutionNode(i);
        weights[i] = revolutionWeight(i);
    }
}

TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial(double mu_, double j2, double radius, ThrusterData data)
    : TDynamicsEquinoctial(mu_, j2, radius, data), GaussLegendreQuad24(kSize), bodyRadius(radius) {
    modelType = D_AVERAGED_EQUINOCTIAL;
}

TDynamicsAveragedEquinoctial::~TDynamicsAveragedEquinoctial() = default;

void TDynamicsAveragedEquinoctial::integrand(double L, double* f) {
    workRecord.state[slot::Longitude] = L;
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(workRecord.state, o);
    const double factor = workRecord.transferAngle * rateAt(o, L, std::cos(L), std::sin(L), workRecord, f);
    for (int j = 0; j < kSize; ++j) f[j] *= factor;
}

void TDynamicsAveragedEquinoctial::getDynamics(double tau, const CommonVariables& cv, double* dxdt) {
    // The throttle's pieces, the shadow's arcs; with the forces the costate of time moves: the
    // eclipse rates (their None model without a shadow) take it in the coast part.
    if (propellant || eclipseModel != EclipseModel::None || perturbationSettings.any()) {
        arcDynamics(cv, dxdt);
        return;
    }
    if (powerVaries()) {
        powerDynamics(tau, cv, dxdt);
        return;
    }
    // The rates are computed from cv alone. The object keeps only the state of an evaluation that
    // the model names: workRecord (cv, its longitude at the node last evaluated) and the control
    // law's primer norm, both as a node-by-node evaluation through integrand would leave them.
    workRecord = cv;
    // A failing node leaves dxdt at zero rather than partly accumulated.
    for (int j = 0; j < kSize; ++j) dxdt[j] = 0.0;

    // The elements other than the longitude are the same at every node.
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(cv.state, o);
    // The first node raises the hyperbolic-orbit failure, before any rate.
    if (o.e2 > 1.0) MinTimeOptimalControl::throwHyperbolic(o, kPi * nodes[0]);

    // The whole revolution on the table, the coast of lambda_t = -1 at the nodes, J2's
    // instantaneous rates at each node; the same sum as weight[i] * integrand(pi * node[i]).
    const averaged::Piece whole{};
    averaged::Revolution revolution;
    revolution.pieces = &whole;
    revolution.pieceCount = 1;
    revolution.massFlowFactor = massFlowFactor;
    revolution.coastAtNodes = true;
    revolution.zonal = zonal.get();
    const averaged::Forces others = forcesAt(cv, nullptr);
    revolution.forces = &others;
    averaged::Trace trace;
    double dLambdaT = 0.0;
    try {
        averaged::rates(o, cv.state, cv.costate, cv.transferAngle, revolution, dxdt, dLambdaT, &trace);
    } catch (...) {  // a primer without direction: the failing node's longitude and primer norm
        workRecord.state[slot::Longitude] = trace.longitude;
        control->primerNorm = trace.primerNorm;
        throw;
    }

    // Last, so that a cv that is workRecord itself is read unchanged above.
    workRecord.state[slot::Longitude] = kPi * nodes[23];
    control->primerNorm = trace.primerNorm;
}

void TDynamicsAveragedEquinoctial::setEclipse(EclipseModel model, double epochDays) {
    eclipseModel = model;
    eclipseEpoch = epochDays;
    eclipse.reset();
    throttled.reset();
    updateIntegratedSize();
}

void TDynamicsAveragedEquinoctial::updateIntegratedSize() {
    integrated = eclipseModel == EclipseModel::None && !propellant && !perturbationSettings.any() && !powerVaries()
                     ? kVectorSize
                     : kMaxVectorSize;
}

void TDynamicsAveragedEquinoctial::setPerturbations(const Perturbations& p) {
    perturbationSettings = p;
    perturbation.reset();
    eclipse.reset();
    updateIntegratedSize();
}

const PerturbationAveraging* TDynamicsAveragedEquinoctial::perturbationRates() {
    if (!perturbationSettings.any()) return nullptr;
    const ProblemScaling& u = scaling;
    if (!perturbation || perturbationUnits.lengthUnit != u.lengthUnit || perturbationUnits.muUnit != u.muUnit ||
        perturbationUnits.massUnit != u.massUnit || perturbationUnits.thrustRatio != u.thrustRatio) {
        perturbation = std::make_unique<PerturbationAveraging>(perturbationSettings, u, bodyRadius);
        perturbationUnits = u;
    }
    return perturbation.get();
}

averaged::Forces TDynamicsAveragedEquinoctial::forcesAt(const CommonVariables& cv, const double* x) {
    averaged::Forces result;
    if (zonal) {
        result.secularZonal = zonal.get();
        result.zonalFactor = secularZonalFactor(cv);
    }
    if (x) {
        result.perturbations = perturbationRates();
        result.vector = x;
    }
    return result;
}

void TDynamicsAveragedEquinoctial::setPower(const PowerSettings* settings) {
    power = settings ? std::make_unique<PowerChain>(*settings) : nullptr;
    updateIntegratedSize();
}

bool TDynamicsAveragedEquinoctial::powerVaries() const { return power && !power->constantInTime(); }

void TDynamicsAveragedEquinoctial::powerDynamics(double /*tau*/, const CommonVariables& cv, double* dxdt) {
    workRecord = cv;
    double x[kSize];
    packVector(cv, x);
    const double unitDays = secondsPerTheta(scaling) / kSecondsPerDay;
    const PowerLevel level = power->levelAt(cv.time * unitDays, unitDays);
    double dLambdaT = 0.0;
    const averaged::Forces others = forcesAt(cv, x);
    poweredRates(x, cv.timeCostate, level, massFlowFactor, dxdt, dLambdaT, &others);
    dxdt[slot::TimeCostate] = dLambdaT;
}

void TDynamicsAveragedEquinoctial::setPropellantObjective(bool on, double epsilon, bool full) {
    if (!(epsilon >= 0.0) || !std::isfinite(epsilon))
        throw LtException("the smoothing of the throttle must be non-negative and finite, got " +
                          std::to_string(epsilon));
    propellant = on;
    smoothing = epsilon;
    fullThrust = full;
    if (throttled) throttled->setSmoothing(epsilon);
    updateIntegratedSize();
}

PropellantAveraging& TDynamicsAveragedEquinoctial::propellantRates() {
    const double lengthUnit = scaling.lengthUnit;
    if (!throttled || throttledLengthUnit != lengthUnit || throttledFlow != massFlowFactor ||
        throttledFull != fullThrust) {
        PropellantSettings settings;
        settings.massFlowFactor = massFlowFactor;
        // lambda_0 = 1: the cost is the propellant in mass units.
        settings.costWeight = fullThrust ? 0.0 : massFlowFactor;
        settings.smoothing = smoothing;
        settings.eclipse = eclipseModel;
        settings.radius = bodyRadius / lengthUnit;
        settings.sunRadius = kSunRadius / lengthUnit;
        throttled = std::make_unique<PropellantAveraging>(settings);
        throttledLengthUnit = lengthUnit;
        throttledFlow = massFlowFactor;
        throttledFull = fullThrust;
    }
    return *throttled;
}

const RevolutionFigures* TDynamicsAveragedEquinoctial::revolutionAt(const CommonVariables& cv) {
    if (!propellant) return nullptr;
    double dxdt[kMaxVectorSize];
    arcDynamics(cv, dxdt);
    return &throttled->figures();
}

EclipseAveraging& TDynamicsAveragedEquinoctial::eclipseRates() {
    const double lengthUnit = scaling.lengthUnit;
    if (!eclipse || eclipseLengthUnit != lengthUnit || eclipseFlow != massFlowFactor) {
        eclipse = std::make_unique<EclipseAveraging>(eclipseModel, bodyRadius / lengthUnit, kSunRadius / lengthUnit,
                                                     massFlowFactor);
        eclipseLengthUnit = lengthUnit;
        eclipseFlow = massFlowFactor;
    }
    return *eclipse;
}

SunState TDynamicsAveragedEquinoctial::sunAt(const CommonVariables& cv) const {
    // One unit of entry 15 lasts the seconds of one unit of theta (ProblemScaling.h).
    const double unitDays = secondsPerTheta(scaling) / kSecondsPerDay;
    return sunStateAt(eclipseEpoch + cv.time * unitDays, scaling.lengthUnit, unitDays);
}

void TDynamicsAveragedEquinoctial::arcDynamics(const CommonVariables& cv, double* dxdt) {
    workRecord = cv;
    double x[kSize];
    packVector(cv, x);
    double dLambdaT = 0.0;
    const SunState sun = eclipseModel == EclipseModel::None ? SunState() : sunAt(cv);
    const averaged::Forces others = forcesAt(cv, x);
    if (propellant && powerVaries()) {
        // The throttle takes its share of the power chain's level at the revolution's time.
        const double unitDays = secondsPerTheta(scaling) / kSecondsPerDay;
        const averaged::Level level = revolutionLevel(power->levelAt(cv.time * unitDays, unitDays));
        propellantRates().rates(x, cv.timeCostate, sun, dxdt, dLambdaT, &others, &level);
    } else if (propellant) {
        propellantRates().rates(x, cv.timeCostate, sun, dxdt, dLambdaT, &others);
    } else if (powerVaries()) {
        // The power chain's level at the revolution's time on the shadow's arcs.
        const double unitDays = secondsPerTheta(scaling) / kSecondsPerDay;
        const PowerLevel level = power->levelAt(cv.time * unitDays, unitDays);
        poweredEclipseRates(eclipseRates(), x, cv.timeCostate, sun, level, dxdt, dLambdaT, &others);
    } else {
        eclipseRates().rates(x, cv.timeCostate, sun, dxdt, dLambdaT, &others);
    }
    dxdt[slot::TimeCostate] = dLambdaT;
}

double TDynamicsAveragedEquinoctial::shadowFraction(const CommonVariables& cv) const {
    if (eclipseModel == EclipseModel::None) return 0.0;
    ShadowGeometry geometry;
    geometry.model = eclipseModel;
    const SunState sun = sunAt(cv);
    geometry.sunDir = sun.direction;
    geometry.sunDistance = sun.distance;
    geometry.radius = bodyRadius / scaling.lengthUnit;
    geometry.sunRadius = kSunRadius / scaling.lengthUnit;
    ShadowArcs arcs;
    findShadowArcs(cv.state, geometry, arcs);
    // Time runs with the mean longitude: lambda = F + ey cos F - ex sin F, F the eccentric longitude.
    const double ex = cv.state[slot::Ex], ey = cv.state[slot::Ey];
    const double eta = std::sqrt(1.0 - ex * ex - ey * ey);
    const auto meanLongitude = [&](double L) {
        const double F =
            L - 2.0 * std::atan2(ex * std::sin(L) - ey * std::cos(L), 1.0 + eta + ex * std::cos(L) + ey * std::sin(L));
        return F + ey * std::cos(F) - ex * std::sin(F);
    };
    double dark = 0.0;
    for (int k = 0; k < arcs.count; ++k) {
        const LongitudeArc& arc = arcs.arcs[k];
        if (arc.lighting == Lighting::Sunlit) continue;
        const double span = arc.whole ? kTwoPi : meanLongitude(arc.end.L) - meanLongitude(arc.begin.L);
        // An arc's end may lie one turn past its begin: the span is taken in (0, 2 pi].
        const double turns = span - kTwoPi * std::floor(span / kTwoPi);
        const double share = arc.whole ? 1.0 : turns / kTwoPi;
        double hidden = 1.0;
        if (arc.lighting == Lighting::Penumbra) {
            const double Lm = 0.5 * (arc.begin.L + arc.end.L);
            const double p = cv.state[slot::Sma] * (1.0 - ex * ex - ey * ey);
            const double r = p / (1.0 + ex * std::cos(Lm) + ey * std::sin(Lm));
            const double hx = cv.state[slot::Hx], hy = cv.state[slot::Hy], s2 = 1.0 + hx * hx + hy * hy;
            const Eigen::Vector3d f(1.0 + hx * hx - hy * hy, 2.0 * hx * hy, -2.0 * hy);
            const Eigen::Vector3d g(2.0 * hx * hy, 1.0 - hx * hx + hy * hy, 2.0 * hx);
            const Eigen::Vector3d position = r / s2 * (std::cos(Lm) * f + std::sin(Lm) * g);
            hidden = 1.0 - sunlitFraction(eclipseModel, position, sun.direction, sun.distance, geometry.radius,
                                          geometry.sunRadius);
        }
        dark += share * hidden;
    }
    return dark;
}

double TDynamicsAveragedEquinoctial::GetJacobean(double L, const CommonVariables& cv) const {
    const double a = cv.state[slot::Sma], ex = cv.state[slot::Ex], ey = cv.state[slot::Ey];
    const double eta = std::sqrt(1.0 - ex * ex - ey * ey);
    const double w = 1.0 + ex * std::cos(L) + ey * std::sin(L);
    return cv.transferAngle * eta * eta * eta * a * std::sqrt(a) / (w * w);
}

void TDynamicsAveragedEquinoctial::addSecularZonalRates(double tau, const CommonVariables& cv, double* dxdt) const {
    if (!zonal) return;
    double z[kSize];
    if (!zonal->getAverageSensitivity(tau, cv.state, cv.costate, z)) return;
    const double factor = secularZonalFactor(cv);
    for (int j = 0; j < kSize; ++j) dxdt[j] += z[j] * factor;
}

double TDynamicsAveragedEquinoctial::secularZonalFactor(const CommonVariables& cv) const {
    // A secular rate per time unit divided by the mean motion is a rate per unit of longitude;
    // theta / thrustRatio is the longitude swept over tau in [0, 1].
    const double a = cv.state[slot::Sma];
    const double meanMotion = std::sqrt(scaledMu / (a * a * a));
    return cv.transferAngle / scaling.thrustRatio / meanMotion;
}

}  // namespace lowthrust
