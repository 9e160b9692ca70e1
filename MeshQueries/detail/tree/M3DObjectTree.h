#pragma once
// A bounding-box tree over objects with integer boxes.
//
// The tree is built top down. A node splits its objects about the middle of its box on one axis
// into the objects wholly below the middle, those that contain it and those wholly above it; each
// non-empty group becomes a child, so an inner node has two or three children, stored next to each
// other as one child block. The construction reorders the object array in place so that every
// node covers one contiguous range of it; nodes store boxes and start indices, never object lists.
//
// A node does not store its own range. Walks carry ranges down from the root's [0, n): child 0 of
// a block begins where its parent begins, every other child at its own `startOrCount`, and each
// child ends where the next begins, the last where its parent ends. The first node of a block
// holds the number of nodes in the block (2 or 3) in its `startOrCount` instead. DecodeChildBlock
// below reads a block this way; everything that walks a tree goes through it.
//
// The tree, its box order and its object order depend only on the input, never on the number of
// threads or the order in which the construction's tasks run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "MeshQueries/ObjectTreeDefaultAccessor.h"
#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/index/LeafIndex.h"
#include "MeshQueries/detail/tree/NodePool.h"
#include "MeshQueries/detail/index/SlabIndex.h"
#include "MeshQueries/detail/index/WideViewSlot.h"
#include "Platform/Mesh/BoundingBox.h"

namespace MeshQueries::detail {

template <class Object, class Coord, int Dim, class Accessor, class Container>
struct M3DObjectTreeParams {
    using object_type = Object;
    using coord_type = Coord;
    static constexpr int dimension = Dim;
    using accessor_type = Accessor;
    using container_type = Container;
    using box_type = NoxSDK::Math::boundingbox<Coord, Dim>;
};

template <class Params>
class M3DObjectTree {
public:
    using Object = typename Params::object_type;
    using Coord = typename Params::coord_type;
    using Box = typename Params::box_type;
    using Accessor = typename Params::accessor_type;
    using Container = typename Params::container_type;
    static constexpr int kDim = Params::dimension;

    struct Node {
        Box box;                     // union of the boxes of the node's objects
        std::uint32_t startOrCount;  // block size in a block's first node, else the first object index
        Node* children;              // first node of the child block; null for a leaf
    };

    struct TreeParams {
        std::uint64_t maxLeafSize;  // a node with at most this many objects is a leaf
    };

    // Sentinel of `maxDepth` while a construction runs, after a failed one and before the first.
    static constexpr std::uint64_t kNotBuilt = ~std::uint64_t{0};

    // Trees of fewer objects are built serially, of this many or more in parallel.
    static constexpr std::uint64_t kSerialThreshold = 1000;

    Container objects{};
    Accessor accessor{};
    Node root{Box::Empty(), 0, nullptr};
    std::uint64_t maxDepth = kNotBuilt;
    NodePool<Node> nodePool;
    std::unique_ptr<Node[]> nodes;  // compact node array of a serial construction, else null
    std::uint64_t compactNodeCount = 0;  // the nodes in `nodes` (every node below the root)
    // Side index over the objects of leaves larger than LeafIndex::kMinObjects, for the search;
    // rebuilt by every construction of objects that have LeafIndexCorners, empty while one runs,
    // after a failed one, and for other objects.
    LeafIndex leafIndex;
    // Copy of the objects' corners leaf by leaf, for the search; written by every construction of
    // at least `cornerCopy.MinObjects()` objects that have CornerCopyCorners, empty while one
    // runs, after a failed one, and otherwise.
    CornerCopy cornerCopy;
    // Slabs of the larger nodes' patches, for bounded searches; rebuilt with `leafIndex`, empty
    // where it is.
    SlabIndex slabIndex;
    // Every two levels of the tree as one wide node, for the nearest-first search: cleared by every
    // construction, built on request afterwards (or by every construction where
    // WideViewInEveryTree()), then published to the searches; see WideViewSlot.h.
    WideViewSlot wideView;

    M3DObjectTree() = default;
    M3DObjectTree(const M3DObjectTree&) = delete;
    M3DObjectTree& operator=(const M3DObjectTree&) = delete;

    // The memory the tree holds beyond its objects' own records, by part.
    struct MemoryBytes {
        std::uint64_t objects;      // the object array, by its capacity
        std::uint64_t nodes;        // the compact node array, or the node pool's pages counted whole
        std::uint64_t sideIndexes;  // the large-leaf index, the slab index, the corner copy and the wide view
        std::uint64_t Total() const { return objects + nodes + sideIndexes; }
    };
    MemoryBytes Bytes() const {
        const std::uint64_t nodeBytes =
            nodes ? compactNodeCount * sizeof(Node) : nodePool.pages.size() * NodePool<Node>::kPageBytes;
        return {objects.capacity() * sizeof(Object), nodeBytes,
                leafIndex.Bytes() + slabIndex.Bytes() + cornerCopy.Bytes() + wideView.Bytes()};
    }

    // Builds the tree over `objects`. `boxes.first` points to one box per object, box i belonging
    // to objects[i]; `boxes.second` owns that memory and is released before the call returns, on
    // success and on failure. Reorders `objects` (and the boxes with them). Fewer than
    // kSerialThreshold objects are built on the calling thread alone into the compact `nodes`
    // array; more are built by one task per child in the caller's task arena, with nodes carved
    // from `nodePool`. Each leaf writes its objects' corners into `cornerCopy` (on large trees), then
    // `leafIndex` is built over the large leaves, then `slabIndex` (and `wideView` where
    // WideViewInEveryTree()). Throws std::runtime_error
    // "Too many objects" above 4294967295 objects, before anything is changed, and passes on
    // allocation failures. After a throw `maxDepth` is kNotBuilt and the tree must not be searched
    // until a construction succeeds. The construction itself (its jobs, its steps and both
    // schedules) lives in M3DObjectTreeConstruction.h.
    void _Construct(const TreeParams& params, std::pair<Box*, std::unique_ptr<unsigned char[]>> boxes);
};

// A child block decoded: how many nodes it holds and the object range of each, for the owner's
// range [begin, end). In a block of two the third entries are the empty range [end, end).
struct ChildBlockRanges {
    unsigned count;          // 2 or 3
    std::uint64_t begin[3];  // begin[j], end[j]: the range of node j of the block
    std::uint64_t end[3];
};

// The number of nodes in the child block `block`, 2 or 3: node 0's `startOrCount`.
template <class Node>
inline unsigned ChildBlockSize(const Node* block) {
    return block[0].startOrCount == 3 ? 3u : 2u;
}

// Decodes the child block `block` of a node whose object range is [begin, end). Node 0 begins
// where its owner begins; every later node begins at its `startOrCount`, which in node 0 holds the
// block size instead; each node ends where the next begins, the last where its owner ends.
template <class Node>
inline ChildBlockRanges DecodeChildBlock(const Node* block, std::uint64_t begin, std::uint64_t end) {
    const unsigned count = ChildBlockSize(block);
    const std::uint64_t s1 = block[1].startOrCount;
    const std::uint64_t s2 = count == 3 ? std::uint64_t{block[2].startOrCount} : end;
    return ChildBlockRanges{count, {begin, s1, s2}, {s1, s2, end}};
}

}  // namespace MeshQueries::detail
