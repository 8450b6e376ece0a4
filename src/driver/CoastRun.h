#pragma once
// The coast of a problem's start orbit with the thrust off under its forces (propagation/
// CoastFlight.h): the problem's body, J2 and perturbations handed to the flight.
#include "problem/TransferProblem.h"
#include "propagation/CoastFlight.h"

namespace lowthrust {

// Throws LtException for perturbations the problem cannot use (perturbationFault) or a duration
// that is not positive.
CoastResult coastProblem(const TransferProblem& problem, const CoastRequest& request);

}  // namespace lowthrust
