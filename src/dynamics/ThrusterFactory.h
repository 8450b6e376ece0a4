#pragma once
// Builds the thruster model named by the type code of a propulsion record.
#include <memory>

#include "dynamics/Thruster.h"

namespace lowthrust {

// Code 31 gives a THRUSTER_NEP; code 32 (solar-electric) and unknown codes throw LtException.
std::unique_ptr<Thruster> createThruster(const ThrusterData& data);

}  // namespace lowthrust
