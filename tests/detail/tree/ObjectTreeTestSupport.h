/*
 * Lets a test reach the same listing of tree nodes by two routes. Build runs the engine's
 * construction over ids and Dump walks the outcome, while Reference runs a serial recursion over
 * its own copy of the boxes. Both write nodes as DumpRow records in pre-order, so the listings
 * compare row by row, and the tree's objects compare with ReferenceTree::order. That holds only
 * when both routes get the same boxes and the same leaf size. RandomBoxes supplies inputs that
 * repeat for a given seed.
 */
#pragma once
// Shared fixtures of the object tree tests: a tree over plain object ids, a way to build it from a
// list of boxes, a pre-order dump, an independent serial reference construction and random inputs.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "MeshQueries/ObjectTreeDefaultAccessor.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/M3DObjectTree.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "Platform/Mesh/BoundingBox.h"

namespace ozbl_test {

using Box = NoxSDK::Math::boundingbox<int, 3>;
using IdTree = MeshQueries::detail::M3DObjectTree<MeshQueries::detail::M3DObjectTreeParams<
    std::uint32_t, int, 3, MeshQueries::ObjectTreeDefaultAccessor<std::uint32_t, Box>, std::vector<std::uint32_t>>>;

inline Box MakeBox(int x0, int y0, int z0, int x1, int y1, int z1) { return Box{{x0, y0, z0}, {x1, y1, z1}}; }
inline Box PointBox(int x, int y, int z) { return MakeBox(x, y, z, x, y, z); }

// Objects are the ids 0..n-1, object i having boxes[i].
inline void Build(IdTree& tree, const std::vector<Box>& boxes, std::uint64_t maxLeafSize = 4) {
    // The ids go in before construction and in box order, so that position i means the same object
    // in both arrays.
    tree.objects.resize(boxes.size());
    for (std::uint32_t i = 0; i < boxes.size(); ++i) tree.objects[i] = i;
    tree._Construct(IdTree::TreeParams{maxLeafSize}, MeshQueries::detail::CopyToBoxArray(boxes));
}

// One pre-order record per node: depth, begin, end, box (min xyz, max xyz), number of children.
using DumpRow = std::array<std::int64_t, 10>;

template <class Tree>
std::vector<DumpRow> Dump(const Tree& tree) {
    std::vector<DumpRow> rows;
    MeshQueries::detail::WalkObjectTree(tree, [&](std::uint64_t depth, std::uint64_t begin, std::uint64_t end,
                                                  const Box& box, unsigned k) {
        rows.push_back({std::int64_t(depth), std::int64_t(begin), std::int64_t(end), box.min[0], box.min[1],
                        box.min[2], box.max[0], box.max[1], box.max[2], std::int64_t(k)});
    });
    return rows;
}

// A plain recursive rendering of the construction rule, written apart from the engine: the
// expected pre-order dump, final object order and deepest depth for a list of boxes.
struct ReferenceTree {
    std::vector<DumpRow> rows;
    std::vector<std::uint32_t> order;
    std::uint64_t maxDepth = 0;
};

class ReferenceBuilder {
public:
    ReferenceBuilder(const std::vector<Box>& input, std::uint64_t leafSize) : boxes(input), maxLeafSize(leafSize) {
        result.order.resize(input.size());
        for (std::uint32_t i = 0; i < input.size(); ++i) result.order[i] = i;
    }

    ReferenceTree Run() && {
        Node(0, static_cast<std::uint32_t>(boxes.size()), 0, 0);
        return std::move(result);
    }

private:
    // A copy, because partitioning reorders it in place; boxes[i] stays the box of object
    // result.order[i] throughout, which is why Swap moves both.
    std::vector<Box> boxes;
    std::uint64_t maxLeafSize;
    ReferenceTree result;

    void Swap(std::uint32_t p, std::uint32_t q) {
        std::swap(boxes[p], boxes[q]);
        std::swap(result.order[p], result.order[q]);
    }

    // Handles the range [b, e). Bit a of `exhausted` marks axis a as no longer worth splitting, so
    // 7 means all three and forces a leaf, even one larger than maxLeafSize: five identical boxes
    // with a leaf size of 4 stay together.
    void Node(std::uint32_t b, std::uint32_t e, std::uint32_t exhausted, std::uint64_t depth) {
        result.maxDepth = std::max(result.maxDepth, depth);
        Box box = Box::Empty();
        for (std::uint32_t i = b; i < e; ++i) box.Add(boxes[i]);
        // Kept as an index, since the recursion below grows `rows` and would invalidate a
        // reference; the child count is filled in once known.
        const std::size_t row = result.rows.size();
        result.rows.push_back({std::int64_t(depth), b, e, box.min[0], box.min[1], box.min[2], box.max[0],
                               box.max[1], box.max[2], 0});
        while (exhausted != 7 && e - b > maxLeafSize) {
            std::uint64_t extent[3];
            for (int a = 0; a < 3; ++a)
                extent[a] = (exhausted >> a) & 1 ? 0 : std::uint64_t(std::int64_t(box.max[a]) - box.min[a]);
            // Ties go to the higher axis, so a cube splits on z first. Exhausted axes count as
            // extent 0, and a largest extent of 0 leaves nothing to split.
            int axis = extent[1] >= extent[0] ? 1 : 0;
            if (extent[2] >= extent[axis]) axis = 2;
            if (extent[axis] == 0) break;
            // The shift rounds down for negative sums too, where division would round towards
            // zero: -3 and 0 give -2, not -1.
            const int mid = int((std::int64_t(box.min[axis]) + box.max[axis]) >> 1);  // floor
            std::uint32_t lo = b, hi = e, i = b;
            // Three-way partition around mid. With mid 5, [0,4] goes low, [3,5] stays in the
            // middle and [6,10] goes high. The exact swaps determine the final object order, so a
            // different partition scheme would change the expected result.
            while (i < hi) {
                if (boxes[i].max[axis] < mid) {
                    Swap(lo++, i++);
                } else if (boxes[i].min[axis] <= mid) {
                    ++i;
                } else {
                    // `i` stays put because the box swapped in from the end has not been examined
                    // yet.
                    Swap(--hi, i);
                }
            }
            const std::uint32_t groupBegin[3] = {b, lo, hi};
            const std::uint32_t groupEnd[3] = {lo, hi, e};
            int k = 0;
            for (int g = 0; g < 3; ++g) k += groupBegin[g] != groupEnd[g];
            if (k == 1) {
                // The node's box is unchanged, so without this mark the same axis would be chosen
                // again forever.
                exhausted |= 1u << axis;
                continue;
            }
            result.rows[row][9] = k;
            // Middle boxes all contain mid on this axis, so only their child gives the axis up;
            // the low and high children may split on it again.
            for (int g = 0; g < 3; ++g)
                if (groupBegin[g] != groupEnd[g])
                    Node(groupBegin[g], groupEnd[g], g == 1 ? exhausted | (1u << axis) : exhausted, depth + 1);
            return;
        }
    }
};

inline ReferenceTree Reference(const std::vector<Box>& boxes, std::uint64_t maxLeafSize = 4) {
    return ReferenceBuilder(boxes, maxLeafSize).Run();
}

// Random boxes of mixed sizes, with exact duplicates and point boxes mixed in.
inline std::vector<Box> RandomBoxes(std::size_t n, std::uint64_t seed, int span = 1 << 20) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> coord(-span, span);
    std::uniform_int_distribution<int> size(0, span / 64);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<Box> boxes;
    boxes.reserve(n);
    while (boxes.size() < n) {
        // Of ten kinds, 0 repeats an earlier box (or makes an ordinary one while there is none), 1
        // makes a point box and the rest get random sizes.
        const int k = kind(rng);
        if (k == 0 && !boxes.empty()) {
            boxes.push_back(boxes[std::uniform_int_distribution<std::size_t>(0, boxes.size() - 1)(rng)]);
            continue;
        }
        Box b;
        for (int a = 0; a < 3; ++a) {
            b.min[a] = coord(rng);
            // Capped at span: with the default 1048576, a minimum of 1048000 and a size of 1000
            // end at 1048576.
            b.max[a] = k == 1 ? b.min[a] : int(std::min<std::int64_t>(std::int64_t(b.min[a]) + size(rng), span));
        }
        boxes.push_back(b);
    }
    return boxes;
}

}  // namespace ozbl_test
