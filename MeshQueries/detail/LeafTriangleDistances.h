#pragma once
// The squared distances from a point to the triangles of a small leaf, up to four of them measured
// together.
//
// Each distance is bit-identical to SquaredDistanceToTriangle of the triangle: the wide form keeps
// one triangle per vector lane and in every lane the formula's own operations in the formula's
// order. A lane takes the branch of the region method that the formula takes for its triangle:
// every lane computes the candidates, and each keeps the one its own comparisons select (a lane
// needs at most one quotient for a quadratic and one for an edge, whose operands it picks first).
// A triangle whose corners are collinear is measured by the formula itself. The wide form needs
// AVX2 and is chosen at run time; the portable form is the formula, one triangle after another.

#include "MeshQueries/detail/TriangleDistance.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// The most triangles one call measures.
inline constexpr unsigned kWideTriangleLanes = 4;

// True when this processor runs the wide form (AVX2).
bool WideTriangleDistancesAvailable();

// d[k] = SquaredDistanceToTriangle(P, corners of objects[k]) for k < count (1 to 4); the other
// entries are left undefined. Reads only the records of the `count` triangles. Call it only when
// WideTriangleDistancesAvailable().
void SquaredDistancesToTrianglesWide(const Point3& P, const NoxMesh::StlBase::Handle::Triangle* objects,
                                     unsigned count, double (&d)[kWideTriangleLanes]);

// The corner i of a triangle record as a point (exact).
inline Point3 TriangleCorner(const MStlTriangle& triangle, int i) {
    const MStlVertex& v = triangle.GetVertex(i);
    return Point3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// The formula for one triangle record.
inline double SquaredDistanceToTriangleRecord(const Point3& P, const MStlTriangle& triangle) {
    return SquaredDistanceToTriangle(P, TriangleCorner(triangle, 0), TriangleCorner(triangle, 1),
                                     TriangleCorner(triangle, 2));
}

}  // namespace MeshQueries::detail
