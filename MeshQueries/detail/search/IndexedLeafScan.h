#pragma once
// The scan of a large leaf through the tree's large-leaf index.

#include <cstdint>
#include <limits>

#include "MeshQueries/detail/index/LeafIndex.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/Prefetch.h"

namespace MeshQueries::detail {

inline double MeasureTriangle(const Point3& P, const NoxMesh::StlBase::Handle::Triangle& object) {
    return SquaredDistanceToTriangle(P, *object.triangle);
}

// Gives what scanning the leaf's range in index order gives: the smallest index among the
// equally near triangles strictly closer than the best so far. Nodes whose every triangle is
// certainly farther than the best are skipped, so the ones that could tie are all measured.
// `limit` (at most the best) lets it skip nodes at or above it too: no triangle there can be
// the answer.
inline void MeasureIndexedLeaf(ClosestTriangleSearch& search, const Point3& P, const LeafIndex& index,
                        const LeafIndex::Leaf& leaf, double limit) {
    using IndexNode = LeafIndex::Node;
    const IndexNode* const nodes = index.Nodes();
    const std::uint32_t* const order = index.Order();
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    const Point3& point = search.query->point;

    double best = search.bestSquaredDistance;
    std::uint32_t bestIndex = 0;
    bool found = false;

    // A leaf's hierarchy is balanced, at most 30 levels deep; each level leaves one node pending.
    struct Pending {
        std::uint32_t node;
        double bound;
    };
    Pending pending[64];
    int top = 0;
    pending[top++] = Pending{leaf.root, -std::numeric_limits<double>::infinity()};
    while (top > 0) {
        const Pending next = pending[--top];
        // Every triangle below is farther than the best: none can replace it, not even in a tie.
        if (next.bound >= best || next.bound >= limit) continue;
        const IndexNode& node = nodes[next.node];
        if (node.IsBucket()) {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k)
                PrefetchLine(objects[order[k]].triangle);
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                const std::uint32_t i = order[k];
                const double d = MeasureTriangle(P, objects[i]);
                if (best > d || (found && d == best && i < bestIndex)) {
                    best = d;
                    bestIndex = i;
                    found = true;
                }
            }
        } else {
            const double b0 = LeafIndex::LowerBound(point, nodes[node.first]);
            const double b1 = LeafIndex::LowerBound(point, nodes[node.first + 1]);
            // The nearer child on top, measured first.
            if (b1 < b0) {
                pending[top++] = Pending{node.first, b0};
                pending[top++] = Pending{node.first + 1, b1};
            } else {
                pending[top++] = Pending{node.first + 1, b1};
                pending[top++] = Pending{node.first, b0};
            }
        }
    }
    if (found) {
        search.bestSquaredDistance = best;
        search.best = objects + bestIndex;
    }
}

}  // namespace MeshQueries::detail
