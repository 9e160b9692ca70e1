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

/// The nearest triangle of a mesh to a point and its squared distance (integer unit squared).
struct PointToMeshDistance {
    double squaredDistance;
    const MStlTriangle* triangle;  // null only for a NaN point or an empty mesh
    std::uint64_t object;          // the triangle's position in the tree's object array
};

/// Measures `point` (the mesh's integer unit, not rounded) against the whole of `tree`. `hint`, a
/// triangle of the same mesh or null, starts the search with a bound just above the hint's own
/// distance. The answer is the same as without the hint, nearest triangle included: the search
/// still finds every triangle at most that far, in the same order (nodes on the way to the first
/// nearest triangle are entered either way, since their boxes are at most the nearest distance
/// away and the bound is strictly above it). A hint near the point only saves work.
/// Allocates nothing, takes no lock.
inline PointToMeshDistance MeasurePointToMesh(const M3DTriangleTree& tree, const Point3& point,
                                              const MStlTriangle* hint) {
    double bound = std::numeric_limits<double>::infinity();
    if (hint != nullptr) bound = std::nextafter(SquaredDistanceToTriangle(point, *hint), bound);
    const ClosestTriangleResult found = FindClosestTriangle(tree, point, bound);
    if (found.best == nullptr) return {std::numeric_limits<double>::quiet_NaN(), nullptr, 0};
    return {found.squaredDistance, found.best->triangle,
            static_cast<std::uint64_t>(found.best - tree.objectTree.objects.data())};
}

}  // namespace MeshQueries::detail
