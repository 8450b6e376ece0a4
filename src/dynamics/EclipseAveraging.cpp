#include "dynamics/EclipseAveraging.h"

#include <cmath>

#include "core/Constants.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kPi;
constexpr double kSunStepDays = 600.0 / constants::kSecondsPerDay;  // half-width of the central difference of the Sun

}  // namespace

SunState sunStateAt(double days, double lengthUnit, double timeUnitDays) {
    const SunPosition now = sunPosition(days);
    const SunPosition before = sunPosition(days - kSunStepDays), after = sunPosition(days + kSunStepDays);
    const double perUnit = timeUnitDays / (2.0 * kSunStepDays);
    SunState sun;
    sun.direction = now.direction;
    sun.directionRate = (after.direction - before.direction) * perUnit;
    sun.distance = now.distance / lengthUnit;
    sun.distanceRate = (after.distance - before.distance) / lengthUnit * perUnit;
    return sun;
}

EclipseAveraging::EclipseAveraging(EclipseModel model, double radius, double sunRadius, double massFlowFactor_)
    : massFlowFactor(massFlowFactor_) {
    geometry.model = model;
    geometry.radius = radius;
    geometry.sunRadius = sunRadius;
}

void EclipseAveraging::rates(const double* x, double lambdaT, const SunState& sun, double* dxdt, double& dLambdaT,
                             const averaged::Forces* forces, const averaged::Level* level) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    if (o.e2 > 1.0) MinTimeOptimalControl::throwHyperbolic(o, kPi * 0.9951872200862402);

    averaged::revolutionArcs(x, geometry, sun, shadowArcs);
    const bool wholeSunlit =
        shadowArcs.count == 1 && shadowArcs.arcs[0].whole && shadowArcs.arcs[0].lighting == Lighting::Sunlit;
    lastEclipseFree = wholeSunlit && lambdaT == -1.0 && !level;

    // Sunlit throughout with lambda_t = -1: the minimum-time rates on the table, the coast at the
    // nodes (getDynamics' sums to the bit). Else the sunlit and penumbra arcs in the eccentric
    // longitude, the coast in closed form, and the cylinder's ends, where the integrand jumps by
    // the thrust part (the cones' nu is continuous). A level scales the thrust part of every node
    // and end; the coast, which it does not scale, stays in closed form.
    averaged::Piece pieces[ShadowArcs::kMaxArcs];
    averaged::Revolution revolution;
    revolution.massFlowFactor = massFlowFactor;
    revolution.pieces = pieces;
    if (level) revolution.level = *level;
    if (lastEclipseFree) {
        pieces[0] = averaged::Piece{};
        revolution.pieceCount = 1;
        revolution.coastAtNodes = true;
    } else if (geometry.model == EclipseModel::None) {
        // No shadow, the costate of time moved by the forces: the thrust part on the same table, the
        // coast in closed form (at lambda_t = -1, the rates of the line above).
        pieces[0] = averaged::Piece{};
        revolution.pieceCount = 1;
        revolution.lambdaT = lambdaT;
    } else {
        for (int k = 0; k < shadowArcs.count; ++k) {
            const LongitudeArc& arc = shadowArcs.arcs[k];
            if (arc.lighting == Lighting::Shadow) continue;
            pieces[revolution.pieceCount++] =
                averaged::Piece{&arc, 0.0, 0.0, averaged::Piece::Kind::Arc, arc.lighting == Lighting::Penumbra};
        }
        revolution.lambdaT = lambdaT;
        revolution.shadow = &geometry;
        revolution.sun = &sun;
        if (geometry.model == EclipseModel::Cylindrical) revolution.jumps = &shadowArcs;
    }
    revolution.forces = forces;
    averaged::rates(o, x, x + slot::CostateSma, x[slot::Theta], revolution, dxdt, dLambdaT);
}

}  // namespace lowthrust
