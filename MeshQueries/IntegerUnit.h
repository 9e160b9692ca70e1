#pragma once
// From the host's length unit to a mesh's integer unit, as every distance query converts.

#include <array>
#include <cstdint>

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

/// A host-unit length (a bound) in integer units: double(ie) × length, multiplied in double.
/// Pure; callable from any thread.
inline double ToIntegerUnitLength(double length, std::int32_t ie) { return static_cast<double>(ie) * length; }

}  // namespace MeshQueries
