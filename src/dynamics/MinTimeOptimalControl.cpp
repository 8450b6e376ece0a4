/*
 * Computes the minimum-time thrust direction from one array holding the state and its costates. It
 * builds the orbit terms and rejects an orbit with e^2 > 1, then builds the point terms at the
 * longitude and passes them to computeDirection, which gets the primer direction from the
 * node-rates kernel. Either failure throws LtException with the elements, and for NaN the
 * costates, in a message cut to the 255-character buffer. The two-array overload first packs both
 * into one array.
 */
#include "dynamics/MinTimeOptimalControl.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/LtException.h"
#include "dynamics/StateVector.h"

namespace lowthrust {

namespace {

// The messages are formatted into 255 characters, so they are cut to 254.
constexpr int kMessageBuffer = 255;

}  // namespace

void MinTimeOptimalControl::throwHyperbolic(const equinoctial::OrbitTerms& o, double L) {
    char buffer[kMessageBuffer];
    // snprintf truncates and null-terminates, so long numbers shorten the message instead of
    // overrunning the buffer.
    std::snprintf(buffer, sizeof buffer,
                  "Command is not valid for hyperbolic orbit!.\n   sma = %f, ex=%f, ey=%f, hx=%f, hy=%f, L=%f\n", o.a,
                  o.ex, o.ey, o.hx, o.hy, L);
    throw LtException::reported(std::string(buffer));
}

void MinTimeOptimalControl::throwNaN(const equinoctial::OrbitTerms& o, double L, const double* costate,
                                     const double* p) {
    char buffer[kMessageBuffer];
    std::snprintf(buffer, sizeof buffer,
                  "Command contains NaN!.\n   sma = %f, ex=%f, ey=%f, hx=%f, hy=%f, L=%f\n   lambda = %f %f %f %f %f "
                  "%f\n    f = [%f %f %f]\n",
                  o.a, o.ex, o.ey, o.hx, o.hy, L, costate[0], costate[1], costate[2], costate[3], costate[4],
                  costate[5], p[0], p[1], p[2]);
    throw LtException::reported(std::string(buffer));
}

Eigen::Vector3d MinTimeOptimalControl::GetOptimalControlDirection(const double* x) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    // Checked before the point terms are built; computeDirection repeats the check.
    if (o.e2 > 1.0) throwHyperbolic(o, x[slot::Longitude]);
    equinoctial::PointTerms t;
    equinoctial::computePointTerms(o, std::cos(x[slot::Longitude]), std::sin(x[slot::Longitude]), t);
    equinoctial::PrimerTerms pr;
    Eigen::Vector3d u;
    // The element costates start at slot::CostateSma, so this pointer gives computeDirection the
    // six costates it reads.
    computeDirection(o, t, x[slot::Longitude], x + slot::CostateSma, pr, u.data());
    return u;
}

Eigen::Vector3d MinTimeOptimalControl::GetOptimalControlDirection(const double* state, const double* costate) {
    double x[slot::Theta];  // the state and its costates
    // Seven state values go to slots 0-6 and the seven costates from slot::CostateSma on.
    for (int i = 0; i < 7; ++i) {
        x[i] = state[i];
        x[slot::CostateSma + i] = costate[i];
    }
    return GetOptimalControlDirection(x);
}

}  // namespace lowthrust
