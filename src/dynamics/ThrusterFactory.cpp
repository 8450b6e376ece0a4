#include "dynamics/ThrusterFactory.h"

#include "dynamics/ThrusterNep.h"
#include "mechanics/LtException.h"

Thruster* createThruster(const ThrusterData& data) {
    switch (data.thrusterType) {
        case 31: return new THRUSTER_NEP(data);
        case 32:
            // The exception echoes its text as a line, so the trailing newline leaves an empty line.
            throw LtException("SEP thruster is not implemented!\n");
        default: throw LtException("Unknown thruster type!\n");
    }
}
