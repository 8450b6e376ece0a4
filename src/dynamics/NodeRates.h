#pragma once
// The node-rates kernel of the averaged equations: at each node of a revolution, the primer
// vector, the thrust direction along it, the Gauss rates of the state and the costate rates
// (EquinoctialGauss.h), summed with the node's weight. Every averaged right-hand side (minimum
// time, with the shadow's arcs, and what a force or a thruster adds at a node) runs its nodes
// through it; what differs between them is an input: the nodes, their weights, their thrust, their
// mass flow, and whether the coast part of the rates is summed here or added in closed form.
//
// Two nodes at a time, one per lane of V2. Allocation-free; nothing throws: a primer that gives no
// direction is reported as the first failing node, for the caller's message.
//
// It sits in dynamics/ beside the Gauss equations it evaluates (averaging/ below it holds the arcs
// and the rules, which know nothing of the equations).
#include <algorithm>
#include <cmath>

#include "dynamics/EquinoctialGauss.h"
#include "dynamics/StateVector.h"

namespace lowthrust {

namespace noderates {

using equinoctial::V2;
constexpr int kRates = slot::EclipseFreeCount;  // the 16 rates of computeRates

// What the sum holds of a node's rates.
enum class Part {
    // The rates of computeRates as they stand: the thrust, and the coast of lambda_t = -1 carried by
    // g = 1 - Psi (the minimum time of a revolution sunlit throughout); all 16 entries.
    Whole,
    // The thrust part alone, g - 1 = -Psi: computeRates less the 1 of entry 12 and the D_k of
    // entries 7-9; the coast lambda_t a^(3/2) is added in closed form (coastRates). Entries 5, 14
    // and 15 (the kinematic ones) are not summed.
    Thrust,
    // The throttled rates of the minimum propellant (docs/min-propellant.md): at each node the
    // throttle delta and the maximised thrust part h of the switching function S = Psi - w
    // (Throttle), the states' and the mass's rates times delta, the costates'
    // delta (-dPhi/dx_k / m) - h D_k, entry 12 -h; entries 5, 14 and 15 are not summed. The sum is
    // lane 0's, node after node (lane 1 stays as it was).
    Throttled,
};

// The throttle of Part::Throttled: delta(S) and h(S) for the cost weight w and the smoothing width
// epsilon C (0: bang-bang, the nodes where S > 0, delta = 1 and h = S even where a node next to a
// root rounds to S <= 0).
struct Throttle {
    double costWeight = 0.0;
    double width = 0.0;         // epsilon C
    V2* delta = nullptr;        // out: each pair's delta
    V2* hamiltonian = nullptr;  // out: each pair's h(S)
};

// delta(S) = 1 / (1 + exp(-S / epsC)) and h(S) = epsC ln(1 + exp(S / epsC)), without overflow on
// either side; at epsC = 0 the bang-bang limits delta = (S > 0), h = max(S, 0).
inline double throttleOf(double S, double epsC) {
    if (epsC == 0.0) return S > 0.0 ? 1.0 : 0.0;
    const double z = S / epsC;
    if (z >= 0.0) return 1.0 / (1.0 + std::exp(-z));
    const double e = std::exp(z);
    return e / (1.0 + e);
}
inline double thrustHamiltonianOf(double S, double epsC) {
    if (epsC == 0.0) return std::max(S, 0.0);
    // epsC ln(1 + e^(S/epsC)) = max(S, 0) + epsC ln(1 + e^(-|S|/epsC)).
    return std::max(S, 0.0) + epsC * std::log1p(std::exp(-std::fabs(S) / epsC));
}

// A batch of nodes in pairs: pair k holds nodes 2k and 2k + 1 in its lanes.
struct Batch {
    const equinoctial::PointTermsT<V2>* points = nullptr;  // the nodes' point terms (their cos L, sin L)
    const V2* weights = nullptr;                           // each node's weight in the sum
    const V2* thrust = nullptr;    // the thrust of each node in units of the full thrust (0 in the shadow,
                                   // the penumbra's power, a throttle); nullptr: full thrust
    const V2* massFlow = nullptr;  // each node's mass-flow factor C; nullptr: the same C at every node
    double flow = 0.0;             // that C
    double scale = 1.0;            // a factor of every weight, applied after the thrust (theta)
    int pairs = 0;
    const Throttle* throttle = nullptr;  // Part::Throttled only
};

// A node whose primer gives no direction (a zero or non-finite primer vector).
struct NodeFailure {
    int node = -1;  // 2 k + lane
    double p[3] = {0.0, 0.0, 0.0};
    double primerNorm = 0.0;
};

// The primer p = lambda^T G at a node (or a pair), its norm P (returned) and the direction u = p / P,
// written as the product p * (1/P), or as the quotient (quotient: the throttled rates). lambda: the
// five element costates first. A zero or non-finite primer leaves NaN in u.
template <class T>
inline T primerDirection(const equinoctial::OrbitTerms& o, const equinoctial::PointTermsT<T>& t, const double* lambda,
                         equinoctial::PrimerTermsT<T>& pr, T* u, bool quotient = false) {
    equinoctial::computePrimer(o, t, lambda, pr);
    const T P = equinoctial::sqrtT(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
    if (quotient) {
        for (int i = 0; i < 3; ++i) u[i] = pr.p[i] / P;
    } else {
        const T invP = 1.0 / P;
        for (int i = 0; i < 3; ++i) u[i] = pr.p[i] * invP;
    }
    return P;
}

// No force besides the thrust at the nodes.
struct NoForce {
    void operator()(int /*pair*/, V2* /*rates*/) const {}
};

// Adds to sum[0..15] the nodes' rates times weight * thrust * scale. Per pair: the primer vector
// p = lambda^T G and its norm P, u = p / P, computeRates for u with the node's mass flow, then
// force(k, rates) (a force's own rates at the pair's nodes, added before the weight), then the part.
// primerNorms (nullptr: not kept) receives each pair's P. Returns false at the first node whose
// direction is NaN, with failure filled; the pairs before it are summed. Always inlined, so that a
// call with a constant part keeps only that part's branch.
template <class Force = NoForce>
[[gnu::always_inline]] inline bool accumulate(const equinoctial::OrbitTerms& o, const double* costate,
                                              const Batch& batch, Part part, V2* sum, V2* primerNorms,
                                              NodeFailure& failure, const Force& force = Force()) {
    for (int k = 0; k < batch.pairs; ++k) {
        const equinoctial::PointTermsT<V2>& t = batch.points[k];
        equinoctial::PrimerTermsT<V2> pr;
        V2 u[3];
        // The throttled rates were solved with the quotient (one rounding instead of two).
        const V2 P = primerDirection(o, t, costate, pr, u, part == Part::Throttled);
        if (primerNorms) primerNorms[k] = P;
        for (int lane = 0; lane < 2; ++lane)
            if (std::isnan(u[0][lane]) || std::isnan(u[1][lane]) || std::isnan(u[2][lane])) {
                failure.node = 2 * k + lane;
                for (int i = 0; i < 3; ++i) failure.p[i] = pr.p[i][lane];
                failure.primerNorm = P[lane];
                return false;
            }
        V2 q[kRates];
        if (batch.massFlow)
            equinoctial::computeRates(o, t, pr, costate, batch.massFlow[k], P, u, q);
        else
            equinoctial::computeRates(o, t, pr, costate, batch.flow, P, u, q);
        force(k, q);
        V2 w = batch.weights[k];
        if (batch.thrust) w *= batch.thrust[k];
        const V2 wf = w * batch.scale;
        if (part == Part::Whole) {
            for (int j = 0; j < kRates; ++j) sum[j] += wf * q[j];
            continue;
        }
        if (part == Part::Throttled) {
            // Envelope theorem: delta maximises delta S - epsilon C phi(delta), so dh/dS = delta and
            // delta's own dependence on the state adds nothing; computeRates gives
            // -dPhi/dx_k / m = q_k - (1 - Psi) D_k.
            const Throttle& law = *batch.throttle;
            const V2 C = batch.massFlow ? batch.massFlow[k] : V2{batch.flow, batch.flow};
            const V2 psi = P * o.invM - costate[slot::Mass] * C;
            V2 delta, h;
            for (int lane = 0; lane < 2; ++lane) {
                const double S = psi[lane] - law.costWeight;
                delta[lane] = law.width > 0.0 ? throttleOf(S, law.width) : 1.0;
                h[lane] = law.width > 0.0 ? thrustHamiltonianOf(S, law.width) : S;
            }
            law.delta[k] = delta;
            law.hamiltonian[k] = h;
            const V2 D[3] = {equinoctial::splat(1.5 * o.invA, P), -(3.0 * o.ixEta + 2.0 * t.wx),
                             -(3.0 * o.iyEta + 2.0 * t.wy)};
            const V2 wd = wf * delta;
            V2 c[kRates];
            for (int j = 0; j < slot::Longitude; ++j) c[j] = wd * q[j];
            c[slot::Mass] = wd * q[slot::Mass];
            for (int j = 0; j < 3; ++j) {
                const V2 minusDPhi = q[slot::CostateSma + j] - (1.0 - psi) * D[j];
                c[slot::CostateSma + j] = wf * (delta * minusDPhi - h * D[j]);
            }
            c[slot::CostateHx] = wd * q[slot::CostateHx];
            c[slot::CostateHy] = wd * q[slot::CostateHy];
            c[slot::HamiltonianDefect] = -(wf * h);
            c[slot::CostateMass] = wd * q[slot::CostateMass];
            // Node after node into lane 0: the order of the scalar rule the throttled transfers were
            // solved with (the bang-bang continuation follows rounding differences to 1e-8).
            for (int j = 0; j < kRates; ++j) {
                if (j == slot::Longitude || j == slot::Theta || j == slot::Time) continue;
                sum[j][0] += c[j][0];
                sum[j][0] += c[j][1];
            }
            continue;
        }
        // g D_k - D_k = -Psi D_k, g - 1 = -Psi.
        q[slot::CostateSma] -= 1.5 * o.invA;
        q[slot::CostateEx] += 3.0 * o.ixEta + 2.0 * t.wx;
        q[slot::CostateEy] += 3.0 * o.iyEta + 2.0 * t.wy;
        q[slot::HamiltonianDefect] -= 1.0;
        for (int j = 0; j < slot::Longitude; ++j) sum[j] += wf * q[j];
        for (int j = slot::Mass; j < slot::Theta; ++j) sum[j] += wf * q[j];
    }
    return true;
}

// The pairs of a rule in the true longitude: nodes (cos L, sin L) with weights w, their point
// terms and weights w theta / Ldot = w theta a^(3/2) eta^3 / (1 + ex cos L + ey sin L)^2 (the time
// per unit of longitude, theta the longitude per unit of tau). cosL, sinL, w: 2 pairs entries.
inline void placeTrueLongitudeNodes(const equinoctial::OrbitTerms& o, const double* cosL, const double* sinL,
                                    const double* w, double theta, int pairs, equinoctial::PointTermsT<V2>* points,
                                    V2* weights) {
    for (int k = 0; k < pairs; ++k) {
        const int i = 2 * k;
        equinoctial::PointTermsT<V2>& t = points[k];
        equinoctial::computePointTerms(o, V2{cosL[i], cosL[i + 1]}, V2{sinL[i], sinL[i + 1]}, t);
        weights[k] = V2{w[i], w[i + 1]} * theta * (o.invKepler * t.invW * t.invW);
    }
}

// The coast part lambda_t a^(3/2) of the averaged Hamiltonian (the time costs lambda_t per unit of
// time whether thrusting or not) in the rates d/dtau of the 16 entries, and the kinematic entries:
// L sweeps theta, theta is constant, the time runs theta a^(3/2). dxdt holds the thrust part and is
// completed in place.
inline void addCoastRates(const equinoctial::OrbitTerms& o, double theta, double lambdaT, double* dxdt) {
    const double a32 = o.a * o.sqrtA;
    dxdt[slot::Longitude] = theta;
    dxdt[slot::CostateSma] -= 1.5 * theta * lambdaT * o.sqrtA;
    dxdt[slot::HamiltonianDefect] -= theta * lambdaT * a32;
    dxdt[slot::Theta] = 0.0;
    dxdt[slot::Time] = theta * a32;
}

}  // namespace noderates

}  // namespace lowthrust
