#pragma once
// The first triangle of a triangle tree that a ray meets: a walk down the tree, the box the ray
// enters first first, that skips every box the ray enters only after the best hit found so far.

#include <cstdint>
#include <span>

#include "MeshQueries/detail/geometry/RayTriangleHit.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

struct FirstRayHit {
    const NoxMesh::StlBase::Handle::Triangle* best;  // element of the object array; null for no hit
    double t;                                        // its parameter (see FindFirstRayHit)
    std::uint32_t rank;                              // rank[] of its element
    RayTriangleHit hit;                              // HitTriangle's answer for it
};

// Among the triangles of `tree` that the ray meets (HitTriangle) at a parameter below `limit`
// (exclusive), the one with the smallest parameter, and of those the one with the smallest
// rank[i] (i: its element's position in tree.objects; `rank` is as long as tree.objects). A
// triangle's parameter is HitTriangle's t, raised to the parameter at which the ray enters the
// tree's leaf that holds the triangle (RayBoxEntry) where it is smaller: only rounding makes it
// smaller, and raised, no hit in a box lies before the box's entry, which lets the walk skip boxes
// on the computed numbers without changing its answer. So the answer does not depend on the order
// in which the walk meets the boxes. Allocates nothing, takes no lock; any number of walks may run
// on one tree at once.
FirstRayHit FindFirstRayHit(const TriangleObjectTree& tree, std::span<const std::uint32_t> rank, const RayInUnit& ray,
                            double limit);

}  // namespace MeshQueries::detail
