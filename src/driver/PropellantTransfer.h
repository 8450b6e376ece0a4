#pragma once
// The minimum-propellant transfer of a fixed duration (docs/min-propellant.md): from the
// minimum-time extremal at its own duration, a continuation in the duration at a smoothed throttle,
// then in the smoothing down to the bang-bang throttle, each step a Newton solve of the eight
// unknowns (six costates, theta, the costate of time) started from the last.
#include <string>

#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"

namespace lowthrust {

// The durations within this fraction of the minimum time (15 minutes in 100 days; the 24-node
// rule of the minimum time and the throttle's rule differ by about 1.5e-5 in the GTO's duration)
// are the minimum-time transfer itself: its costates scaled into a propellant extremal are
// returned.
constexpr double kMinimumTimeBand = 1e-4;

PropellantResult solvePropellant(const TransferProblem& problem, const PropellantRequest& request);

// "no transfer in 90 days: the minimum time is 103.1 days"
std::string tooShortMessage(double durationDays, double minimumTimeDays);

}  // namespace lowthrust
