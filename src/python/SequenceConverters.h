#pragma once
// Conversions between Python sequences and the C++ containers of doubles used by the records:
// the 7-value unknown vector (std::array<double, 7>) and variable-length lists (std::vector<double>).
// Both convert to a new Python list of floats. From Python, a fixed-size array accepts a sequence of
// exactly seven numbers; each rejection prints one line on standard output saying why.
#include <array>
#include <vector>

namespace lowthrust {

using FixedArray7 = std::array<double, 7>;
using DoubleList = std::vector<double>;

// Registers the to-Python and from-Python converters of both containers, each only when no other
// module registered it first.
void registerSequenceConverters();

}  // namespace lowthrust
