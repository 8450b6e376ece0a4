#include "dynamics/EclipseAveraging.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "core/Constants.h"
#include "core/SinCos.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/NodeRates.h"
#include "dynamics/PenumbraNodes.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kTwoPi;
constexpr int kSize = slot::EclipseFreeCount;
constexpr double kSunStepDays = 600.0 / constants::kSecondsPerDay;  // half-width of the central difference of the Sun

using equinoctial::V2;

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

// What one evaluation accumulates: the orbit, the frame of its positions, the sums over the nodes,
// and the parts of dHbar/d(elements) and dHbar/dt that the rule's integrand does not hold (the arc
// ends' terms, the penumbra's dnu).
struct EclipseAveraging::Accumulator : EquinoctialFrame {  // the frame of its positions
    equinoctial::OrbitTerms o;
    penumbra::SunMotion sunMotion;
    V2 sum[kSize];
    double dHdx[5];
    double dHdt;
};

EclipseAveraging::EclipseAveraging(EclipseModel model, double radius, double sunRadius, double massFlowFactor_)
    : massFlowFactor(massFlowFactor_) {
    geometry.model = model;
    geometry.radius = radius;
    geometry.sunRadius = sunRadius;
    for (int i = 0; i < kGaussLegendreSize; ++i) {  // the nodes of TDynamicsAveragedEquinoctial
        const double L = kPi * revolutionNode(i);
        freeCos[i] = std::cos(L);
        freeSin[i] = std::sin(L);
        freeWeights[i] = revolutionWeight(i);
    }
}

// The rates of TDynamicsAveragedEquinoctial::getDynamics without the J2 terms: the same nodes
// through the same kernel, so that its sums are the same to the bit.
void EclipseAveraging::eclipseFreeRates(const double* x, double* dxdt) const {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    const double* costate = x + slot::CostateSma;
    constexpr int kPairs = kGaussLegendreSize / 2;
    equinoctial::PointTermsT<V2> points[kPairs];
    V2 weights[kPairs];
    noderates::placeTrueLongitudeNodes(o, freeCos, freeSin, freeWeights, x[slot::Theta], kPairs, points, weights);
    noderates::Batch batch;
    batch.points = points;
    batch.weights = weights;
    batch.flow = massFlowFactor;
    batch.pairs = kPairs;
    V2 sum[kSize];
    for (V2& v : sum) v = V2{0.0, 0.0};
    noderates::NodeFailure failure;
    if (!noderates::accumulate(o, costate, batch, noderates::Part::Whole, sum, nullptr, failure)) {
        const int k = failure.node / 2, lane = failure.node % 2;
        MinTimeOptimalControl::throwNaN(o, std::atan2(points[k].sL[lane], points[k].cL[lane]), costate, failure.p);
    }
    for (int j = 0; j < kSize; ++j) dxdt[j] = sum[j][0] + sum[j][1];
}

void EclipseAveraging::rates(const double* x, double lambdaT, const SunState& sun, double* dxdt, double& dLambdaT) {
    Accumulator acc;
    equinoctial::OrbitTerms& o = acc.o;
    equinoctial::computeOrbitTerms(x, o);
    if (o.e2 > 1.0) MinTimeOptimalControl::throwHyperbolic(o, kPi * 0.9951872200862402);

    if (geometry.model == EclipseModel::None) {
        shadowArcs.count = 1;
        LongitudeArc& arc = shadowArcs.arcs[0];
        arc = LongitudeArc{};
        arc.lighting = Lighting::Sunlit;
        arc.whole = true;
        arc.begin.L = -kTwoPi / 2.0;
        arc.end.L = kTwoPi / 2.0;
        arc.begin.cL = arc.end.cL = -1.0;
    } else {
        geometry.sunDir = sun.direction;
        geometry.sunDistance = sun.distance;
        findShadowArcs(x, geometry, shadowArcs);
    }
    const bool wholeSunlit =
        shadowArcs.count == 1 && shadowArcs.arcs[0].whole && shadowArcs.arcs[0].lighting == Lighting::Sunlit;
    lastEclipseFree = wholeSunlit && lambdaT == -1.0;
    if (lastEclipseFree) {
        eclipseFreeRates(x, dxdt);
        dLambdaT = 0.0;
        return;
    }

    // The frame of the positions: for the penumbra's nu only.
    if (geometry.model == EclipseModel::Conical) static_cast<EquinoctialFrame&>(acc) = equinoctialFrame(o.hx, o.hy);
    acc.sunMotion.position = sun.distance * sun.direction;
    acc.sunMotion.velocity = sun.distanceRate * sun.direction + sun.distance * sun.directionRate;
    for (V2& v : acc.sum) v = V2{0.0, 0.0};
    for (double& d : acc.dHdx) d = 0.0;
    acc.dHdt = 0.0;

    for (int k = 0; k < shadowArcs.count; ++k) {
        const LongitudeArc& arc = shadowArcs.arcs[k];
        if (arc.lighting == Lighting::Shadow) continue;
        integrateArc(arc, x, acc);
        // The cylinder's integrand jumps by the thrust part at the ends; the cones' nu is continuous.
        if (geometry.model == EclipseModel::Cylindrical && !arc.whole) addEndTerms(arc, x, sun, acc);
    }

    const double theta = x[slot::Theta];
    for (int j = 0; j < kSize; ++j) dxdt[j] = acc.sum[j][0] + acc.sum[j][1];
    // The coast part lambda_t a^(3/2) of Hbar, and the kinematic entries.
    noderates::addCoastRates(o, theta, lambdaT, dxdt);
    for (int k = 0; k < 5; ++k) dxdt[slot::CostateSma + k] -= theta * acc.dHdx[k];
    dLambdaT = -theta * acc.dHdt;
}

namespace {

// The eccentric longitude F of an arc end's true longitude L, continuous in L (|F - L| < pi):
// tan((L - F)/2) = y/x, y = ex sin L - ey cos L, x = 1 + eta + ex cos L + ey sin L > 0.
struct EccentricEnd {
    double y, x;
    double cF, sF;  // cos F, sin F
};
EccentricEnd eccentricEnd(const equinoctial::OrbitTerms& o, const ArcEnd& end) {
    const double c = end.cL, s = end.sL;
    EccentricEnd e;
    e.y = o.ex * s - o.ey * c;
    e.x = 1.0 + o.eta + o.ex * c + o.ey * s;
    // cos and sin of L - F from its half-angle tangent.
    const double inv = 1.0 / (e.x * e.x + e.y * e.y);
    const double cd = (e.x * e.x - e.y * e.y) * inv, sd = 2.0 * e.x * e.y * inv;
    e.cF = c * cd + s * sd;
    e.sF = s * cd - c * sd;
    return e;
}

// The point terms of computePointTerms at the eccentric longitude F (cos F, sin F), the same
// expressions but for w = eta^2 a/r, 1/w = (r/a)/eta^2 and q^2 = 1 + 2 (w - 1) + e^2 from
// r/a = 1 - ex cos F - ey sin F (one division per node for L and w instead of two). cx, cy, cxy:
// cos L = (cx cos F + cxy sin F - ex) a/r, sin L = (cy sin F + cxy cos F - ey) a/r.
void pointTermsAtEccentric(const equinoctial::OrbitTerms& o, const double (&c)[4], V2 cF, V2 sF, V2& rOverA,
                           equinoctial::PointTermsT<V2>& t) {
    const double cx = c[0], cy = c[1], cxy = c[2], invEta2 = c[3];
    rOverA = 1.0 - o.ex * cF - o.ey * sF;
    const V2 invR = 1.0 / rOverA;
    const V2 cL = (cx * cF + cxy * sF - o.ex) * invR;
    const V2 sL = (cy * sF + cxy * cF - o.ey) * invR;
    t.cL = cL;
    t.sL = sL;
    t.w = o.eta2 * invR;
    t.v = o.ey * cL - o.ex * sL;
    t.q = equinoctial::sqrtT(2.0 * t.w - o.eta2);
    t.k = o.hx * sL - o.hy * cL;
    t.Nx = o.exy2 * cL - o.dex2 * sL + 2.0 * o.ey + sL;
    t.Ny = o.exy2 * sL + o.dex2 * cL + 2.0 * o.ex + cL;
    const V2 invQ = 1.0 / t.q;
    t.invW = rOverA * invEta2;
    t.Ga = o.gaCoef * t.q;
    t.B = o.twoR * invQ;
    t.Rw = o.r * t.invW;
    t.F = t.Rw * invQ;
    const V2 invQ2 = invQ * invQ;
    t.qx = (o.ex + cL) * invQ2;
    t.qy = (o.ey + sL) * invQ2;
    t.wx = cL * t.invW;
    t.wy = sL * t.invW;
}

}  // namespace

// Sum over the arc's 24 nodes of weight * nu * (thrust part of the rates) / Ldot: the rates of
// computeRates less the coast part that g = 1 - Psi carries (1 in entry 12, D_k in entries 7-9).
// On a penumbra arc also the dnu terms of dHbar/dx and dHbar/dt.
void EclipseAveraging::integrateArc(const LongitudeArc& arc, const double* x, Accumulator& acc) {
    const equinoctial::OrbitTerms& o = acc.o;
    const double* costate = x + slot::CostateSma;
    const double theta = x[slot::Theta];
    const bool penumbra = arc.lighting == Lighting::Penumbra;
    // The rule runs in the eccentric longitude F, where the time per unit of F is
    // a^(3/2) (1 - ex cos F - ey sin F): the 1/w^2 peak of 1/Ldot at the pericentre is gone, and
    // the integrands of an eccentric orbit are smooth at the scale of the arc.
    // A whole revolution is [-pi, pi] in F, nodes that do not move with the elements.
    // Nodes mid +- d_k with weights w_k, w_(23-k) (the rule and its map are symmetric about the
    // arc's middle): one sine and cosine per pair. half = (F2 - F1)/2 with one arc tangent: the
    // difference of the ends' (L - F)/2, each in (-pi/2, pi/2), is the angle of (y2 x1 - y1 x2,
    // x1 x2 + y1 y2); the middle F1 + half by the sum formulas.
    EccentricEnd e1{0.0, 1.0, -1.0, 0.0};
    double half = kPi;
    if (!arc.whole) {
        e1 = eccentricEnd(o, arc.begin);
        const EccentricEnd e2 = eccentricEnd(o, arc.end);
        half = 0.5 * (arc.end.L - arc.begin.L) - std::atan2(e2.y * e1.x - e1.y * e2.x, e1.x * e2.x + e1.y * e2.y);
    }
    const double* weights = nullptr;
    double offsets[kGaussLegendreSize / 2 + 1], mappedWeights[kGaussLegendreSize];
    if (penumbra) {
        // nu grows as depth^(3/2) from the ends, so dnu/dx as depth^(1/2): the rule would converge
        // only algebraically. With F = F1 + (F2 - F1) (3u^2 - 2u^3), u in [0, 1], the depth is of
        // order u^2 (resp. (1 - u)^2) and the integrand in u is smooth.
        for (int i = 0; i < kGaussLegendreSize; ++i) {
            const double u = 0.5 * (1.0 + kGaussLegendreNodes[i]);
            if (i < kGaussLegendreSize / 2) offsets[i] = 2.0 * half * (u * u * (3.0 - 2.0 * u) - 0.5);
            mappedWeights[i] = half / kPi * 0.5 * kGaussLegendreWeights[i] * 6.0 * u * (1.0 - u);
        }
        weights = mappedWeights;
    } else {
        // ArcQuadrature's weights on [F1, F2]: (half / 2pi) w_i.
        const double scale = half / kTwoPi;
        for (int i = 0; i < kGaussLegendreSize; ++i) mappedWeights[i] = scale * kGaussLegendreWeights[i];
        weights = mappedWeights;
        for (int i = 0; i < kGaussLegendreSize / 2; ++i) offsets[i] = half * kGaussLegendreNodes[i];
    }
    // The cosines and sines of the offsets and of the middle, two at a time.
    constexpr int kPairs = kGaussLegendreSize / 2 + 1;
    offsets[kPairs - 1] = half;
    double cosOffsets[kPairs + 1], sinOffsets[kPairs + 1];
    for (int k = 0; k < kPairs; k += 2) {
        V2 sv, cv;
        trig::sinCos(V2{offsets[k], k + 1 < kPairs ? offsets[k + 1] : 0.0}, sv, cv);
        cosOffsets[k] = cv[0], cosOffsets[k + 1] = cv[1];
        sinOffsets[k] = sv[0], sinOffsets[k + 1] = sv[1];
    }
    // A whole revolution: F1 = -pi, the middle 0.
    const double cHalf = cosOffsets[kPairs - 1], sHalf = sinOffsets[kPairs - 1];
    const double cMid = arc.whole ? 1.0 : e1.cF * cHalf - e1.sF * sHalf;
    const double sMid = arc.whole ? 0.0 : e1.sF * cHalf + e1.cF * sHalf;
    const double lm = costate[slot::Mass];
    const double p = o.a * o.eta2;
    const double a32 = o.a * o.sqrtA;
    const double beta = 1.0 / (1.0 + o.eta);
    const double toTrue[4] = {1.0 - beta * o.ey * o.ey, 1.0 - beta * o.ex * o.ex, beta * o.ex * o.ey, 1.0 / o.eta2};
    // The nodes' point terms and weights dt/dF first (they do not depend on the costates), and in
    // the penumbra the power nu and the gradient of nu that dHbar/dx and dHbar/dt take.
    constexpr int kNodePairs = kGaussLegendreSize / 2;
    equinoctial::PointTermsT<V2> points[kNodePairs];
    V2 nodeWeights[kNodePairs], power[kNodePairs];
    // Per node: dnu/dr . r, |r|, dnu/dr . dr/dhx / |r|, the same for hy, dnu/dt (the Sun's motion).
    double nuGradient[kGaussLegendreSize][5];
    for (int k = 0; k < kNodePairs; ++k) {
        const double cd = cosOffsets[k], sd = sinOffsets[k];
        const V2 cF = {cMid * cd - sMid * sd, cMid * cd + sMid * sd};  // at mid + d_k, mid - d_k
        const V2 sF = {sMid * cd + cMid * sd, sMid * cd - cMid * sd};
        V2 rOverA;
        equinoctial::PointTermsT<V2>& t = points[k];
        pointTermsAtEccentric(o, toTrue, cF, sF, rOverA, t);
        const V2 jacobian = a32 * rOverA;  // dt/dF = (dL/dF) / Ldot
        nodeWeights[k] = V2{weights[k], weights[kGaussLegendreSize - 1 - k]} * jacobian;
        if (!penumbra) continue;
        for (int lane = 0; lane < 2; ++lane)
            power[k][lane] = penumbra::fractionAt(p, t.cL[lane], t.sL[lane], t.invW[lane], acc, acc.sunMotion, geometry,
                                                  nuGradient[2 * k + lane]);
    }
    noderates::Batch batch;
    batch.points = points;
    batch.weights = nodeWeights;
    batch.thrust = penumbra ? power : nullptr;
    batch.flow = massFlowFactor;
    batch.scale = theta;
    batch.pairs = kNodePairs;
    // The arc's sums, added to the accumulator's at the end.
    V2 sum[kSize];
    for (V2& v : sum) v = V2{0.0, 0.0};
    V2 primerNorms[kNodePairs];
    noderates::NodeFailure failure;
    if (!noderates::accumulate(o, costate, batch, noderates::Part::Thrust, sum, primerNorms, failure)) {
        const int k = failure.node / 2, lane = failure.node % 2;
        MinTimeOptimalControl::throwNaN(o, std::atan2(points[k].sL[lane], points[k].cL[lane]), costate, failure.p);
    }
    if (penumbra) {
        // The dnu terms of Psi nu(r(x), sun(t)) / Ldot.
        for (int k = 0; k < kNodePairs; ++k) {
            const equinoctial::PointTermsT<V2>& t = points[k];
            const V2 psi = primerNorms[k] * o.invM - lm * massFlowFactor;
            for (int lane = 0; lane < 2; ++lane)
                penumbra::addGradient(o, t.wx[lane], t.wy[lane], nodeWeights[k][lane] * psi[lane],
                                      nuGradient[2 * k + lane], acc.dHdx, acc.dHdt);
        }
    }
    for (int j = 0; j < kSize; ++j) acc.sum[j] += sum[j];
}

// The Leibniz terms of a sunlit arc [L1, L2] of the cylinder: (1/2pi) (Psi/Ldot)(L2) dL2/dx and
// -(1/2pi) (Psi/Ldot)(L1) dL1/dx in dHbar/dx, likewise with dL/dt = dLdSun . (d sun/dt) in dHbar/dt.
void EclipseAveraging::addEndTerms(const LongitudeArc& arc, const double* x, const SunState& sun,
                                   Accumulator& acc) const {
    const equinoctial::OrbitTerms& o = acc.o;
    const double* costate = x + slot::CostateSma;
    // The two ends in the two lanes.
    const ArcEnd* ends[2] = {&arc.begin, &arc.end};
    equinoctial::PointTermsT<V2> t;
    equinoctial::computePointTerms(o, V2{arc.begin.cL, arc.end.cL}, V2{arc.begin.sL, arc.end.sL}, t);
    equinoctial::PrimerTermsT<V2> pr;
    equinoctial::computePrimer(o, t, costate, pr);
    const V2 P = equinoctial::sqrtT(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
    const V2 psi = P * o.invM - costate[slot::Mass] * massFlowFactor;
    const V2 jump = V2{-1.0, 1.0} * psi * o.invKepler * t.invW * t.invW / kTwoPi;
    for (int e = 0; e < 2; ++e) {
        const ArcEnd& end = *ends[e];
        for (int k = 0; k < 5; ++k) acc.dHdx[k] += jump[e] * end.dL[k];
        acc.dHdt += jump[e] * (end.dLdSun[0] * sun.directionRate[0] + end.dLdSun[1] * sun.directionRate[1] +
                               end.dLdSun[2] * sun.directionRate[2]);
    }
}

}  // namespace lowthrust
