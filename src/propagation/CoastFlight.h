#pragma once
// The coast of a problem's start orbit with the thrust off, under the problem's forces: the point
// mass, J2, and the Moon, the Sun and the drag when the problem has them. Averaged: the elements'
// rates are the forces' means over a revolution (PerturbationAveraging, the bodies frozen over it)
// and J2's secular rates, the longitude at the mean motion; osculating: the Cartesian equations of
// motion with the same accelerations at every point. Both give the trajectory as a table of the
// trajectory file's layout (time, equinoctial elements, mass).
#include <string>

#include "dynamics/PerturbationAveraging.h"
#include "mechanics/State.h"
#include "propagation/TrajectoryFile.h"

namespace lowthrust {

struct CoastRequest {
    double days = 0.0;        // how long, > 0
    bool osculating = false;  // the unaveraged equations
    double rowDays = 0.0;     // the time between rows; <= 0: a revolution osculating, a day averaged
};

struct CoastResult {
    bool ok = false;
    std::string failure;    // why not, when not ok (the perigee's floor names its day)
    TrajectoryTable table;  // the rows up to the end, or up to the failure
};

// What flies: the start (SI, its equinoctial, Keplerian and Cartesian sets), the body and the forces.
struct CoastSetup {
    State start;
    double mass = 0.0;    // kg
    double mu = 0.0;      // m^3/s^2
    double radius = 0.0;  // m, the body's equatorial radius
    double j2 = 0.0;
    Perturbations perturbations;
};

// Throws LtException for a duration that is not positive.
CoastResult flyCoast(const CoastSetup& setup, const CoastRequest& request);

}  // namespace lowthrust
