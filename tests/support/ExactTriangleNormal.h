#pragma once
// The oracle of a triangle's unit normal for the tests: the cross product (V1 - V0) x (V2 - V0) of
// integer corners formed exactly in 128-bit integers, its signs, and its direction as a unit vector
// in long double (64-bit significand: a few units of 2^-64 off, far below the 2^-50 the library
// promises for its double normal).

#include <array>
#include <cmath>
#include <cstdint>

namespace ozbl_test {

__extension__ typedef __int128 ExactInt;  // g++ and clang; -Wpedantic asks for the marker

using IntegerCorners = std::array<std::array<std::int64_t, 3>, 3>;

inline std::array<ExactInt, 3> ExactCross(const IntegerCorners& v) {
    ExactInt e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
        e1[a] = ExactInt{v[1][a]} - v[0][a];
        e2[a] = ExactInt{v[2][a]} - v[0][a];
    }
    return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
}

inline int Sign(ExactInt x) { return (x > 0) - (x < 0); }

// The exact unit normal rounded to long double; zero for collinear or coinciding corners.
inline std::array<long double, 3> ExactUnitNormal(const IntegerCorners& v) {
    const std::array<ExactInt, 3> c = ExactCross(v);
    const long double n[3] = {static_cast<long double>(c[0]), static_cast<long double>(c[1]),
                              static_cast<long double>(c[2])};
    const long double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0L) return {0.0L, 0.0L, 0.0L};
    return {n[0] / length, n[1] / length, n[2] / length};
}

}  // namespace ozbl_test
