#include "dynamics/PowerAveraging.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"
#include "dynamics/EclipseAveraging.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/NodeRates.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {
using equinoctial::V2;
constexpr int kSize = slot::EclipseFreeCount;
}  // namespace

OperatingPoint referencePoint(const PowerModel& model, const ThrottleCurve& curve) {
    return fullPower(curve, availablePower(model, model.arrayKw, 1.0));
}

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

PowerChain::PowerChain(const PowerSettings& settings)
    : config(settings), ref(referencePoint(settings.model, settings.curve)) {}

bool PowerChain::constantInTime() const {
    return config.model.law == DistanceLaw::None && config.model.degradation == 0.0;
}

PowerLevel PowerChain::levelAt(double elapsedDays, double unitDays) const {
    PowerLevel level;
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
    if (level.point.running == 0) return level;
    const double dAvailable = (1.0 - config.model.margin) * (dDays * unitDays + dR * drdt);
    const double refFlow = ref.massFlow;
    level.thrust = level.point.thrustN / ref.thrustN;
    level.flow = level.point.massFlow / refFlow;
    level.thrustRate = level.point.dThrust * dAvailable / ref.thrustN;
    level.flowRate = level.point.dMassFlow * dAvailable / refFlow;
    return level;
}

void poweredRates(const double* x, double lambdaT, const PowerLevel& level, double massFlowFactor, const double* cosL,
                  const double* sinL, const double* w, double* dxdt, double& dLambdaT) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    if (o.e2 > 1.0) MinTimeOptimalControl::throwHyperbolic(o, constants::kPi * 0.9951872200862402);
    const double* costate = x + slot::CostateSma;
    const double theta = x[slot::Theta];
    for (int j = 0; j < kSize; ++j) dxdt[j] = 0.0;
    dLambdaT = 0.0;
    if (level.thrust > 0.0) {
        constexpr int kPairs = 12;
        equinoctial::PointTermsT<V2> points[kPairs];
        V2 weights[kPairs], thrust[kPairs];
        noderates::placeTrueLongitudeNodes(o, cosL, sinL, w, theta, kPairs, points, weights);
        for (V2& t : thrust) t = V2{level.thrust, level.thrust};
        noderates::Batch batch;
        batch.points = points;
        batch.weights = weights;
        batch.thrust = thrust;
        batch.flow = massFlowFactor * level.flow / level.thrust;
        batch.pairs = kPairs;
        V2 sum[kSize];
        for (V2& v : sum) v = V2{0.0, 0.0};
        noderates::NodeFailure failure;
        if (!noderates::accumulate(o, costate, batch, noderates::Part::Thrust, sum, nullptr, failure)) {
            const int k = failure.node / 2, lane = failure.node % 2;
            MinTimeOptimalControl::throwNaN(o, std::atan2(points[k].sL[lane], points[k].cL[lane]), costate, failure.p);
        }
        for (int j = 0; j < kSize; ++j) dxdt[j] = sum[j][0] + sum[j][1];
        // theta dHbar/dt = tau'/tau m <tau P/m^2> + mu'/mu lambda_m <-mu C>, the sums of entries 13 and 6.
        const double m = x[slot::Mass];
        double dHdt = level.thrustRate / level.thrust * m * dxdt[slot::CostateMass];
        if (level.flow > 0.0) dHdt += level.flowRate / level.flow * costate[slot::Mass] * dxdt[slot::Mass];
        dLambdaT = -dHdt;
    }
    noderates::addCoastRates(o, theta, lambdaT, dxdt);
}

}  // namespace lowthrust
