#pragma once
// The winding number of a point with respect to a closed mesh, counted along one ray: the sum over
// the triangles the ray crosses of +1 where it leaves through a triangle's right-hand side and -1
// where it enters. For a closed mesh this is the winding number itself (1 inside, 0 outside an
// outward-oriented surface that does not cross itself), found in a walk down the triangle tree
// along the ray instead of a search for the nearest triangle, which is slow far from the surface.
//
// Every predicate is evaluated in double with a bound on its rounding; when one cannot be decided
// (the ray grazes an edge or a corner, or starts on or next to a triangle), the count gives up and
// the caller decides by other means, so a count it returns is exact.

#include <cstdint>
#include <optional>
#include <span>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// The signed crossing count of the ray from `point` (integer unit) in a direction off every axis
// and grid diagonal, towards the nearer side of the mesh's box on each axis, or nothing when a
// crossing could not be decided. A triangle for which `turned` (empty, or indexed by position in
// the tree's object array) holds 1 counts as turned around. Takes no lock and allocates nothing.
std::optional<int> CountRayCrossings(const TriangleObjectTree& tree, const Point3& point,
                                     std::span<const std::uint8_t> turned = {});

// counts[k] = CountRayCrossings(tree, points[k], turned) for every k, the rays walked together so
// that their memory accesses overlap (give neighbouring points next to each other). `counts` is as
// long as `points`. Takes no lock and allocates nothing; its state, about 50 KB, is on the stack.
void CountRayCrossingsTogether(const TriangleObjectTree& tree, std::span<const Point3> points,
                               std::span<std::optional<int>> counts, std::span<const std::uint8_t> turned = {});

}  // namespace MeshQueries::detail
