#pragma once
// The closest point of a triangle to a point, with the feature (face, edge or corner) it lies on.
//
// It is the region walk of SquaredDistanceToTriangle (TriangleRegionWalk.h) with an outcome that
// keeps the point and the feature of the region taken, so its squared distance is bit-identical to
// that function's for every input.

#include "MeshQueries/TriangleFeature.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/geometry/TriangleRegionWalk.h"

namespace MeshQueries::detail {

// Where on the triangle the point lies (public, since hosts get it with their closest points).
using MeshQueries::TriangleFeature;

struct TriangleClosestPoint {
    double squaredDistance;  // bit-identical to SquaredDistanceToTriangle(P, V0, V1, V2)
    Point3 point;            // the closest point, in the unit of the corners
    TriangleFeature feature;
    Point3 barycentric;      // the weights of V0, V1, V2 that `point` was computed from (FeaturePoint)

    // The region walk's outcome.
    template <class Where>
    static TriangleClosestPoint At(double squaredDistance, const Where& where) {
        const FeaturePoint at = where();
        return {squaredDistance, at.point, at.feature, at.barycentric};
    }
};

// The point of triangle V0 V1 V2 closest to P, its squared distance, its feature and its
// barycentric coordinates. The point is u * V0 + v * V1 + w * V2 up to the rounding of the formula
// that gave it (V0 + v * (V1 - V0) + w * (V2 - V0) inside the face and on edges 01 and 20,
// v * V1 + w * V2 on edge 12, (1 - w) * V0 + w * V2 and the like on a degenerate triangle's
// segments): within 2^-49 of the largest magnitude of the corners' coordinates, on every axis, for
// corners whose differences are exact. u + v + w lies within 2^-50 of 1. Degenerate
// triangles (collinear or coinciding corners) answer with the segment that SquaredDistanceToTriangle
// measured, or its end: the first of V0-V2, V0-V1, V1-V2 that is strictly nearest. A NaN input gives
// a NaN distance, as SquaredDistanceToTriangle does.
inline TriangleClosestPoint ClosestPointOnTriangle(const Point3& P, const Point3& V0, const Point3& V1,
                                                   const Point3& V2) {
    return WalkTriangleRegions<TriangleClosestPoint>(P, V0, V1, V2);
}

// The same for a triangle record, its corners taken in order.
inline TriangleClosestPoint ClosestPointOnTriangle(const Point3& P, const MStlTriangle& triangle) {
    return ClosestPointOnTriangle(P, CornerPoint(triangle, 0), CornerPoint(triangle, 1), CornerPoint(triangle, 2));
}

}  // namespace MeshQueries::detail
