#pragma once
// A side index over the objects of the object tree's large leaves.
//
// The split rule leaves objects whose boxes all contain one point on every axis in a single leaf,
// however many they are: a fan of triangles around one vertex (the cap of a cylinder, the pole of a
// sphere) becomes one leaf of thousands of triangles, and a search that reaches it would measure
// every one of them. For every leaf of more than kMinObjects objects the index keeps a small binary
// hierarchy over that leaf's objects, so that a search can skip the ones that cannot beat its best.
// The tree itself is left exactly as the split rule makes it; the index only lies beside it.
//
// The hierarchy's nodes are boxes in a frame of their own (oriented boxes): a fan's triangles are
// long slivers pointing away from its centre in every direction, and a box along the world axes
// around a few of them covers a quarter of the fan, while one turned along them stays as thin as
// they are. Objects tell the index their corners through LeafIndexCorners; objects without corners
// get no index.
//
// Built at the end of each construction, from the objects in their final order; held by the tree
// record and replaced or freed with it. Read-only afterwards: any number of searches may read it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tbb/concurrent_vector.h>

#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// The corners of an object, for the large-leaf index (and the slab index). Specialised for the
// objects that have them with kAvailable = true, `static LeafIndex::Corners Of(const Object&)` and
// `static void Request(const Object&, int stage)` (see SlabIndex::Build).
template <class Object>
struct LeafIndexCorners {
    static constexpr bool kAvailable = false;
};

class LeafIndex {
public:
    // Leaves of more objects than this get an index. Below it, scanning the leaf is as fast
    // (measured by BM_LargeLeaf in bench/detail).
    static constexpr std::uint64_t kMinObjects = 16;
    // Leaves of more objects than this also bound the whole-tree search by their shared corner
    // (a fan's centre). Smaller ones rarely save what looking them up costs.
    static constexpr std::uint64_t kMinCutObjects = 256;
    // Objects per bucket at the bottom of a leaf's hierarchy.
    static constexpr std::uint32_t kBucketSize = 16;

    using Corners = std::array<Point3, 3>;

    // A node of a leaf's hierarchy: every corner X of its objects has axis[a] . X within
    // [lo[a], hi[a]] (widened for the rounding of those products), the axes being orthonormal up to
    // rounding. A bucket (count > 0) holds the object indices order[first, first + count),
    // ascending; an inner node (count == 0) has its two children at nodes[first], nodes[first + 1].
    struct Node {
        double axis[3][3];
        double lo[3];
        double hi[3];
        // Two more bounding planes across axis[0] and axis[1]: side[k] . X <= sideMax[k] for every
        // corner X. They are the longest edges of the corners' outline seen along axis[2], which
        // for a fan's sector are its two long sides meeting at the fan's centre.
        double side[2][3];
        double sideMax[2];
        std::uint32_t first;
        std::uint32_t count;
        bool IsBucket() const { return count != 0; }
    };

    // One indexed leaf: its object range in the tree's object array, the root of its hierarchy,
    // and the corner its objects share most often (a fan's centre) with the squared diagonal of
    // the leaf's box.
    struct Leaf {
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t root;
        Point3 corner;
        double diagonal2;
    };

    // The indexed leaf whose range is exactly [begin, end), or null.
    const Leaf* Find(std::uint64_t begin, std::uint64_t end) const {
        const auto it = std::lower_bound(leaves.begin(), leaves.end(), begin,
                                         [](const Leaf& leaf, std::uint64_t b) { return leaf.begin < b; });
        if (it == leaves.end() || it->begin != begin || it->end != end) return nullptr;
        return &*it;
    }

    const Node* Nodes() const { return nodes.data(); }
    const std::uint32_t* Order() const { return order.data(); }
    bool Empty() const { return leaves.empty(); }
    std::size_t LeafCount() const { return leaves.size(); }
    // The leaves of more than kMinCutObjects objects, in object order.
    std::size_t CutLeafCount() const { return cutLeaves.size(); }
    const Leaf& CutLeafAt(std::size_t k) const { return leaves[cutLeaves[k]]; }

    // Bytes held, counted into the tree's memory.
    std::size_t Bytes() const {
        return leaves.capacity() * sizeof(Leaf) + nodes.capacity() * sizeof(Node) +
               (order.capacity() + cutLeaves.capacity()) * sizeof(std::uint32_t);
    }

    // Frees all memory (assigning an empty list would keep the capacity) and forgets any leaf
    // noted.
    void Clear() {
        std::vector<Leaf>().swap(leaves);
        std::vector<Node>().swap(nodes);
        std::vector<std::uint32_t>().swap(order);
        std::vector<std::uint32_t>().swap(cutLeaves);
        noted.clear();
        noted.shrink_to_fit();
    }

    // Called by the construction for every leaf of more than kMinObjects objects it makes, with
    // the leaf's object range, from any of its threads; Build indexes the leaves noted since the
    // last Clear. The construction's waits order these calls before Build. Throws std::bad_alloc.
    void NoteLargeLeaf(std::uint32_t begin, std::uint32_t end) { noted.push_back(NotedLeaf{begin, end}); }

    // Indexes the leaves of more than kMinObjects objects that the construction noted
    // (NoteLargeLeaf) since the last Clear: those of the tree just built, whose object array
    // `objects` is, in its final order. The corners come from LeafIndexCorners<Object>, read from
    // several threads at once. Passes on allocation failures, leaving the index empty. Compiled
    // once, in LeafIndex.cpp, for the objects that have corners.
    template <class Object>
    void Build(const Object* objects);

    // A lower bound, strictly below, of the squared distance that the point-to-triangle formula
    // gives from `point` to any triangle whose corners are in `node`. Each term is taken with a
    // margin for the rounding of the products along the node's axes, and the sum is lowered by
    // 2^-36 of (itself + the node's squared diagonal), far more than the few hundred times 2^-52 of
    // the largest square by which the point-to-triangle formula rounds for such a triangle.
    static double LowerBound(const Point3& point, const Node& node) {
        const double tolerance = 0x1p-48 * (std::fabs(point[0]) + std::fabs(point[1]) + std::fabs(point[2]) + 1.0);
        const auto along = [&point](const double (&axis)[3]) {
            return axis[0] * point[0] + axis[1] * point[1] + axis[2] * point[2];
        };
        const auto clamp = [](double gap) { return gap > 0.0 ? gap : 0.0; };
        double gaps[3], diagonal2 = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double p = along(node.axis[a]);
            gaps[a] = clamp(std::max(p - node.hi[a], node.lo[a] - p) - tolerance);
            const double extent = node.hi[a] - node.lo[a];
            diagonal2 += extent * extent;
        }
        const double across = gaps[2] * gaps[2];
        // Each side plane is square to axis[2], so its gap and the gap along axis[2] add up.
        double sum = gaps[0] * gaps[0] + gaps[1] * gaps[1] + across;
        for (int k = 0; k < 2; ++k) {
            const double gap = clamp(along(node.side[k]) - node.sideMax[k] - tolerance);
            sum = std::max(sum, gap * gap + across);
        }
        return sum * (1.0 - 0x1p-40) - 0x1p-36 * (sum + diagonal2);
    }

    // A value strictly above what the point-to-triangle formula gives from `point` to the
    // triangles with the leaf's shared corner: their distance is at most the corner's, and the
    // formula rounds by far less than 2^-36 of (that square + the leaf's squared diagonal).
    static double UpperBound(const Point3& point, const Leaf& leaf) {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = point[a] - leaf.corner[a];
            sum += d * d;
        }
        return sum + 0x1p-36 * (sum + leaf.diagonal2) + sum * 0x1p-40;
    }

private:
    // Builds node `at` over order[lo, hi) (LeafIndex.cpp).
    void BuildNode(Corners* corners, std::uint32_t offset, std::uint32_t at, std::uint32_t lo, std::uint32_t hi,
                   std::uint32_t& next);

    std::vector<Leaf> leaves;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> cutLeaves;
    // The object range of a large leaf, as the construction notes it.
    struct NotedLeaf {
        std::uint32_t begin;
        std::uint32_t end;
    };
    tbb::concurrent_vector<NotedLeaf> noted;
};

}  // namespace MeshQueries::detail
