#pragma once
// Read-only pre-order walk of a built object tree, for tests, tools and debugging. The search
// does not use it.

#include <cstdint>

#include "MeshQueries/detail/tree/M3DObjectTree.h"

namespace MeshQueries::detail {

// Calls visit(depth, begin, end, box, childCount) for every node: the root first (depth 0, range
// [0, number of objects)), then each child's whole subtree in block order. Ranges are carried
// down from the root, as nodes do not store them. `childCount` is 0 for a leaf, else 2 or 3.
template <class Tree, class Visitor>
void WalkObjectTree(const Tree& tree, Visitor&& visit);

namespace walk_detail {

template <class Node, class Visitor>
void WalkNode(const Node& node, std::uint64_t depth, std::uint64_t begin, std::uint64_t end, Visitor& visit) {
    const Node* block = node.children;
    if (block == nullptr) {
        visit(depth, begin, end, node.box, 0u);
        return;
    }
    const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
    visit(depth, begin, end, node.box, ranges.count);
    for (unsigned j = 0; j < ranges.count; ++j) WalkNode(block[j], depth + 1, ranges.begin[j], ranges.end[j], visit);
}

}  // namespace walk_detail

template <class Tree, class Visitor>
void WalkObjectTree(const Tree& tree, Visitor&& visit) {
    walk_detail::WalkNode(tree.root, 0, 0, static_cast<std::uint64_t>(tree.objects.size()), visit);
}

}  // namespace MeshQueries::detail
