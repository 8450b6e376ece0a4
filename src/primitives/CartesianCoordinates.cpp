/*
 * Defines the all-zero coordinates constant and the copy that ignores its frame argument.
 */
#include "primitives/CartesianCoordinates.h"

namespace lowthrust {

const CartesianCoordinates CartesianCoordinates::ZERO;

CartesianCoordinates CartesianCoordinates::getCoordinates(const Frame&) const { return *this; }

}  // namespace lowthrust
