// The node-rates kernel: each lane's sum is the scalar Gauss and costate rates of its nodes times
// weight * thrust * scale, with each node's own mass flow; the thrust part is the whole rates less
// the coast that g carries; the bang-bang throttle is the thrust part plus the cost weight's share;
// a primer without a direction names its node.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics/NodeRates.h"

using namespace lowthrust;
using equinoctial::V2;

namespace {

// An eccentric, inclined orbit (a, ex, ey, hx, hy, L, m) and costates (a, ex, ey, hx, hy, -, m).
constexpr double kState[7] = {0.6, 0.3, -0.2, 0.05, -0.08, 0.0, 0.9};
constexpr double kCostate[7] = {1.3, -0.4, 0.7, 0.2, -0.3, 0.0, 0.15};
constexpr int kPairs = 3;
constexpr double kLongitudes[2 * kPairs] = {-2.9, -1.1, 0.2, 0.9, 2.0, 3.1};
constexpr double kWeights[2 * kPairs] = {0.1, 0.2, 0.3, 0.15, 0.05, 0.2};
constexpr double kThrust[2 * kPairs] = {1.0, 0.0, 0.4, 1.0, 0.75, 1.0};
constexpr double kFlow[2 * kPairs] = {0.1, 0.1, 0.12, 0.08, 0.1, 0.3};
constexpr double kScale = 1.7;

struct Nodes {
    equinoctial::OrbitTerms o;
    equinoctial::PointTermsT<V2> points[kPairs];
    V2 weights[kPairs], thrust[kPairs], flow[kPairs];
    noderates::Batch batch;
    Nodes() {
        equinoctial::computeOrbitTerms(kState, o);
        for (int k = 0; k < kPairs; ++k) {
            const double L0 = kLongitudes[2 * k], L1 = kLongitudes[2 * k + 1];
            equinoctial::computePointTerms(o, V2{std::cos(L0), std::cos(L1)}, V2{std::sin(L0), std::sin(L1)},
                                           points[k]);
            weights[k] = V2{kWeights[2 * k], kWeights[2 * k + 1]};
            thrust[k] = V2{kThrust[2 * k], kThrust[2 * k + 1]};
            flow[k] = V2{kFlow[2 * k], kFlow[2 * k + 1]};
        }
        batch.points = points;
        batch.weights = weights;
        batch.thrust = thrust;
        batch.massFlow = flow;
        batch.scale = kScale;
        batch.pairs = kPairs;
    }
};

}  // namespace

TEST(NodeRates, EachLaneSumsTheScalarRatesOfItsNodes) {
    Nodes n;
    V2 sum[noderates::kRates] = {};
    V2 primer[kPairs];
    noderates::NodeFailure failure;
    ASSERT_TRUE(noderates::accumulate(n.o, kCostate, n.batch, noderates::Part::Whole, sum, primer, failure));
    // The lanes run the scalar operations node for node, in the same order: equal to the bit.
    for (int lane = 0; lane < 2; ++lane) {
        double expected[noderates::kRates] = {};
        for (int k = 0; k < kPairs; ++k) {
            const int node = 2 * k + lane;
            equinoctial::PointTerms t;
            equinoctial::computePointTerms(n.o, std::cos(kLongitudes[node]), std::sin(kLongitudes[node]), t);
            equinoctial::PrimerTerms pr;
            equinoctial::computePrimer(n.o, t, kCostate, pr);
            const double P = std::sqrt(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
            EXPECT_EQ(primer[k][lane], P) << node;
            const double invP = 1.0 / P;
            const double u[3] = {pr.p[0] * invP, pr.p[1] * invP, pr.p[2] * invP};
            double q[noderates::kRates];
            equinoctial::computeRates(n.o, t, pr, kCostate, kFlow[node], P, u, q);
            const double wf = kWeights[node] * kThrust[node] * kScale;
            for (int j = 0; j < noderates::kRates; ++j) expected[j] += wf * q[j];
        }
        for (int j = 0; j < noderates::kRates; ++j)
            EXPECT_EQ(sum[j][lane], expected[j]) << "lane " << lane << " entry " << j;
    }
}

TEST(NodeRates, TheThrustPartIsTheWholeLessTheCoastOfG) {
    Nodes n;
    V2 whole[noderates::kRates] = {}, thrust[noderates::kRates] = {};
    noderates::NodeFailure failure;
    ASSERT_TRUE(noderates::accumulate(n.o, kCostate, n.batch, noderates::Part::Whole, whole, nullptr, failure));
    ASSERT_TRUE(noderates::accumulate(n.o, kCostate, n.batch, noderates::Part::Thrust, thrust, nullptr, failure));
    // g = 1 - Psi: the whole rates hold 1 in entry 12 and D_k = (3/2a, -(3 ex/eta^2 + 2 cos L/w),
    // -(3 ey/eta^2 + 2 sin L/w)) in entries 7-9, each times the node's weight; entries 5, 14 and 15
    // are left to the closed form. A few ulps of the largest term (the sums differ in rounding).
    constexpr double kTol = 1e-13;
    for (int lane = 0; lane < 2; ++lane) {
        double coast[noderates::kRates] = {};
        for (int k = 0; k < kPairs; ++k) {
            const int node = 2 * k + lane;
            const equinoctial::PointTermsT<V2>& t = n.points[k];
            const double wf = kWeights[node] * kThrust[node] * kScale;
            coast[slot::CostateSma] += wf * 1.5 * n.o.invA;
            coast[slot::CostateEx] -= wf * (3.0 * n.o.ixEta + 2.0 * t.wx[lane]);
            coast[slot::CostateEy] -= wf * (3.0 * n.o.iyEta + 2.0 * t.wy[lane]);
            coast[slot::HamiltonianDefect] += wf;
        }
        for (int j = 0; j < noderates::kRates; ++j) {
            if (j == slot::Longitude || j == slot::Theta || j == slot::Time) {
                EXPECT_EQ(thrust[j][lane], 0.0) << j;
                continue;
            }
            EXPECT_NEAR(thrust[j][lane], whole[j][lane] - coast[j], kTol * (1.0 + std::fabs(whole[j][lane])))
                << "lane " << lane << " entry " << j;
        }
    }
}

TEST(NodeRates, TheBangBangThrottleIsTheThrustPartLessTheCostWeight) {
    // At a full throttle (delta = 1, h = S = Psi - w) the costates' rates are those of the thrust
    // part plus w D_k, entry 12 plus w: the cost weight's share of the switching function.
    Nodes n;
    constexpr double kCostWeight = 0.07;
    V2 thrust[noderates::kRates] = {}, throttled[noderates::kRates] = {};
    V2 primer[kPairs], delta[kPairs], h[kPairs];
    noderates::Throttle law;
    law.costWeight = kCostWeight;
    law.delta = delta;
    law.hamiltonian = h;
    noderates::NodeFailure failure;
    ASSERT_TRUE(noderates::accumulate(n.o, kCostate, n.batch, noderates::Part::Thrust, thrust, primer, failure));
    n.batch.throttle = &law;
    ASSERT_TRUE(noderates::accumulate(n.o, kCostate, n.batch, noderates::Part::Throttled, throttled, nullptr, failure));
    double expected[noderates::kRates] = {};
    for (int j = 0; j < noderates::kRates; ++j) expected[j] = thrust[j][0] + thrust[j][1];
    for (int k = 0; k < kPairs; ++k)
        for (int lane = 0; lane < 2; ++lane) {
            const int node = 2 * k + lane;
            const double psi = primer[k][lane] * n.o.invM - kCostate[6] * kFlow[node];
            EXPECT_EQ(delta[k][lane], 1.0) << node;
            EXPECT_NEAR(h[k][lane], psi - kCostWeight, 1e-15) << node;
            const double wf = kWeights[node] * kThrust[node] * kScale;
            const equinoctial::PointTermsT<V2>& t = n.points[k];
            expected[slot::CostateSma] += wf * kCostWeight * 1.5 * n.o.invA;
            expected[slot::CostateEx] -= wf * kCostWeight * (3.0 * n.o.ixEta + 2.0 * t.wx[lane]);
            expected[slot::CostateEy] -= wf * kCostWeight * (3.0 * n.o.iyEta + 2.0 * t.wy[lane]);
            expected[slot::HamiltonianDefect] += wf * kCostWeight;
        }
    // Lane 0 holds the throttled sum (node after node), lane 1 is left alone; the two sums differ
    // in rounding only (direction by quotient, other order): a few ulps of the largest term.
    constexpr double kTol = 1e-13;
    for (int j = 0; j < noderates::kRates; ++j) {
        EXPECT_EQ(throttled[j][1], 0.0) << j;
        EXPECT_NEAR(throttled[j][0], expected[j], kTol * (1.0 + std::fabs(expected[j]))) << "entry " << j;
    }
}

TEST(NodeRates, APrimerWithoutDirectionNamesItsNodeAndStops) {
    Nodes n;
    // Zero element costates: p = 0 at every node, u = 0/0.
    const double costate[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.15};
    V2 sum[noderates::kRates] = {};
    noderates::NodeFailure failure;
    EXPECT_FALSE(noderates::accumulate(n.o, costate, n.batch, noderates::Part::Whole, sum, nullptr, failure));
    EXPECT_EQ(failure.node, 0);
    EXPECT_EQ(failure.primerNorm, 0.0);
    for (const V2& v : sum) EXPECT_TRUE(v[0] == 0.0 && v[1] == 0.0);
}
