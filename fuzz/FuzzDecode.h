#pragma once
// Doubles from the fuzzer's bytes: a value in a range, any double, one of a list of special
// values (chosen often, so that zeros, NaN, infinities and the extremes of the type are common),
// or the raw bits of a double.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lowthrust::fuzz {

template <std::size_t N>
double decodeDouble(FuzzedDataProvider& in, double lo, double hi, const double (&special)[N]) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return in.ConsumeFloatingPointInRange(lo, hi);
        case 1: return in.ConsumeFloatingPoint<double>();
        case 2: return special[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
        default: {
            const auto bits = in.ConsumeIntegral<std::uint64_t>();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
    }
}

}  // namespace lowthrust::fuzz
