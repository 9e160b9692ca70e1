#pragma once
// The unit normal of a triangle with integer corners: (V1 - V0) x (V2 - V0), the right-hand rule
// over the triangle's corner order, divided by its length.
//
// The cross product is formed exactly (in double where every product is exact, else in 128-bit
// integers: differences of 32-bit corners take 33 bits, their products 66, the cross product's
// components 67), and rounded to double only then, once per component. So the normal is exactly zero when, and only when, the corners lie exactly in
// a line or coincide; otherwise each component is zero exactly where the exact one is, has its
// sign, and differs from the exact unit normal's component by less than 2^-50 of it (the rounding
// of the conversion, the squared length, its root and the division).

#include <array>
#include <cstdint>

#include "MeshQueries/detail/geometry/Point3.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

using IntegerCorner = std::array<std::int64_t, 3>;

// `n`, an exact cross product rounded once per component, divided by its length; zero stays zero.
inline Point3 UnitNormalOfCrossProduct(const Point3& n) {
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return {0.0, 0.0, 0.0};
    const double length = Norm(n);
    return {n[0] / length, n[1] / length, n[2] / length};
}

inline Point3 UnitNormalOfCorners(const IntegerCorner& v0, const IntegerCorner& v1, const IntegerCorner& v2) {
    const std::int64_t e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const std::int64_t e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    // Edges shorter than 2^26 units on every axis (67 m at a micrometre unit), as in every mesh
    // of a body part, have products below 2^52 and cross product components below 2^53: double
    // arithmetic forms them exactly, and much faster than 128-bit integers.
    constexpr std::int64_t kExactInDouble = std::int64_t{1} << 26;
    bool small = true;
    for (int a = 0; a < 3; ++a) {
        small = small && e1[a] < kExactInDouble && -e1[a] < kExactInDouble && e2[a] < kExactInDouble &&
                -e2[a] < kExactInDouble;
    }
    if (small) {
        const Point3 a{static_cast<double>(e1[0]), static_cast<double>(e1[1]), static_cast<double>(e1[2])};
        const Point3 b{static_cast<double>(e2[0]), static_cast<double>(e2[1]), static_cast<double>(e2[2])};
        return UnitNormalOfCrossProduct(Cross(a, b));
    }
    __extension__ typedef __int128 Int128;  // -Wpedantic asks for the marker
    const Int128 c[3] = {Int128{e1[1]} * e2[2] - Int128{e1[2]} * e2[1],
                         Int128{e1[2]} * e2[0] - Int128{e1[0]} * e2[2],
                         Int128{e1[0]} * e2[1] - Int128{e1[1]} * e2[0]};
    return UnitNormalOfCrossProduct({static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])});
}

// The same for a triangle record, its corners taken in order.
inline Point3 UnitNormal(const MStlTriangle& triangle) {
    IntegerCorner v[3];
    for (int k = 0; k < 3; ++k) {
        const MStlVertex& corner = triangle.GetVertex(k);
        v[k] = {corner.x, corner.y, corner.z};
    }
    return UnitNormalOfCorners(v[0], v[1], v[2]);
}

}  // namespace MeshQueries::detail
