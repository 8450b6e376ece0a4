/*
 * Computes the thrusters' reference operating point at 1 AU at the epoch, checks that the power
 * chain can run, and evaluates the chain at a given time. PowerChain computes that reference once,
 * and levelAt divides the thrust and mass flow at each time by it. It also carries their time
 * rates through the chain rule. revolutionLevel turns such a level into the averaged rates' Level.
 * poweredRates hands it to the averaged kernel as one whole-revolution piece, and
 * poweredEclipseRates hands it to EclipseAveraging.
 */
#include "dynamics/PowerAveraging.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"
#include "dynamics/AveragedRates.h"
#include "dynamics/EclipseAveraging.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

OperatingPoint referencePoint(const PowerModel& model, const ThrottleCurve& curve) {
    return fullPower(curve, availablePower(model, model.arrayKw, 1.0));
}

// Checks in order: the model's fault, then the curve's, then a reference power that runs no
// thruster. It returns an empty string only when all three pass. A simple curve reports Pmin as 0.
std::string powerChainFault(const PowerModel& model, const ThrottleCurve& curve) {
    std::string fault = powerFault(model);
    if (fault.empty()) fault = curveFault(curve);
    if (!fault.empty()) return fault;
    const double available = availablePower(model, model.arrayKw, 1.0);
    if (referencePoint(model, curve).running == 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "<power>/<array>: the power at the epoch at 1 AU (%g kW after the bus and the margin) does not "
                      "run a thruster (Pmin %g kW)",
                      available, curve.simple ? 0.0 : curve.pmin);
        return text;
    }
    return std::string();
}

// levelAt divides by ref's thrust and mass flow, so these must be nonzero; powerChainFault reports
// when the reference runs nothing.
PowerChain::PowerChain(const PowerSettings& settings)
    : config(settings), ref(referencePoint(settings.model, settings.curve)) {}

bool PowerChain::constantInTime() const {
    return config.model.law == DistanceLaw::None && config.model.degradation == 0.0;
}

PowerLevel PowerChain::levelAt(double elapsedDays, double unitDays) const {
    PowerLevel level;
    // With no distance law, sunDistanceAu keeps its default of 1 and drdt stays 0, so only
    // degradation's dDays term moves the power.
    double drdt = 0.0;  // AU per unit of time
    if (config.model.law != DistanceLaw::None) {
        const SunState sun = sunStateAt(config.epochDays + elapsedDays, kAstronomicalUnit, unitDays);
        level.sunDistanceAu = sun.distance;
        drdt = sun.distanceRate;
    }
    double dDays = 0.0, dR = 0.0;
    level.arrayKw = arrayPower(config.model, elapsedDays, level.sunDistanceAu, &dDays, &dR);
    level.availableKw = availablePower(config.model, level.arrayKw, 1.0);
    level.point = fullPower(config.curve, level.availableKw);
    // When nothing runs, thrust, flow and their rates stay at zero.
    if (level.point.running == 0) return level;
    // Chain rule on available = (1 - margin)(array - bus). For example, margin 0.1, dDays -0.01
    // kW/day, unitDays 2 and dR 0 give -0.018 kW per unit of time.
    const double dAvailable = (1.0 - config.model.margin) * (dDays * unitDays + dR * drdt);
    const double refFlow = ref.massFlow;
    level.thrust = level.point.thrustN / ref.thrustN;
    level.flow = level.point.massFlow / refFlow;
    level.thrustRate = level.point.dThrust * dAvailable / ref.thrustN;
    level.flowRate = level.point.dMassFlow * dAvailable / refFlow;
    return level;
}

bool thrustInProportionToPower(const PowerModel& model, const ThrottleCurve& curve) {
    return curve.simple && model.busKw == 0.0;
}

averaged::Level revolutionLevel(const PowerLevel& level) {
    averaged::Level l;
    l.thrust = level.thrust;
    l.flow = level.flow;
    l.thrustRate = level.thrustRate;
    l.flowRate = level.flowRate;
    l.moves = true;
    return l;
}

void poweredRates(const double* x, double lambdaT, const PowerLevel& level, double massFlowFactor, double* dxdt,
                  double& dLambdaT, const averaged::Forces* forces) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    if (o.e2 > 1.0) MinTimeOptimalControl::throwHyperbolic(o, constants::kPi * 0.9951872200862402);
    // The whole revolution on the table at the level's thrust and mass flow, the coast in closed
    // form, the costate of time from the level's rates.
    const averaged::Piece whole{};
    averaged::Revolution revolution;
    revolution.pieces = &whole;
    revolution.pieceCount = 1;
    revolution.massFlowFactor = massFlowFactor;
    revolution.level = revolutionLevel(level);
    revolution.lambdaT = lambdaT;
    revolution.forces = forces;
    // The costates start at slot::CostateSma, and x[slot::Theta] is the time passed to the kernel.
    averaged::rates(o, x, x + slot::CostateSma, x[slot::Theta], revolution, dxdt, dLambdaT);
}

void poweredEclipseRates(EclipseAveraging& eclipse, const double* x, double lambdaT, const SunState& sun,
                         const PowerLevel& level, double* dxdt, double& dLambdaT, const averaged::Forces* forces) {
    const averaged::Level l = revolutionLevel(level);
    eclipse.rates(x, lambdaT, sun, dxdt, dLambdaT, forces, &l);
}

}  // namespace lowthrust
