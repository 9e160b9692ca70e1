#pragma once
// Bitwise comparison of doubles for the tests: the queries promise the same bits (-0 and NaN
// included), not merely equal values. And the unbounded bound, which most tests use.

#include <cstdint>
#include <cstring>
#include <limits>

namespace ozbl_test {

// No bound: the nearest answer wherever it lies.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::uint64_t Bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline bool SameBits(double a, double b) { return Bits(a) == Bits(b); }

}  // namespace ozbl_test
