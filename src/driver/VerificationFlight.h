#pragma once
// The verification flight of a solved transfer: the averaged solution flown in the osculating
// (instantaneous) equinoctial dynamics, with the minimum-time steering evaluated at the osculating
// state and true longitude, and the miss at arrival.
//
// A minimum-propellant solution (FlightRequest::propellant) is flown with its throttle: the
// averaged reference with the throttled equations, the osculating flight with the thrust switched
// at the roots of the switching function of the osculating state and the averaged costates.
//
// Two flights: FlightMode::Averaged takes the costates of the averaged solution at the flight's
// time (the way an averaged solution is flown); FlightMode::Indirect integrates the costates with
// the instantaneous costate equations from the solved initial costates. The comparison uses mean
// elements: the flight's elements averaged over one revolution (one period of the averaged
// semi-major axis) against the averaged solution's state at the middle of that revolution.
#include <string>

#include "problem/TransferProblem.h"
#include "problem/TransferRuns.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// The flight's mode, settings and report are in problem/TransferRuns.h.

// Flies the transfer of def with the solved unknowns (six costates and theta, as in
// LtProblemContext::initguess). Throws LtException when the unknowns, the problem or the flight
// cannot be used (a propagation that fails, an orbit that leaves the domain, too many rows);
// Interrupted passes through.
FlightReport flyTransfer(const LtProblemDefinition& def, const UnknownVector& unknowns, FlightMode mode,
                         const FlightSettings& settings = FlightSettings());

// The flight of request (a minimum-propellant solution with request.propellant and its eight
// unknowns), with the same checks of def.
FlightReport flyTransfer(const LtProblemDefinition& def, const FlightRequest& request);

// The same flight of a working problem: request.unknowns flown in request.mode.
FlightResult flyProblem(const TransferProblem& problem, const FlightRequest& request);

// "averaged" or "indirect".
std::string flightModeName(FlightMode mode);

}  // namespace lowthrust
