#pragma once
// Exact distance from a double-precision point to a whole mesh, with a warm start.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

/// The squared bound for a search of `point` that comes right after a nearby one: just above the
/// squared distance to `hint` (a triangle of the same mesh, the previous answer, or null), when
/// that is below `squaredBound`; `squaredBound` otherwise. The nearest triangle then lies strictly
/// within it, so the search enters the same nodes on the way to it (their boxes are at most the
/// nearest distance away and the bound is strictly above it), meets the same first nearest triangle
/// and gives the same answer, bit for bit; it only skips sooner what lies farther than the hint.
/// (Exactly at the hint's distance the hint itself, or an earlier tie, would be cut off: hence the
/// next double up.) A NaN distance fails the test and keeps `squaredBound`.
inline double WarmSquaredBound(const Point3& point, const MStlTriangle* hint, double squaredBound) {
    if (hint == nullptr) return squaredBound;
    const double bound = std::nextafter(SquaredDistanceToTriangle(point, *hint), std::numeric_limits<double>::infinity());
    return bound < squaredBound ? bound : squaredBound;
}

/// The nearest triangle of a mesh to a point and its squared distance (integer unit squared).
struct PointToMeshDistance {
    double squaredDistance;
    const MStlTriangle* triangle;  // null only for a NaN point or an empty mesh
    std::uint64_t object;          // the triangle's position in the tree's object array
};

/// Measures `point` (the mesh's integer unit, not rounded) against the whole of `tree`. `hint`, a
/// triangle of the same mesh or null, starts the search warm (WarmSquaredBound): the answer is the
/// same as without the hint, nearest triangle included; a hint near the point only saves work.
/// Allocates nothing, takes no lock.
inline PointToMeshDistance MeasurePointToMesh(const M3DTriangleTree& tree, const Point3& point,
                                              const MStlTriangle* hint) {
    const double bound = WarmSquaredBound(point, hint, std::numeric_limits<double>::infinity());
    const ClosestTriangleResult found = FindClosestTriangle(tree, point, bound);
    if (found.best == nullptr) return {std::numeric_limits<double>::quiet_NaN(), nullptr, 0};
    return {found.squaredDistance, found.best->triangle,
            static_cast<std::uint64_t>(found.best - tree.objectTree.objects.data())};
}

}  // namespace MeshQueries::detail
