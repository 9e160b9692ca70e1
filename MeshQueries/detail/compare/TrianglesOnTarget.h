#pragma once
// Which triangles of one surface are triangles of another: the same three corners, to the bit.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// For each triangle of a surface (corner indices into `points`, which lie in the target's frame,
// integer unit), a triangle of the target's tree with the same three corners, in any order, or
// null where it holds none. Such a triangle lies in the target as a whole: every distance from it
// to the target is exactly 0. Empty where no triangle has one. Runs on the threads of the caller's
// task arena; throws OperationCancelled when its task group is cancelled.
std::vector<const MStlTriangle*> TrianglesOnTarget(std::span<const Point3> points,
                                                   std::span<const std::array<std::uint32_t, 3>> triangles,
                                                   const M3DTriangleTree& target);

}  // namespace MeshQueries::detail
