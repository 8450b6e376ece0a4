#include "problem/TargetKind.h"

#include "core/LtException.h"

namespace lowthrust {

TargetKind targetKindOf(TerminalConstraintType type) {
    switch (type) {
        case C_ENERGY: return TargetKind::Energy;
        case C_ORBIT: return TargetKind::Orbit;
        case C_SMA_ECC_INC: return TargetKind::SmaEccInc;
        case C_SMA_ECC_INC_AOP: return TargetKind::SmaEccIncAop;
        case C_SMA_ECC_INC_RAAN: return TargetKind::SmaEccIncRaan;
    }
    // The exception writes its message as a line on standard output.
    throw LtException::reported("Unknown constraint type!");
}

TerminalConstraintType constraintTypeOf(TargetKind kind) {
    switch (kind) {
        case TargetKind::Energy: return C_ENERGY;
        case TargetKind::Orbit: return C_ORBIT;
        case TargetKind::SmaEccInc: return C_SMA_ECC_INC;
        case TargetKind::SmaEccIncAop: return C_SMA_ECC_INC_AOP;
        case TargetKind::SmaEccIncRaan: return C_SMA_ECC_INC_RAAN;
    }
    return C_ENERGY;  // not reached: every kind is listed
}

}  // namespace lowthrust
