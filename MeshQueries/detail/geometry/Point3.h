#pragma once
// Points and vectors of three doubles, the few operations on them that the formulas share, and the
// exact conversion of a mesh's integer corners to them.
//
// Each operation is written out once, in one fixed order (x, y, z, summed left to right; the build
// forbids fused multiply-adds), so that equal inputs give equal bits in every file that uses it.
// A Point3 is three consecutive doubles, as the packed loads of the wide forms read it.

#include <array>
#include <cmath>

#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

using Point3 = std::array<double, 3>;

inline Point3 Sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

inline Point3 Cross(const Point3& a, const Point3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline double Norm(const Point3& a) { return std::sqrt(Dot(a, a)); }

// A vertex record's coordinates (exact: every 32-bit integer is a double).
inline Point3 VertexPoint(const MStlVertex& v) {
    return Point3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// Corner i (0, 1 or 2) of a triangle record.
inline Point3 CornerPoint(const MStlTriangle& triangle, int i) { return VertexPoint(triangle.GetVertex(i)); }

}  // namespace MeshQueries::detail
