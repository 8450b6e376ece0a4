/*
 * Places the 24-node rule on up to kMaxIntervals longitude intervals, each interval filling its
 * own block of 24 slots in the node and weight arrays. place() checks every interval before it
 * writes anything, then fills the blocks through placeOn() and sets nodeCount last, so a throw
 * leaves the previous rule in use.
 */
#include "averaging/ArcQuadrature.h"

#include <cmath>
#include <string>

#include "core/Constants.h"
#include "core/LtException.h"

namespace lowthrust {

using constants::kTwoPi;

void ArcQuadrature::place(const Interval* intervals, int count) {
    if (count < 0 || count > kMaxIntervals)
        throw LtException("ArcQuadrature: " + std::to_string(count) + " intervals, at most " +
                          std::to_string(kMaxIntervals));
    double total = 0.0;
    for (int k = 0; k < count; ++k) {
        const Interval& arc = intervals[k];
        if (!std::isfinite(arc.lo) || !std::isfinite(arc.hi) || arc.hi < arc.lo)
            throw LtException("ArcQuadrature: interval " + std::to_string(k) + " is not [lo, hi] with lo <= hi");
        total += arc.hi - arc.lo;
    }
    // A rounding of the ends is allowed on top of the whole revolution.
    if (total > kTwoPi * (1.0 + 1e-14)) throw LtException("ArcQuadrature: the intervals span more than 2 pi");

    for (int k = 0; k < count; ++k)
        placeOn(intervals[k].lo, intervals[k].hi, nodeValues + k * kGaussLegendreSize,
                weightValues + k * kGaussLegendreSize);
    // Set only after every block is filled, so size() covers exactly the placed intervals.
    nodeCount = count * kGaussLegendreSize;
}

void ArcQuadrature::placeOn(double lo, double hi, double* nodes, double* weights) {
    const double mid = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo);
    // (1/2pi) * integral over [lo, hi] = (half/2pi) * sum of weight * f(mid + half * node).
    const double scale = half / kTwoPi;
    for (int i = 0; i < kGaussLegendreSize; ++i) {
        nodes[i] = mid + half * kGaussLegendreNodes[i];
        weights[i] = scale * kGaussLegendreWeights[i];
    }
}

}  // namespace lowthrust
