#pragma once
// Bounded nearest-first search for the triangle of an object tree closest to a point.

#include <cstdint>
#include <vector>

#include "MeshQueries/detail/LeafIndex.h"
#include "MeshQueries/detail/TriangleDistance.h"
#include "MeshQueries/detail/TriangleObjectTree.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries::detail {

struct ClosestTriangleQuery {
    NoxMesh::StlBase::Handle::StlConstHandle mesh;  // the tree's mesh; not read by the search
    double point[3];                                // in the mesh's integer unit, not rounded
};

// The state of one query, owned by the caller. Set `bestSquaredDistance` to the squared bound
// (exclusive; +infinity for none) and `best` to null before the search; afterwards they hold the
// closest triangle found strictly within the bound and its squared distance, or are unchanged.
// `leafIndex`, when set to the tree's own `leafIndex`, lets the search skip most of a large leaf;
// the outcome is the same with it and without it.
struct ClosestTriangleSearch {
    const std::vector<NoxMesh::StlBase::Handle::Triangle>& objects;
    const ClosestTriangleQuery* query;
    double bestSquaredDistance;
    const NoxMesh::StlBase::Handle::Triangle* best;
    const LeafIndex* leafIndex = nullptr;
};

inline double SquaredDistanceToBox(const ClosestTriangleQuery& query, const TriangleBox& box) {
    return SquaredDistanceToBox(query.point, box);
}

// Searches the subtree below the node that owns `block` (its child block, or null for a leaf)
// and whose object range is [begin, end). Children are visited nearest box first; a box is
// entered only when strictly closer than the best so far and a triangle replaces the best only
// when strictly closer, so among equally close triangles the first one examined wins. For a
// whole tree: FindClosest(search, tree.root.children, 0, tree.objects.size()).
// Allocates nothing, takes no lock; any number of searches may run on one tree at once.
void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end);

}  // namespace MeshQueries::detail
