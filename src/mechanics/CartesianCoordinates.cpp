/*
 * Defines the shared zero coordinates; any frame request returns this state unchanged.
 */
#include "mechanics/CartesianCoordinates.h"

const CartesianCoordinates CartesianCoordinates::ZERO;

CartesianCoordinates CartesianCoordinates::getCoordinates(const Frame&) const { return *this; }
