#pragma once
// A side index of slabs over the larger nodes of the object tree.
//
// The boxes of the tree run along the world axes. Around a patch of surface tilted against them
// a box is fat: a point one or two triangle sizes above the patch lies inside or near it although
// every triangle of the patch is far away, and a search that has a bound (or a best) below that
// distance still enters the box and every box below it that it reaches. A slab is tighter: the
// patch lies between two parallel planes across its mean normal, normal . X in [lo, hi], and the
// distance from a point to the slab bounds from below the distance to every triangle of the
// patch. The search combines it with the box's distance: a node whose slab is at or beyond the
// best so far holds no triangle that could replace the best, not even in a tie, so skipping it
// leaves the search's state exactly as visiting it would.
//
// Only the child blocks of nodes of at least kMinObjects objects get slabs: one record per such
// block, with a slab for each of its nodes and the record of each node's own child block, so that
// a walk carries its position in the index down beside its position in the tree and finds a
// node's slab without a lookup.
//
// Built at the end of each construction, from the objects in their final order; held by the tree
// record and replaced or freed with it. Read-only afterwards: any number of searches may read it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

class SlabIndex {
public:
    // Nodes of at least this many objects have slabs for their child blocks; below it a node holds
    // few enough triangles that measuring its boxes is as cheap as its slab would be.
    static constexpr std::uint64_t kMinObjects = 64;
    // No record.
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Every corner X of the node's triangles has normal . X in [lo, hi] exactly (the products
    // computed here rounded outwards when stored). The normal has unit length up to float
    // rounding. A slab with lo = -infinity bounds nothing.
    struct Slab {
        float normal[3];
        float lo;
        float hi;
    };

    // The slabs of the nodes of one child block (2 or 3 used) and, for each node, the record of
    // its own child block, or kNone.
    struct Block {
        Slab slab[3];
        std::uint32_t child[3];
    };

    // The record of the root's child block, or null (no node large enough, or no index built).
    const Block* Root() const { return blocks.empty() ? nullptr : blocks.data(); }
    // The record of a node's child block from the record of its own block, or null.
    const Block* ChildOf(const Block& block, unsigned node) const {
        const std::uint32_t k = block.child[node];
        return k == kNone ? nullptr : blocks.data() + k;
    }
    bool Empty() const { return blocks.empty(); }
    std::size_t BlockCount() const { return blocks.size(); }

    // Bytes held, counted into the tree's memory.
    std::size_t Bytes() const { return blocks.capacity() * sizeof(Block); }

    // Frees all memory.
    void Clear() { std::vector<Block>().swap(blocks); }

    // A lower bound, strictly below, of the squared distance that the point-to-triangle formula
    // gives from `point` to any triangle of the slab's node, or 0; for points whose squared
    // distance to every corner of the root's box is at most 2^38 (CutHolds in the search), the
    // box's corners being integers of int's range.
    //
    // Why rounding cannot make it too large: the normal is a float, so exact in double, and of
    // length 1 within 2^-22. The point's coordinates are below 2^32 in magnitude, so its product
    // with the normal is within 2^-19 of the exact one, as were the corners' products at the build
    // (then rounded outwards to floats); the subtraction adds at most 2^-21. The exact distance to
    // the slab, and so to every point of a triangle between its planes, is then at least
    // (gap - 2^-17) / |n| >= gap - 0.3 for the gaps below 2^20 that such points have. The bound
    // takes the gap less one whole unit: the true squared distance t^2 exceeds (gap - 1)^2 by at
    // least 0.49, while the point-to-triangle formula rounds by a few hundred units in the last
    // place of squares below 2^38 (under 2^-5) and the square taken here by less, so the formula
    // gives strictly more than this bound.
    static double LowerBound(const Point3& point, const Slab& slab) {
        const double along = double(slab.normal[0]) * point[0] + double(slab.normal[1]) * point[1] +
                             double(slab.normal[2]) * point[2];
        const double above = along - double(slab.hi);
        const double below = double(slab.lo) - along;
        const double gap = (above > below ? above : below) - 1.0;
        return gap > 0.0 ? gap * gap : 0.0;
    }

    // Indexes the tree below `root`, whose range is [0, objectCount) of the tree's object array
    // `objects`, in its final order. The objects' corners come from LeafIndexCorners<Object> (the
    // coordinates the search measures, integers of int's range, within the object's node boxes),
    // read from several threads at once, with what they read requested ahead through its
    // `Request(object, stage)`: with stage 0 what is read first (a triangle's record), with stage 1
    // the rest (its corners), which it may find through what stage 0 requested. Passes on
    // allocation failures, leaving the index empty. Compiled once, in SlabIndex.cpp, for the trees
    // whose objects have corners.
    //
    // The nodes without a record of their own (leaves, and nodes of fewer than kMinObjects
    // objects) are fitted to their corners; every other node from the slabs and boxes of its
    // children, so that each object's corners are read once: across the sum of its children's
    // normal sums, bounding each child's part by its slab and its box together.
    template <class TreeNode, class Object>
    void Build(const TreeNode& root, std::uint64_t objectCount, const Object* objects);

private:
    std::vector<Block> blocks;
};

}  // namespace MeshQueries::detail
