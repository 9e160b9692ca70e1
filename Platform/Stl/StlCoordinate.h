#pragma once
/// @file
/// The conversion of an STL coordinate into the mesh's integer unit.

#include <cmath>
#include <cstdint>

namespace StlIo::detail {

/// Sets `out` to std::lround(double(c) * ie) and returns null, or returns why that cannot be: `c` is
/// not finite, or the result does not fit in 32 bits.
inline const char* ToInteger(float c, std::int32_t ie, std::int32_t& out) {
    if (!std::isfinite(c)) return "a vertex coordinate is not a finite number";
    const double v = double(c) * ie;
    // lround must give a value that fits in 32 bits: rounding half away from zero.
    if (!(v > -2147483648.5 && v < 2147483647.5)) return "a vertex coordinate does not fit in 32 bits in the integer unit";
    // std::lround, without the library call: truncation is exact here, and so is the remainder.
    auto r = static_cast<std::int64_t>(v);
    const double rest = v - static_cast<double>(r);
    if (rest >= 0.5) ++r;
    else if (rest <= -0.5) --r;
    out = static_cast<std::int32_t>(r);
    return nullptr;
}

}  // namespace StlIo::detail
