#pragma once
// A 24-node Gauss-Legendre rule placed on a list of intervals of true longitude (the sunlit arcs of
// a revolution): with the nodes L_i (rad) and weights w_i (dimensionless) it gives
// sum w_i f(L_i) = (1/2pi) * integral of f over the intervals, the mean over one revolution of f
// restricted to them. Fixed capacity; place() allocates nothing.
namespace lowthrust {

// An interval of true longitude [lo, hi], rad, lo <= hi.
struct Interval {
    double lo, hi;
};

// Gauss-Legendre nodes on [-1, 1] (ascending) and weights (sum 2): the zeros x of the Legendre
// polynomial P24 and 2 / ((1 - x^2) P24'(x)^2) (Abramowitz and Stegun 25.4.29), computed by Newton's
// iteration in 40-digit arithmetic and rounded to the nearest double.
constexpr int kGaussLegendreSize = 24;
constexpr double kGaussLegendreNodes[kGaussLegendreSize] = {
    -0.9951872199970213, -0.9747285559713095,  -0.9382745520027328, -0.8864155270044011, -0.820001985973903,
    -0.7401241915785544, -0.6480936519369755,  -0.5454214713888396, -0.4337935076260451, -0.3150426796961634,
    -0.1911188674736163, -0.06405689286260563, 0.06405689286260563, 0.1911188674736163,  0.3150426796961634,
    0.4337935076260451,  0.5454214713888396,   0.6480936519369755,  0.7401241915785544,  0.820001985973903,
    0.8864155270044011,  0.9382745520027328,   0.9747285559713095,  0.9951872199970213,
};
constexpr double kGaussLegendreWeights[kGaussLegendreSize] = {
    0.0123412297999872,  0.028531388628933663, 0.04427743881741981,  0.05929858491543678, 0.0733464814110803,
    0.08619016153195327, 0.09761865210411388,  0.10744427011596563,  0.1155056680537256,  0.12167047292780339,
    0.1258374563468283,  0.12793819534675216,  0.12793819534675216,  0.1258374563468283,  0.12167047292780339,
    0.1155056680537256,  0.10744427011596563,  0.09761865210411388,  0.08619016153195327, 0.0733464814110803,
    0.05929858491543678, 0.04427743881741981,  0.028531388628933663, 0.0123412297999872,
};

// The rule on one whole revolution, as the averaged rates use it: node i at pi times
// revolutionNode(i) (descending in i), weight revolutionWeight(i) (summing to one).
constexpr double revolutionNode(int i) { return kGaussLegendreNodes[kGaussLegendreSize - 1 - i]; }
constexpr double revolutionWeight(int i) { return 0.5 * kGaussLegendreWeights[kGaussLegendreSize - 1 - i]; }

class ArcQuadrature {
public:
    static constexpr int kMaxIntervals = 4;
    static constexpr int kMaxNodes = kMaxIntervals * kGaussLegendreSize;

    // Places the rule on each of the intervals (count in [0, kMaxIntervals], each finite with
    // lo <= hi, their lengths summing to at most 2 pi; an interval may reach past pi, the integrand
    // being periodic). Throws LtException otherwise, leaving the rule as it was.
    void place(const Interval* intervals, int count);

    // The rule on one interval [lo, hi]: 24 nodes (ascending) and weights written to nodes and
    // weights, the arithmetic of place(). No check.
    static void placeOn(double lo, double hi, double* nodes, double* weights);

    int size() const { return nodeCount; }              // 24 per interval
    const double* nodes() const { return nodeValues; }  // rad, interval by interval, ascending in each
    const double* weights() const { return weightValues; }

private:
    int nodeCount = 0;
    double nodeValues[kMaxNodes] = {};
    double weightValues[kMaxNodes] = {};
};

}  // namespace lowthrust
