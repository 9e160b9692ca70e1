#pragma once
// A wide view of the object tree for the nearest-first search.
//
// The tree's nodes have two or three children, so a walk enters about twice as many levels as a
// walk over four-wide nodes would, and each level costs its bookkeeping (decoding ranges, the
// visiting order, the loop). The view collapses every two levels into one: a view node stands for
// a child block of the tree and holds, side by side, its leaves and the child blocks of its inner
// nodes, up to nine entries. Their boxes are stored as 8-bit offsets against the owner's box,
// rounded outwards (and widened by a margin far above the rounding of the search's float
// arithmetic), so that the decoded box always contains the tree's box: a bound computed from it
// never exceeds the tree's box distance, and the search's outcome stays the tree's.
//
// Built from the finished tree (never changing it) when a caller asks for it, and held by the tree
// record in its WideViewSlot (WideViewSlot.h), which publishes it to the searches; freed with the
// tree or by its next construction. Read-only once built: any number of searches may read it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "MeshQueries/detail/tree/PageTouchingAllocator.h"

namespace MeshQueries::detail {

// The view's storage: large blocks have their pages touched with the arena's threads when they are
// allocated (PageTouchingAllocator), and elements made without a value are left uninitialised, so
// that sizing a vector writes nothing: every element is written by the build.
template <class T>
struct WideViewAllocator : PageTouchingAllocator<T> {
    using value_type = T;
    WideViewAllocator() = default;
    template <class U>
    WideViewAllocator(const WideViewAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = WideViewAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const WideViewAllocator&, const WideViewAllocator&) noexcept { return true; }
};
template <class T>
using WideViewVector = std::vector<T, WideViewAllocator<T>>;

// Whether every construction builds the view right after the tree: only where the library was
// built with OZBL_WIDE_VIEW=ON (the CMake option, for running every test through the view);
// otherwise a tree gets its view when a caller asks for it (WideViewSlot::Build).
bool WideViewInEveryTree();

class WideView {
public:
    static constexpr unsigned kMaxEntries = 9;
    // Trees of fewer objects get no view (their walk is short anyway).
    static constexpr std::uint64_t kMinObjects = 64;
    // The quantised range of an axis: offsets 0 to 255 in steps of `scale`, starting two steps
    // below the owner's minimum (room for the margin).
    static constexpr double kSteps = 250.0;

    // One view node: entries in the tree's block order, their object ranges consecutive. Entry k's
    // box on axis a is [lo[a][k] * scale[a], hi[a][k] * scale[a]] (float products) in the node's
    // frame, whose zero lies at origin[a] - 2 * scale[a] in the tree's coordinates.
    struct alignas(64) Node {
        std::uint8_t lo[3][kMaxEntries];
        std::uint8_t hi[3][kMaxEntries];
        std::uint8_t count;        // 2 to 9
        std::uint8_t unused;
        std::uint16_t leafMask;    // bit k: entry k is a leaf of the tree
        std::int32_t origin[3];    // the owner's box minimum
        float scale[3];
        std::uint32_t firstChild;  // the view node of the first inner entry; the others follow it
        std::uint32_t firstLeaf;   // the leaf record of the first leaf entry; the others follow it
        std::uint32_t begin[kMaxEntries];  // entry k's range is [begin[k], begin[k + 1]), the last ending with the owner's
    };
    static_assert(sizeof(Node) == 128);

    // A leaf of the tree as the search needs it: its node box's minimum (the corner copy's origin).
    struct Leaf {
        std::int32_t boxMin[3];
    };

    bool Empty() const { return nodes.empty(); }
    const Node* Root() const { return nodes.data(); }
    const Node* Nodes() const { return nodes.data(); }
    const Leaf* Leaves() const { return leaves.data(); }
    // The tree's child block that view node `index` stands for (a TreeNode* of Build), for
    // deciding ties by the tree's own box distances.
    const void* TreeBlock(std::size_t index) const { return treeBlocks[index]; }
    std::size_t NodeCount() const { return nodes.size(); }
    std::size_t LeafCount() const { return leaves.size(); }

    // Bytes held, counted into the tree's memory.
    std::size_t Bytes() const {
        return nodes.capacity() * sizeof(Node) + treeBlocks.capacity() * sizeof(const void*) +
               leaves.capacity() * sizeof(Leaf);
    }

    void Clear() {
        WideViewVector<Node>().swap(nodes);
        WideViewVector<const void*>().swap(treeBlocks);
        WideViewVector<Leaf>().swap(leaves);
    }

    // The point's coordinate on axis a in the node's frame, rounded to float: the one conversion
    // of the point per node, the same for every form of the box kernel.
    static float FramePoint(double p, const Node& node, int a) {
        return float((p - double(node.origin[a])) + 2.0 * double(node.scale[a]));
    }

    // The child view node or leaf record of entry k.
    static std::uint32_t ChildOf(const Node& node, unsigned k) {
        return node.firstChild + unsigned(__builtin_popcount(~unsigned(node.leafMask) & below(k)));
    }
    static std::uint32_t LeafOf(const Node& node, unsigned k) {
        return node.firstLeaf + unsigned(__builtin_popcount(unsigned(node.leafMask) & below(k)));
    }

    // The step of an axis whose owner's box spans [0, extent] units: large enough that the
    // offsets 0 to 255 cover the owner's box with two steps to spare on each side.
    static float ScaleFor(std::int64_t extent);
    // The margin by which a decoded box lies outside the tree's box on each side, at least: far
    // above the rounding of the point's coordinates in the node's frame (see the search).
    static double Margin(float scale) { return double(scale) * 0x1p-8; }
    // The decoded bound of offset q, as the search computes it (a float product).
    static float Decoded(std::uint8_t q, float scale) { return float(q) * scale; }
    // The offsets of [min, max] (the tree's box on one axis, in the node's frame: coordinate -
    // origin + 2 * scale), rounded outwards: Decoded(lo) <= min - Margin and Decoded(hi) >= max +
    // Margin, checked on the products themselves.
    static void Quantise(double min, double max, float scale, std::uint8_t& lo, std::uint8_t& hi);
    // The same with 1 / scale given (any value within a few units in the last place of it).
    static void Quantise(double min, double max, float scale, double inverse, std::uint8_t& lo, std::uint8_t& hi);

    // Builds the view of the tree below `root` (its range [0, objectCount)), which must be built.
    // Leaves the view empty for trees of fewer than kMinObjects objects (and for views of 2^31
    // nodes or leaves and more, which the search could not number). Passes on allocation
    // failures, leaving the view empty. Subtrees are built in parallel (the caller's arena); when
    // the caller's task group is cancelled meanwhile the view is left empty.
    // Compiled once, in WideView.cpp, for the triangle tree.
    template <class TreeNode>
    void Build(const TreeNode& root, std::uint64_t objectCount);

private:
    static unsigned below(unsigned k) { return (1u << k) - 1u; }

    WideViewVector<Node> nodes;
    WideViewVector<const void*> treeBlocks;
    WideViewVector<Leaf> leaves;
};

}  // namespace MeshQueries::detail
