#pragma once
// From the host's length unit to a mesh's integer unit, as every distance query converts.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace MeshQueries {

/// The integer-unit position of a host-unit position, `ie` being MUnit::GetIE() (integer units per
/// host length unit). Each coordinate is multiplied by float(ie) as a float product, rounded to
/// float, and only then widened exactly to double; the result is not rounded to whole units. So
/// 0.1f at ie = 1000 becomes exactly 100.0, where a product in double would give 100.00000149011612.
/// Pure; callable from any thread.
inline std::array<double, 3> ToIntegerUnitPoint(const std::array<float, 3>& position, std::int32_t ie) {
    const float scale = static_cast<float>(ie);
    const float x = position[0] * scale;
    const float y = position[1] * scale;
    const float z = position[2] * scale;
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
}

/// The integer-unit position of a host-unit position given in double. A position whose three
/// coordinates are floats (each double(float(x)) == x) is converted exactly as the float overload
/// converts it, so the double and float forms of every query answer such a position alike, bit for
/// bit. Any other position is converted coordinate by coordinate as double(ie) × x, one double
/// product rounded to nearest; the result is not rounded to whole units. A NaN stays a NaN.
/// Pure; callable from any thread.
inline std::array<double, 3> ToIntegerUnitPoint(const std::array<double, 3>& position, std::int32_t ie) {
    // Beyond the float range only the infinities are floats (and a cast there would be undefined).
    const auto isFloat = [](double x) {
        return std::fabs(x) <= std::numeric_limits<float>::max() ? static_cast<double>(static_cast<float>(x)) == x
                                                                 : std::isinf(x);
    };
    if (isFloat(position[0]) && isFloat(position[1]) && isFloat(position[2]))
        return ToIntegerUnitPoint(std::array<float, 3>{static_cast<float>(position[0]), static_cast<float>(position[1]),
                                                       static_cast<float>(position[2])},
                                  ie);
    const double scale = static_cast<double>(ie);
    return {scale * position[0], scale * position[1], scale * position[2]};
}

/// A host-unit length (a bound) in integer units: double(ie) × length, multiplied in double.
/// Pure; callable from any thread.
inline double ToIntegerUnitLength(double length, std::int32_t ie) { return static_cast<double>(ie) * length; }

}  // namespace MeshQueries
