/*
 * Moves the seven unknowns between the record context, flat arrays and the 16-entry start vector.
 * Every array form puts the six costates first and theta at index 6. The costate of time never
 * passes through the records or the arrays, only through writeStartVector.
 */
#include "problem/Unknowns.h"

#include <cmath>

#include "dynamics/StateVector.h"

namespace lowthrust {

Unknowns Unknowns::fromContext(const LtProblemContext& ctx) {
    Unknowns u;
    for (int i = 0; i < 6; ++i) u.costates[i] = ctx.initguess[i];
    u.theta = ctx.initguess_duration;
    return u;
}

Unknowns Unknowns::fromArray(const double* x) {
    Unknowns u;
    for (int i = 0; i < 6; ++i) u.costates[i] = x[i];
    u.theta = x[6];
    return u;
}

void Unknowns::toArray(double* x) const {
    for (int i = 0; i < 6; ++i) x[i] = costates[i];
    x[6] = theta;
}

UnknownVector Unknowns::vector() const {
    UnknownVector v{};
    toArray(v.data());
    return v;
}

void Unknowns::storeIn(LtProblemContext& ctx) const {
    toArray(ctx.initguess.data());
    ctx.initguess_duration = theta;
}

// A NaN theta fails both tests, so an unset or infinite theta is not taken as a guess.
bool Unknowns::isGuess() const { return std::isfinite(theta) && theta > 0.0; }

void writeStartVector(double* out, const LtProblemDefinition& def, const Unknowns& u) {
    writeStart(out, def.state0.equinoctial.data(), def.state0.mass, u.costates.data(), u.theta);
    // Written after writeStart, so it overwrites whatever that call put in the costate-of-time
    // entry.
    StateVector(out).timeCostate() = u.timeCostate;
}

}  // namespace lowthrust
