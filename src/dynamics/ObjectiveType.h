#pragma once

namespace lowthrust {
// Objective of the optimal control problem. Shared by the dynamics, the propagators and the problem
// records, so it has a header of its own.

enum OBJECTIVE_TYPE {
    MIN_TIME = 0,        // minimum-time transfer
    MIN_PROPELLANT = 1,  // the most mass left after a fixed duration (LtProblemDefinition::durationDays)
};

}  // namespace lowthrust
