#pragma once
// The verification flight of a solved transfer: the averaged solution flown in the osculating
// (instantaneous) equinoctial dynamics, with the minimum-time steering evaluated at the osculating
// state and true longitude, and the miss at arrival.
//
// Two flights: FlightMode::Averaged takes the costates of the averaged solution at the flight's
// time (the way an averaged solution is flown); FlightMode::Indirect integrates the costates with
// the instantaneous costate equations from the solved initial costates. The comparison uses mean
// elements: the flight's elements averaged over one revolution (one period of the averaged
// semi-major axis) against the averaged solution's state at the middle of that revolution.
#include <string>
#include <vector>

#include "driver/LtProblemRecords.h"

namespace lowthrust {

enum class FlightMode { Averaged = 0, Indirect = 1 };

// Nodes of the trapezoidal rule of the resolved averaged equations (quadratureMiss).
constexpr int kResolvedNodes = 128;

struct FlightSettings {
    double tolerance = 1e-10;      // absolute and relative tolerance of the flight's DOPRI5
    int pointsPerRevolution = 20;  // rows of the flown trajectory per revolution
    int meanPoints = 200;          // revolutions sampled for the mean elements along the transfer
    long maxSteps = 100000000;     // steps of the flight
    long maxRows = 1000000;        // rows of the flown trajectory; more is refused before flying
    // 0: the flight is steered by, and compared with, the solved averaged solution (the 24-node
    // averaged equations). N > 0: by the same unknowns propagated with the averaged equations
    // taken by an N-node trapezoidal rule, which have no quadrature error to speak of; the miss is
    // then the averaging error alone.
    int resolvedNodes = 0;
};

// Differences flown minus reference. a in km and relative to the reference; e and i (degrees) as
// differences of the eccentricity and the inclination; the node and the argument of pericenter
// (degrees, in (-180, 180]) only where hasRaan / hasAop.
struct OrbitMiss {
    double aKm = 0.0;
    double aRelative = 0.0;
    double e = 0.0;
    double iDeg = 0.0;
    bool hasRaan = false;
    double raanDeg = 0.0;
    bool hasAop = false;
    double aopDeg = 0.0;
};

// One row of the flown trajectory: time [days], the osculating (a [m], ex, ey, hx, hy, L [rad],
// m [kg]) and the averaged solution's state at that time (its L is the longitude swept, rad).
struct FlightRow {
    double days = 0.0;
    double osculating[7] = {};
    double averaged[7] = {};
};

// The mean elements over one revolution centred at `days` and the averaged solution there:
// (a [m], ex, ey, hx, hy) each.
struct MeanRow {
    double days = 0.0;
    double mean[5] = {};
    double averaged[5] = {};
};

struct FlightReport {
    FlightMode mode = FlightMode::Averaged;
    OrbitMiss meanMiss;             // mean elements of the last revolution against the averaged state
    OrbitMiss largestMeanMiss;      // the largest magnitude of each figure along the transfer
    OrbitMiss finalOsculatingMiss;  // osculating elements at arrival against the target
    // The solved averaged solution's final state against the same unknowns propagated with the
    // resolved quadrature (kResolvedNodes): the quadrature error of the 24-node averaged equations.
    OrbitMiss quadratureMiss;
    double durationDays = 0.0;  // the solved transfer time, flown
    double propellantKg = 0.0;  // burnt in the flight
    double averagedPropellantKg = 0.0;
    double longitudeRad = 0.0;  // true longitude swept in the flight
    double averagedLongitudeRad = 0.0;
    double revolutions = 0.0;         // of the flight
    double thrustRatio = 0.0;         // thrust acceleration over gravity at the target's a
    double lastRevolutionDays = 0.0;  // middle of the last revolution
    long steps = 0;                   // accepted steps of the flight
    long evaluations = 0;             // right-hand sides of the flight
    double wallSeconds = 0.0;         // the flight alone
    std::vector<FlightRow> trajectory;
    std::vector<MeanRow> means;
};

// Flies the transfer of def with the solved unknowns (six costates and theta, as in
// LtProblemContext::initguess). Throws LtException when the unknowns, the problem or the flight
// cannot be used (a propagation that fails, an orbit that leaves the domain, too many rows);
// Interrupted passes through.
FlightReport flyTransfer(const LtProblemDefinition& def, const UnknownVector& unknowns, FlightMode mode,
                         const FlightSettings& settings = FlightSettings());

// "averaged" or "indirect".
std::string flightModeName(FlightMode mode);

}  // namespace lowthrust
