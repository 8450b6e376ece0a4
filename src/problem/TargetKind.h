#pragma once
// What the target state constrains, inside the library; the records keep TerminalConstraintType
// at the boundary (files, bindings, Python).
#include "records/LtProblemRecords.h"

namespace lowthrust {

enum class TargetKind {
    Energy,         // the semi-major axis
    Orbit,          // the five equinoctial elements
    SmaEccInc,      // a, e, i
    SmaEccIncAop,   // a, both eccentricity-vector components, i
    SmaEccIncRaan,  // a, e, i and the node
};

// The kind of a record's value; throws LtException (reported: "Unknown constraint type!") for a
// value outside the enumeration.
TargetKind targetKindOf(TerminalConstraintType type);
// The record's value of a kind.
TerminalConstraintType constraintTypeOf(TargetKind kind);

}  // namespace lowthrust
