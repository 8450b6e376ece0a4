#include "dynamics/ThrusterFactory.h"

#include "core/LtException.h"
#include "dynamics/ThrusterNep.h"

namespace lowthrust {

std::unique_ptr<Thruster> createThruster(const ThrusterData& data) {
    switch (data.thrusterType) {
        case 31: return std::make_unique<THRUSTER_NEP>(data);
        case 32:
            // The exception echoes its text as a line, so the trailing newline leaves an empty line.
            throw LtException::reported("SEP thruster is not implemented!\n");
        default: throw LtException::reported("Unknown thruster type!\n");
    }
}

}  // namespace lowthrust
