#pragma once
// An order of points along a Morton (Z-order) curve, so that neighbours in the order are near in
// space: queries run in that order find the tree's nodes still in cache and warm-start each other.

#include <cstdint>
#include <vector>

#include "MeshQueries/detail/TriangleDistance.h"

namespace MeshQueries::detail {

/// The indices 0..points.size()-1 sorted by the Morton code of their point (21 bits per axis over
/// the points' bounding box), ties by index. Deterministic; sorts on the caller's task arena.
std::vector<std::uint32_t> MortonOrder(const std::vector<Point3>& points);

}  // namespace MeshQueries::detail
