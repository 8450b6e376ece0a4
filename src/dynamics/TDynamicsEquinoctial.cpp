/*
 * Evaluates the instantaneous equinoctial state and costate rates at one true longitude in scaled
 * units, and manages the unit scaling they rely on. ComputeCommonVariables unpacks the integrated
 * vector into CommonVariables and rejects a vanishing mass. getDynamics steers with the control
 * law's optimal direction, while getKeplerianOde takes a given direction and reuses the primer
 * norm the control law last stored. setScaling builds a ProblemScaling from physical figures,
 * setScalingCoefficients checks and stores it, and ApplyScaling rescales mu, thrust, exhaust
 * velocity, the mass-flow factor and the zonal model, so the scaling must be set before
 * integrating.
 */
#include "dynamics/TDynamicsEquinoctial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "frames/FramesFactory.h"

namespace lowthrust {

namespace {

// Mass floor: both mass checks throw below it.
constexpr double kMinMass = 1e-14;

// NaN and infinity fail isfinite, and zero or negative values fail the comparison.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

TDynamicsEquinoctial::TDynamicsEquinoctial(double mu_, double j2, double radius, ThrusterData data)
    : TDynamicsBase(D_EQUINOCTIAL, data, mu_),
      control(std::make_unique<MinTimeOptimalControl>(this, MIN_TIME)),
      zonal(std::make_unique<ZonalPerturbation>(j2, 2, radius, mu_)) {
    frame = FramesFactory::EME2000;
    // Puts mu and the thruster into scaled form with the scaling's initial values; a later
    // setScaling or setScalingCoefficients repeats this with the problem's units.
    ApplyScaling();
}

TDynamicsEquinoctial::~TDynamicsEquinoctial() = default;

Eigen::Vector3d TDynamicsEquinoctial::GetOptimalControlDirection(const CommonVariables& cv) {
    return control->GetOptimalControlDirection(cv.state, cv.costate);
}

void TDynamicsEquinoctial::SetInitialConditions(const double* x) {
    if (x == nullptr)
        throw LtException::reported("TDynamicsEquinoctial: initial condition vector is NULL in SetInitialConditions!");
    objective = MIN_TIME;
    // Copies entries 0..14 (elements, mass, costates, theta); longitude and time always start at
    // zero.
    std::copy(x, x + slot::Time, initialConditions);
    initialConditions[slot::Longitude] = 0.0;
    initialConditions[slot::Time] = 0.0;
    // The negated comparison also rejects a NaN mass. It runs after the copy, so a throw still
    // leaves the copied entries and MIN_TIME in place.
    if (!(x[slot::Mass] >= kMinMass))
        throw LtException::reported("TDynamicsEquinoctial: mass is zero in SetInitialConditions!");
}

void TDynamicsEquinoctial::Init(const double* x, const ThrusterData& data) {
    SetInitialConditions(x);
    thruster->setThruster(data);
}

bool TDynamicsEquinoctial::ComputeCommonVariables(double t, const double* x, CommonVariables& cv) {
    cv.time = x[slot::Time];
    // Entry 16 exists only when more than 16 entries are integrated; otherwise lambda_t is the
    // minimum-time value -1.
    cv.timeCostate = integrated > kVectorSize ? x[kVectorSize] : -1.0;
    cv.t = t;
    // State takes entries 0..6 and the costate entries 7..13.
    std::copy(x, x + slot::CostateSma, cv.state);
    std::copy(x + slot::CostateSma, x + slot::Theta, cv.costate);
    // NOTE: a NaN mass is rejected too, otherwise every rate would silently become NaN.
    if (!(x[slot::Mass] >= kMinMass)) throw LtException::reported("TDynamicsEquinoctial: mass is zero!");
    // Elements and their costates omit the mass, which goes to its own fields.
    std::copy(x, x + slot::Mass, cv.elements);
    std::copy(x + slot::CostateSma, x + slot::CostateMass, cv.elementCostates);
    cv.massCostate = x[slot::CostateMass];
    cv.mass = x[slot::Mass];
    cv.transferAngle = x[slot::Theta];
    cv.thrust = thruster->getThrust(t, cv.position);
    cv.massFlowRate = thruster->GetMassFlowRate(t, cv.position);
    cv.exhaustVelocity = thruster->g0Isp;
    return true;
}

// The first argument is a true longitude, not a time.
void TDynamicsEquinoctial::getDynamics(double L, const CommonVariables& cv, double* dxdt) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(cv.state, o);
    rateAt(o, L, std::cos(L), std::sin(L), cv, dxdt);
}

void TDynamicsEquinoctial::getKeplerianOde(double L, const CommonVariables& cv, const Eigen::Vector3d& u,
                                           double* dxdt) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(cv.state, o);
    equinoctial::PointTerms t;
    equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
    equinoctial::PrimerTerms pr;
    equinoctial::computePrimer(o, t, cv.costate, pr);
    // Uses the primer norm left by the control law's last direction computation, not one for u.
    equinoctial::computeRates(o, t, pr, cv.costate, massFlowFactor, control->primerNorm, u.data(), dxdt);
}

void TDynamicsEquinoctial::setScaling(double a1, double a2, double m) {
    // The larger semi-major axis sets the length unit, e.g. a1 = 7e6, a2 = 4.2e7 gives 4.2e7 m.
    const double lengthUnit = std::max(a1, a2);
    const double muUnit = getGravitationalConstant().first;
    const double thrust = thruster->nominalThrust;
    const double exhaustVelocity = thruster->nominalG0Isp;
    if (!positiveFinite(lengthUnit) || !positiveFinite(muUnit) || !positiveFinite(m) || !positiveFinite(thrust) ||
        !positiveFinite(exhaustVelocity)) {
        char buffer[400];
        // snprintf truncates to the 400-byte buffer instead of overflowing it.
        std::snprintf(buffer, sizeof buffer,
                      "TDynamicsEquinoctial: cannot scale the problem: the semi-major axis (%g m), the gravitational "
                      "parameter (%g m^3/s^2), the mass (%g kg), the thrust (%g N) and the exhaust velocity (%g m/s) "
                      "must all be positive",
                      lengthUnit, muUnit, m, thrust, exhaustVelocity);
        throw LtException::reported(std::string(buffer));
    }
    setScalingCoefficients(scalingFor(lengthUnit, muUnit, m, thrust));
}

void TDynamicsEquinoctial::setScalingCoefficients(const ProblemScaling& s) {
    if (!positiveFinite(s.lengthUnit) || !positiveFinite(s.muUnit) || !positiveFinite(s.massUnit) ||
        !positiveFinite(s.thrustRatio) || !positiveFinite(s.velocityUnit)) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer,
                      "TDynamicsEquinoctial: invalid scaling (lengthUnit=%g, muUnit=%g, massUnit=%g, "
                      "thrustRatio=%g, velocityUnit=%g): every unit must be positive and finite",
                      s.lengthUnit, s.muUnit, s.massUnit, s.thrustRatio, s.velocityUnit);
        throw LtException::reported(std::string(buffer));
    }
    // Only these five fields are copied; timeUnit keeps its value.
    scaling.lengthUnit = s.lengthUnit;
    scaling.muUnit = s.muUnit;
    scaling.massUnit = s.massUnit;
    scaling.thrustRatio = s.thrustRatio;
    scaling.velocityUnit = s.velocityUnit;
    ApplyScaling();
}

void TDynamicsEquinoctial::getScalingCoefficients(ProblemScaling& s) const {
    s.lengthUnit = scaling.lengthUnit;
    s.muUnit = scaling.muUnit;
    s.massUnit = scaling.massUnit;
    s.thrustRatio = scaling.thrustRatio;
    s.velocityUnit = scaling.velocityUnit;
}

void TDynamicsEquinoctial::ApplyScaling() {
    const ProblemScaling& s = scaling;
    // E.g. velocityUnit 7500 m/s with a nominal exhaust velocity of 30000 m/s gives 0.25.
    massFlowFactor = s.velocityUnit / thruster->nominalG0Isp;
    scaleGravitationalConstant(1.0 / s.muUnit);
    // Divides by the force unit massUnit * velocityUnit^2 / lengthUnit.
    thruster->thrust = thruster->nominalThrust / (s.massUnit * s.velocityUnit * s.velocityUnit / s.lengthUnit);
    thruster->g0Isp = thruster->nominalG0Isp / s.velocityUnit;
    // The zonal model gets the same length and mu units, so its rates match the scaled state.
    if (zonal) zonal->setScaling(s.lengthUnit, s.muUnit);
}

}  // namespace lowthrust
