#include "MeshQueries/detail/search/FirstRayHit.h"

#include <limits>

#include "MeshQueries/detail/kernels/BlockRayHits.h"

namespace MeshQueries::detail {

namespace {

struct RayWalk {
    const TriangleObjectTree& tree;
    std::span<const std::uint32_t> rank;
    const RayInUnit& ray;
    RaySlabs slabs;
    double limit;
    FirstRayHit first;
};

// Tests the triangles [begin, end) of a leaf that the ray enters at `entry`.
void TestLeaf(RayWalk& walk, std::uint64_t begin, std::uint64_t end, double entry) {
    for (std::uint64_t i = begin; i < end; ++i) {
        const RayTriangleHit hit = HitTriangle(walk.ray, *walk.tree.objects[i]);
        if (!hit.hit) continue;
        // Also a NaN (a ray that the rounding makes run along the plane) becomes the entry.
        const double t = hit.t > entry ? hit.t : entry;
        if (!(t < walk.limit)) continue;
        const std::uint32_t rank = walk.rank[i];
        if (t < walk.first.t || (t == walk.first.t && rank < walk.first.rank)) {
            walk.first = {&walk.tree.objects[i], t, rank, hit};
        }
    }
}

// Walks the subtree below the node that owns `block` and whose object range is [begin, end): its
// children in the order the ray enters them, each only while it could hold a hit at or before the
// best one (a box entered at the best hit's parameter may hold one there with a smaller rank).
void WalkBlock(RayWalk& walk, const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end) {
    const ChildBlockRanges children = DecodeChildBlock(block, begin, end);
    double entry[3];
    unsigned order[3];
    unsigned entered = 0;
    for (unsigned j = 0; j < children.count; ++j) {
        const double e = RayBoxEntry(walk.slabs, block[j].box);
        if (!(e < walk.limit && e <= walk.first.t)) continue;
        unsigned k = entered++;
        for (; k > 0 && entry[k - 1] > e; --k) {
            entry[k] = entry[k - 1];
            order[k] = order[k - 1];
        }
        entry[k] = e;
        order[k] = j;
    }
    for (unsigned k = 0; k < entered; ++k) {
        if (entry[k] > walk.first.t) return;  // and so are the boxes after it
        const unsigned j = order[k];
        if (block[j].children != nullptr) {
            WalkBlock(walk, block[j].children, children.begin[j], children.end[j]);
        } else {
            TestLeaf(walk, children.begin[j], children.end[j], entry[k]);
        }
    }
}

}  // namespace

FirstRayHit FindFirstRayHit(const TriangleObjectTree& tree, std::span<const std::uint32_t> rank, const RayInUnit& ray,
                            double limit) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The reciprocals are infinite along an axis the ray does not move on.
    const RaySlabs slabs{ray.origin, {1.0 / ray.direction[0], 1.0 / ray.direction[1], 1.0 / ray.direction[2]}};
    RayWalk walk{tree, rank, ray, slabs, limit, {nullptr, kInfinity, ~std::uint32_t{0}, {}}};
    const double entry = RayBoxEntry(walk.slabs, tree.root.box);
    if (!(entry < limit)) return walk.first;
    if (tree.root.children != nullptr) {
        WalkBlock(walk, tree.root.children, 0, tree.objects.size());
    } else {
        TestLeaf(walk, 0, tree.objects.size(), entry);
    }
    return walk.first;
}

}  // namespace MeshQueries::detail
