#include "dynamics/AveragedRates.h"

#include <cmath>

#include "averaging/ArcQuadrature.h"
#include "core/Constants.h"
#include "core/SinCos.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/NodeRates.h"
#include "dynamics/PenumbraNodes.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/StateVector.h"
#include "dynamics/ZonalPerturbation.h"

namespace lowthrust {

namespace averaged {

namespace {

using constants::kPi;
using constants::kTwoPi;
using equinoctial::V2;
constexpr int kSize = slot::EclipseFreeCount;
constexpr int kPairs = kGaussLegendreSize / 2;

// The table of the whole revolution: cos and sin of pi * revolutionNode(i), and the weights.
struct RevolutionTable {
    double cosL[kGaussLegendreSize], sinL[kGaussLegendreSize], weights[kGaussLegendreSize];
    RevolutionTable() {
        for (int i = 0; i < kGaussLegendreSize; ++i) {
            const double L = kPi * revolutionNode(i);
            cosL[i] = std::cos(L);
            sinL[i] = std::sin(L);
            weights[i] = revolutionWeight(i);
        }
    }
};
const RevolutionTable kTable;

// The nodes of one piece: their point terms, their weights (the rule's weight times dt per unit of
// the rule's variable, over 2pi; times theta on the table unless the sums are throttled), and on a
// penumbra piece the visible fraction nu with the parts of its gradient (PenumbraNodes.h).
struct Nodes {
    equinoctial::PointTermsT<V2> points[kPairs];
    V2 weights[kPairs];
    V2 thrust[kPairs];
    double nuGradient[kGaussLegendreSize][5];
};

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
    t.q = equinoctial::sqrtT(2.0 * t.w - o.eta2);
    t.invW = rOverA * invEta2;
    equinoctial::completePointTerms(o, t);
}

// An arc by its ends, the rule in F: the time per unit of F is a^(3/2) (1 - ex cos F - ey sin F),
// so the 1/w^2 peak of 1/Ldot at the pericentre is gone and the integrands of an eccentric orbit
// are smooth at the scale of the arc. A whole revolution is [-pi, pi] in F, nodes that do not move
// with the elements. Nodes mid +- d_k with weights w_k, w_(23-k) (the rule and its map are
// symmetric about the arc's middle): one sine and cosine per pair. half = (F2 - F1)/2 with one arc
// tangent: the difference of the ends' (L - F)/2, each in (-pi/2, pi/2), is the angle of
// (y2 x1 - y1 x2, x1 x2 + y1 y2); the middle F1 + half by the sum formulas.
void placeArc(const equinoctial::OrbitTerms& o, const LongitudeArc& arc, bool penumbra, Nodes& n) {
    EccentricEnd e1{0.0, 1.0, -1.0, 0.0};
    double half = kPi;
    if (!arc.whole) {
        e1 = eccentricEnd(o, arc.begin);
        const EccentricEnd e2 = eccentricEnd(o, arc.end);
        half = 0.5 * (arc.end.L - arc.begin.L) - std::atan2(e2.y * e1.x - e1.y * e2.x, e1.x * e2.x + e1.y * e2.y);
    }
    double offsets[kPairs + 1], weights[kGaussLegendreSize];
    if (penumbra) {
        // nu grows as depth^(3/2) from the ends, so dnu/dx as depth^(1/2): the rule would converge
        // only algebraically. With F = F1 + (F2 - F1) (3u^2 - 2u^3), u in [0, 1], the depth is of
        // order u^2 (resp. (1 - u)^2) and the integrand in u is smooth.
        for (int i = 0; i < kGaussLegendreSize; ++i) {
            const double u = 0.5 * (1.0 + kGaussLegendreNodes[i]);
            if (i < kPairs) offsets[i] = 2.0 * half * (u * u * (3.0 - 2.0 * u) - 0.5);
            weights[i] = half / kPi * 0.5 * kGaussLegendreWeights[i] * 6.0 * u * (1.0 - u);
        }
    } else {
        // ArcQuadrature's weights on [F1, F2]: (half / 2pi) w_i.
        const double scale = half / kTwoPi;
        for (int i = 0; i < kGaussLegendreSize; ++i) weights[i] = scale * kGaussLegendreWeights[i];
        for (int i = 0; i < kPairs; ++i) offsets[i] = half * kGaussLegendreNodes[i];
    }
    // The cosines and sines of the offsets and of the middle, two at a time.
    constexpr int kAngles = kPairs + 1;
    offsets[kAngles - 1] = half;
    double cosOffsets[kAngles + 1], sinOffsets[kAngles + 1];
    for (int k = 0; k < kAngles; k += 2) {
        V2 sv, cv;
        trig::sinCos(V2{offsets[k], k + 1 < kAngles ? offsets[k + 1] : 0.0}, sv, cv);
        cosOffsets[k] = cv[0], cosOffsets[k + 1] = cv[1];
        sinOffsets[k] = sv[0], sinOffsets[k + 1] = sv[1];
    }
    // A whole revolution: F1 = -pi, the middle 0.
    const double cHalf = cosOffsets[kAngles - 1], sHalf = sinOffsets[kAngles - 1];
    const double cMid = arc.whole ? 1.0 : e1.cF * cHalf - e1.sF * sHalf;
    const double sMid = arc.whole ? 0.0 : e1.sF * cHalf + e1.cF * sHalf;
    const double a32 = o.a * o.sqrtA;
    const double beta = 1.0 / (1.0 + o.eta);
    const double toTrue[4] = {1.0 - beta * o.ey * o.ey, 1.0 - beta * o.ex * o.ex, beta * o.ex * o.ey, 1.0 / o.eta2};
    for (int k = 0; k < kPairs; ++k) {
        const double cd = cosOffsets[k], sd = sinOffsets[k];
        const V2 cF = {cMid * cd - sMid * sd, cMid * cd + sMid * sd};  // at mid + d_k, mid - d_k
        const V2 sF = {sMid * cd + cMid * sd, sMid * cd - cMid * sd};
        V2 rOverA;
        pointTermsAtEccentric(o, toTrue, cF, sF, rOverA, n.points[k]);
        const V2 jacobian = a32 * rOverA;  // dt/dF = (dL/dF) / Ldot
        n.weights[k] = V2{weights[k], weights[kGaussLegendreSize - 1 - k]} * jacobian;
    }
}

// [lo, hi] in F: ArcQuadrature's rule, or on a penumbra piece F = lo + (hi - lo)(3u^2 - 2u^3) (as
// placeArc); the nodes' point terms from their true longitudes.
void placeSpan(const equinoctial::OrbitTerms& o, double lo, double hi, bool penumbra, Nodes& n) {
    double nodes[kGaussLegendreSize], weights[kGaussLegendreSize];
    if (penumbra) {
        for (int i = 0; i < kGaussLegendreSize; ++i) {
            const double u = 0.5 * (1.0 + kGaussLegendreNodes[i]);
            nodes[i] = lo + (hi - lo) * u * u * (3.0 - 2.0 * u);
            weights[i] = (hi - lo) / kTwoPi * 0.5 * kGaussLegendreWeights[i] * 6.0 * u * (1.0 - u);
        }
    } else {
        ArcQuadrature::placeOn(lo, hi, nodes, weights);
    }
    const double a32 = o.a * o.sqrtA;
    for (int k = 0; k < kPairs; ++k) {
        const OrbitPoint q0 = pointAtEccentric(o, std::cos(nodes[2 * k]), std::sin(nodes[2 * k]));
        const OrbitPoint q1 = pointAtEccentric(o, std::cos(nodes[2 * k + 1]), std::sin(nodes[2 * k + 1]));
        equinoctial::computePointTerms(o, V2{q0.cL, q1.cL}, V2{q0.sL, q1.sL}, n.points[k]);
        // (1/2pi) dt/dF dF
        n.weights[k] = V2{weights[2 * k] * a32 * q0.rOverA, weights[2 * k + 1] * a32 * q1.rOverA};
    }
}

// The thrust of a penumbra piece's nodes, tau nu, and the parts of nu's gradient.
void placePenumbra(const equinoctial::OrbitTerms& o, const Revolution& rev, Nodes& n) {
    // The frame of the positions and the Sun's motion.
    const EquinoctialFrame frame = equinoctialFrame(o.hx, o.hy);
    const SunState& sun = *rev.sun;
    penumbra::SunMotion sunMotion;
    sunMotion.position = sun.distance * sun.direction;
    sunMotion.velocity = sun.distanceRate * sun.direction + sun.distance * sun.directionRate;
    const double semiLatus = o.a * o.eta2;
    for (int k = 0; k < kPairs; ++k)
        for (int lane = 0; lane < 2; ++lane) {
            const equinoctial::PointTermsT<V2>& t = n.points[k];
            n.thrust[k][lane] =
                rev.level.thrust * penumbra::fractionAt(semiLatus, t.cL[lane], t.sL[lane], t.invW[lane], frame,
                                                        sunMotion, *rev.shadow, n.nuGradient[2 * k + lane]);
        }
}

// What one evaluation accumulates over its pieces.
struct Sums {
    V2 sum[kSize];  // throttled: in lane 0
    double dHdx[5];
    double dHdt;
    bool outside;  // dHdx and dHdt hold terms (the penumbra's, the ends')
    double thrustTime;
};

// The Leibniz terms of the sunlit arcs [L1, L2] whose ends the integrand jumps at:
// (1/2pi) (tau h/Ldot)(L2) dL2/dx and -(1/2pi) (tau h/Ldot)(L1) dL1/dx in dHbar/dx, likewise with
// dL/dt = dLdSun . (d sun/dt) in dHbar/dt; h = Psi, or h(S) with the throttle (0 where an end falls
// in a bang-bang coast).
void addEndTerms(const equinoctial::OrbitTerms& o, const double* costate, const Revolution& rev, double flow, Sums& s) {
    const ShadowArcs& arcs = *rev.jumps;
    const Eigen::Vector3d& rate = rev.sun->directionRate;
    for (int a = 0; a < arcs.count; ++a) {
        const LongitudeArc& arc = arcs.arcs[a];
        if (arc.lighting != Lighting::Sunlit || arc.whole) continue;
        // The two ends in the two lanes.
        const ArcEnd* ends[2] = {&arc.begin, &arc.end};
        equinoctial::PointTermsT<V2> t;
        equinoctial::computePointTerms(o, V2{arc.begin.cL, arc.end.cL}, V2{arc.begin.sL, arc.end.sL}, t);
        equinoctial::PrimerTermsT<V2> pr;
        equinoctial::computePrimer(o, t, costate, pr);
        const V2 P = equinoctial::sqrtT(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
        V2 h = P * o.invM - costate[slot::Mass] * flow;
        if (rev.throttle) {
            const double ratio = rev.level.flow / rev.level.thrust;
            for (int e = 0; e < 2; ++e)
                h[e] = noderates::thrustHamiltonianOf(h[e] - rev.throttle->costWeight * ratio,
                                                      rev.throttle->width * ratio);
        }
        h *= rev.level.thrust;
        const V2 jump = V2{-1.0, 1.0} * h * o.invKepler * t.invW * t.invW / kTwoPi;
        for (int e = 0; e < 2; ++e) {
            const ArcEnd& end = *ends[e];
            for (int k = 0; k < 5; ++k) s.dHdx[k] += jump[e] * end.dL[k];
            s.dHdt += jump[e] * (end.dLdSun[0] * rate[0] + end.dLdSun[1] * rate[1] + end.dLdSun[2] * rate[2]);
        }
    }
}

[[noreturn]] void throwAt(const equinoctial::OrbitTerms& o, const double* costate, double L,
                          const noderates::NodeFailure& failure, Trace* trace) {
    if (trace) {
        trace->primerNorm = failure.primerNorm;
        trace->longitude = L;
    }
    MinTimeOptimalControl::throwNaN(o, L, costate, failure.p);
}

// What a piece's sums take besides the nodes.
struct PieceInputs {
    const equinoctial::OrbitTerms& o;
    const double* state;
    const double* costate;
    double theta;
    const Revolution& rev;
    double flow;  // the nodes' mass-flow factor, C mu / tau
    Trace* trace;
};

// J2's instantaneous rates at the table's nodes.
struct ZonalAtNodes {
    const ZonalPerturbation& zonal;
    const double* state;
    const double* costate;
    void operator()(int k, V2* q) const {
        for (int lane = 0; lane < 2; ++lane) {
            double extra[kSize];
            if (zonal.getInstantaneousSensitivity(kPi * revolutionNode(2 * k + lane), state, costate, extra))
                for (int j = 0; j < kSize; ++j) q[j][lane] += extra[j];
        }
    }
};

// One piece's 24 nodes through the kernel with the part kPart (a constant, so that the inlined
// kernel keeps only its branch), into s: the first piece's sums are the revolution's own, the
// others' are added to them (throttled: straight into lane 0, node after node). Then the
// throttle's thrust time and the dnu terms of tau nu h(r(x), sun(t)) / Ldot.
template <noderates::Part kPart, class Force>
[[gnu::always_inline]] inline void integratePiece(const PieceInputs& in, const Piece& piece, bool first, Sums& s,
                                                  const Force& force) {
    constexpr bool throttled = kPart == noderates::Part::Throttled;
    const equinoctial::OrbitTerms& o = in.o;
    const Revolution& rev = in.rev;
    const double tau = rev.level.thrust;
    // Theta: in the weights of the table, the kernel's scale elsewhere; the throttle's at the end.
    const double scale = throttled ? 1.0 : in.theta;
    const bool onTable = piece.kind == Piece::Kind::Revolution;
    Nodes n;
    if (onTable)
        noderates::placeTrueLongitudeNodes(o, kTable.cosL, kTable.sinL, kTable.weights, scale, kPairs, n.points,
                                           n.weights);
    else if (piece.kind == Piece::Kind::Arc)
        placeArc(o, *piece.arc, piece.penumbra, n);
    else
        placeSpan(o, piece.lo, piece.hi, piece.penumbra, n);
    if (piece.penumbra) {
        placePenumbra(o, rev, n);
        s.outside = true;
    } else if (tau != 1.0) {
        for (V2& v : n.thrust) v = V2{tau, tau};
    }

    V2 delta[kPairs], hamiltonian[kPairs];
    noderates::Throttle law;  // read by the throttled part only
    law.delta = delta;
    law.hamiltonian = hamiltonian;
    if (throttled) {
        // The level's mass flow per unit of its thrust, mu/tau, weighs the propellant's cost and the
        // smoothing (1 without a power chain, and for a thrust in proportion to the power).
        const double ratio = rev.level.flow / tau;
        law.costWeight = rev.throttle->costWeight * ratio;
        law.width = rev.throttle->width * ratio;
    }
    noderates::Batch batch;
    batch.points = n.points;
    batch.weights = n.weights;
    batch.thrust = piece.penumbra || tau != 1.0 ? n.thrust : nullptr;
    batch.flow = in.flow;
    batch.scale = onTable ? 1.0 : scale;
    batch.pairs = kPairs;
    batch.throttle = &law;
    V2 local[kSize];
    const bool own = throttled || first;
    if (!own)
        for (V2& v : local) v = V2{0.0, 0.0};
    V2* sum = own ? s.sum : local;
    V2 primerNorms[kPairs];
    noderates::NodeFailure failure;
    if (!noderates::accumulate(o, in.costate, batch, kPart, sum, primerNorms, failure, force)) {
        const int k = failure.node / 2, lane = failure.node % 2;
        const double L =
            onTable ? kPi * revolutionNode(failure.node) : std::atan2(n.points[k].sL[lane], n.points[k].cL[lane]);
        throwAt(o, in.costate, L, failure, in.trace);
    }
    if (in.trace) in.trace->primerNorm = primerNorms[kPairs - 1][1];
    if (!own)
        for (int j = 0; j < kSize; ++j) s.sum[j] += local[j];
    if (!throttled && !piece.penumbra) return;
    const double lm = in.costate[slot::Mass];
    for (int k = 0; k < kPairs; ++k) {
        const V2 psi = primerNorms[k] * o.invM - lm * in.flow;
        for (int lane = 0; lane < 2; ++lane) {
            const double W = n.weights[k][lane];
            if (throttled) s.thrustTime += W * (batch.thrust ? n.thrust[k][lane] / tau : 1.0) * delta[k][lane];
            if (piece.penumbra)
                penumbra::addGradient(o, n.points[k].wx[lane], n.points[k].wy[lane],
                                      W * tau * (throttled ? hamiltonian[k][lane] : psi[lane]),
                                      n.nuGradient[2 * k + lane], s.dHdx, s.dHdt);
        }
    }
}

// J2's secular rates, then the Moon's, the Sun's and the drag's.
void addForces(const Forces& f, const double* state, const double* costate, double* dxdt, double& dLambdaT) {
    if (f.secularZonal) {
        double z[kSize];
        if (f.secularZonal->getAverageSensitivity(0.0, state, costate, z))
            for (int j = 0; j < kSize; ++j) dxdt[j] += z[j] * f.zonalFactor;
    }
    if (f.perturbations) f.perturbations->addRates(f.vector, dxdt, dLambdaT);
}

}  // namespace

void revolutionArcs(const double* elements, ShadowGeometry& geometry, const SunState& sun, ShadowArcs& arcs) {
    if (geometry.model == EclipseModel::None) {
        arcs.count = 1;
        LongitudeArc& arc = arcs.arcs[0];
        arc = LongitudeArc{};
        arc.lighting = Lighting::Sunlit;
        arc.whole = true;
        arc.begin.L = -kPi;
        arc.end.L = kPi;
        arc.begin.cL = arc.end.cL = -1.0;
        return;
    }
    geometry.sunDir = sun.direction;
    geometry.sunDistance = sun.distance;
    findShadowArcs(elements, geometry, arcs);
}

void rates(const equinoctial::OrbitTerms& o, const double* state, const double* costate, double theta,
           const Revolution& rev, double* dxdt, double& dLambdaT, Trace* trace) {
    const bool throttled = rev.throttle != nullptr;
    const double tau = rev.level.thrust;
    const PieceInputs in{o, state, costate, theta, rev, rev.massFlowFactor * rev.level.flow / tau, trace};

    Sums s;
    for (V2& v : s.sum) v = V2{0.0, 0.0};
    for (double& d : s.dHdx) d = 0.0;
    s.dHdt = 0.0;
    s.outside = false;
    s.thrustTime = 0.0;

    // The thrust part alone when the coast is in closed form, all of the rates when the nodes carry
    // it; the throttle sums lane 0, node after node, and takes theta at the end (the order the
    // throttled transfers were solved with). A level without thrust: the coast alone.
    const int pieceCount = tau > 0.0 ? rev.pieceCount : 0;
    for (int p = 0; p < pieceCount; ++p) {
        const Piece& piece = rev.pieces[p];
        if (throttled) {
            integratePiece<noderates::Part::Throttled>(in, piece, p == 0, s, noderates::NoForce());
        } else if (!rev.coastAtNodes) {
            integratePiece<noderates::Part::Thrust>(in, piece, p == 0, s, noderates::NoForce());
        } else if (rev.zonal && piece.kind == Piece::Kind::Revolution) {
            integratePiece<noderates::Part::Whole>(in, piece, p == 0, s, ZonalAtNodes{*rev.zonal, state, costate});
        } else {
            integratePiece<noderates::Part::Whole>(in, piece, p == 0, s, noderates::NoForce());
        }
    }
    if (rev.jumps && tau > 0.0) {
        addEndTerms(o, costate, rev, in.flow, s);
        s.outside = true;
    }

    if (throttled)
        for (int j = 0; j < kSize; ++j) dxdt[j] = theta * s.sum[j][0];
    else
        for (int j = 0; j < kSize; ++j) dxdt[j] = s.sum[j][0] + s.sum[j][1];
    // The costate of time of a moving level: theta dHbar/dt = tau'/tau m <tau P/m^2> +
    // mu'/mu lambda_m <-mu C>, the sums of entries 13 and 6.
    double levelRate = 0.0;
    if (rev.level.moves && tau > 0.0 && throttled) {
        // The throttle's node Hamiltonian tau h(S) with S = P/m - (lambda_m C + w) mu/tau and the
        // width epsilon C mu/tau: by the envelope theorem its time derivative is
        // (mu'/mu) tau h - (mu'/mu - tau'/tau) tau delta P/m, the sums of entries 12 and 13
        // (docs/power-limited-thrust.md).
        const double flowShare = rev.level.flow > 0.0 ? rev.level.flowRate / rev.level.flow : 0.0;
        levelRate = -flowShare * dxdt[slot::HamiltonianDefect] +
                    (rev.level.thrustRate / tau - flowShare) * state[slot::Mass] * dxdt[slot::CostateMass];
    } else if (rev.level.moves && tau > 0.0) {
        levelRate = rev.level.thrustRate / tau * state[slot::Mass] * dxdt[slot::CostateMass];
        if (rev.level.flow > 0.0)
            levelRate += rev.level.flowRate / rev.level.flow * costate[slot::Mass] * dxdt[slot::Mass];
    }
    // The coast part lambda_t a^(3/2) of Hbar and the kinematic entries, then the parts outside the
    // integrand.
    if (!rev.coastAtNodes) noderates::addCoastRates(o, theta, rev.lambdaT, dxdt);
    if (s.outside) {
        for (int k = 0; k < 5; ++k) dxdt[slot::CostateSma + k] -= theta * s.dHdx[k];
        dLambdaT = -theta * s.dHdt - levelRate;
    } else {
        dLambdaT = -levelRate;
    }
    if (rev.forces) addForces(*rev.forces, state, costate, dxdt, dLambdaT);
    if (trace) trace->thrustTime = s.thrustTime;
}

}  // namespace averaged

}  // namespace lowthrust
