#pragma once
// A side index over the objects of the object tree's large leaves.
//
// The split rule leaves objects whose boxes all contain one point on every axis in a single leaf,
// however many they are: a fan of triangles around one vertex (the cap of a cylinder, the pole of a
// sphere) becomes one leaf of thousands of triangles, and a search that reaches it would measure
// every one of them. For every leaf of more than kMinObjects objects the index keeps a small binary
// box hierarchy over that leaf's objects, so that a search can skip the ones that cannot beat its
// best. The tree itself is left exactly as the split rule makes it; the index only lies beside it.
//
// Built from the object boxes at the end of each construction, in the same order as `objects`;
// held by the tree record and replaced or freed with it. Read-only afterwards: any number of
// searches may read it at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace MeshQueries::detail {

template <class Box>
class LeafIndex {
public:
    // Leaves of more objects than this get an index. Below it, scanning the leaf is as fast
    // (measured by the large-leaf benchmark in bench/detail).
    static constexpr std::uint64_t kMinObjects = 32;
    // Objects per bucket at the bottom of a leaf's hierarchy.
    static constexpr std::uint32_t kBucketSize = 8;

    // A node of a leaf's hierarchy: the union of its objects' boxes; a bucket (count > 0) holds
    // the object indices order[first, first + count), ascending; an inner node (count == 0) has its
    // two children at nodes[first] and nodes[first + 1].
    struct Node {
        Box box;
        std::uint32_t first;
        std::uint32_t count;
        bool IsBucket() const { return count != 0; }
    };

    // One indexed leaf: its object range in the tree's object array and the root of its hierarchy.
    struct Leaf {
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t root;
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

    // Bytes held, counted into the tree's memory.
    std::size_t Bytes() const {
        return leaves.capacity() * sizeof(Leaf) + nodes.capacity() * sizeof(Node) +
               order.capacity() * sizeof(std::uint32_t);
    }

    // Frees all memory (assigning an empty list would keep the capacity).
    void Clear() {
        std::vector<Leaf>().swap(leaves);
        std::vector<Node>().swap(nodes);
        std::vector<std::uint32_t>().swap(order);
    }

    // Indexes every leaf of more than kMinObjects objects of the tree below `root`, whose range is
    // [0, objectCount). `boxes[i]` is the box of object i in the tree's final object order. Passes
    // on allocation failures, leaving the index empty.
    template <class TreeNode>
    void Build(const TreeNode& root, std::uint64_t objectCount, const Box* boxes) {
        Clear();
        try {
            CollectLeaves(root, 0, objectCount);
            if (leaves.empty()) return;
            std::vector<std::uint32_t> firstNode(leaves.size() + 1, 0);
            std::uint64_t objectTotal = 0;
            for (std::size_t k = 0; k < leaves.size(); ++k) {
                firstNode[k + 1] = firstNode[k] + NodeCount(leaves[k].end - leaves[k].begin);
                objectTotal += leaves[k].end - leaves[k].begin;
            }
            nodes.resize(firstNode.back());
            order.resize(objectTotal);
            std::vector<std::uint64_t> firstObject(leaves.size(), 0);
            for (std::size_t k = 1; k < leaves.size(); ++k)
                firstObject[k] = firstObject[k - 1] + (leaves[k - 1].end - leaves[k - 1].begin);
            // Each leaf writes only its own slices of `nodes` and `order`.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, leaves.size()),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  for (std::size_t k = r.begin(); k != r.end(); ++k) {
                                      Leaf& leaf = leaves[k];
                                      std::uint32_t* const slice = order.data() + firstObject[k];
                                      std::iota(slice, slice + (leaf.end - leaf.begin), leaf.begin);
                                      leaf.root = firstNode[k];
                                      std::uint32_t next = firstNode[k] + 1;
                                      BuildNode(boxes, leaf.root, std::uint32_t(firstObject[k]),
                                                std::uint32_t(firstObject[k] + (leaf.end - leaf.begin)), next);
                                  }
                              });
        } catch (...) {
            Clear();
            throw;
        }
    }

private:
    // The nodes a hierarchy over m objects takes: halves until a bucket is reached.
    static std::uint32_t NodeCount(std::uint64_t m) {
        if (m <= kBucketSize) return 1;
        return 1 + NodeCount(m / 2) + NodeCount(m - m / 2);
    }

    // Pre-order over the subtrees that can hold a large leaf, so `leaves` comes out sorted by begin.
    template <class TreeNode>
    void CollectLeaves(const TreeNode& node, std::uint64_t begin, std::uint64_t end) {
        if (end - begin <= kMinObjects) return;
        const TreeNode* const block = node.children;
        if (block == nullptr) {
            leaves.push_back(Leaf{std::uint32_t(begin), std::uint32_t(end), 0});
            return;
        }
        const unsigned count = block[0].startOrCount == 3 ? 3u : 2u;
        for (unsigned j = 0; j < count; ++j) {
            const std::uint64_t childBegin = j == 0 ? begin : std::uint64_t{block[j].startOrCount};
            const std::uint64_t childEnd = j + 1 < count ? std::uint64_t{block[j + 1].startOrCount} : end;
            CollectLeaves(block[j], childBegin, childEnd);
        }
    }

    // Builds node `at` over order[lo, hi): halves at the median of the box centres on the axis where
    // the centres spread most (ties by object index, so the index depends on the input alone).
    // Children take the next two free nodes, counted by `next`.
    void BuildNode(const Box* boxes, std::uint32_t at, std::uint32_t lo, std::uint32_t hi, std::uint32_t& next) {
        constexpr int kDim = static_cast<int>(sizeof(Box{}.min) / sizeof(Box{}.min[0]));
        Node& node = nodes[at];
        node.box = Box::Empty();
        for (std::uint32_t k = lo; k < hi; ++k) node.box.Add(boxes[order[k]]);
        if (hi - lo <= kBucketSize) {
            std::sort(order.begin() + lo, order.begin() + hi);
            node.first = lo;
            node.count = hi - lo;
            return;
        }
        // Twice the centre, in 64 bits so that it cannot overflow.
        const auto centre2 = [boxes](std::uint32_t object, int axis) {
            return std::int64_t{boxes[object].min[axis]} + std::int64_t{boxes[object].max[axis]};
        };
        int axis = 0;
        std::int64_t widest = -1;
        for (int a = 0; a < kDim; ++a) {
            std::int64_t cmin = centre2(order[lo], a), cmax = cmin;
            for (std::uint32_t k = lo + 1; k < hi; ++k) {
                const std::int64_t c = centre2(order[k], a);
                cmin = std::min(cmin, c);
                cmax = std::max(cmax, c);
            }
            if (cmax - cmin > widest) widest = cmax - cmin, axis = a;
        }
        const std::uint32_t mid = lo + (hi - lo) / 2;
        std::nth_element(order.begin() + lo, order.begin() + mid, order.begin() + hi,
                         [&](std::uint32_t x, std::uint32_t y) {
                             const std::int64_t cx = centre2(x, axis), cy = centre2(y, axis);
                             return cx < cy || (cx == cy && x < y);
                         });
        const std::uint32_t left = next;
        next += 2;
        node.first = left;
        node.count = 0;
        BuildNode(boxes, left, lo, mid, next);
        BuildNode(boxes, left + 1, mid, hi, next);
    }

    std::vector<Leaf> leaves;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order;
};

}  // namespace MeshQueries::detail
