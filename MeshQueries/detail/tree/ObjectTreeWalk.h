#pragma once
// Read-only pre-order walk of a built object tree, for tests, tools and debugging. The search
// does not use it.

#include <cstdint>

#include "MeshQueries/detail/tree/ForEachLeafWhere.h"
#include "MeshQueries/detail/tree/M3DObjectTree.h"

namespace MeshQueries::detail {

// Calls visit(depth, begin, end, box, childCount) for every node: the root first (depth 0, range
// [0, number of objects)), then each child's whole subtree in block order. Ranges are carried
// down from the root, as nodes do not store them. `childCount` is 0 for a leaf, else 2 or 3.
template <class Tree, class Visitor>
void WalkObjectTree(const Tree& tree, Visitor&& visit) {
    // The overlap walk with a test that every node passes, visiting each node as it is tested.
    ForEachLeafWhere(
        tree,
        [&](const auto& walked) {
            const auto* block = walked.node.children;
            visit(walked.depth, walked.begin, walked.end, walked.node.box, block != nullptr ? ChildBlockSize(block) : 0u);
            return true;
        },
        [](std::uint64_t, std::uint64_t) {});
}

}  // namespace MeshQueries::detail
