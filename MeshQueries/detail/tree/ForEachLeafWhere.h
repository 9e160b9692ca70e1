#pragma once
// The overlap walk of a built object tree: every leaf whose box, and every box above it, passes a
// test, depth first in block order. The ray crossings, the nearest feature by offset, the surface
// orientation's rays and the tree's pre-order visit are this walk with their own test; the search
// for the nearest triangle, which orders its nodes by distance, is not.

#include <cstdint>
#include <type_traits>

#include "MeshQueries/detail/tree/M3DObjectTree.h"

namespace MeshQueries::detail {

// A node as the walk meets it: the node (its box, its child block), its depth (the root's is 0) and
// its object range [begin, end), carried down from the root's [0, number of objects) as nodes do not
// store ranges.
template <class Node>
struct WalkedNode {
    const Node& node;
    std::uint64_t depth;
    std::uint64_t begin, end;
};

// Walks `tree` from its root: a node is entered when enters(const WalkedNode&) is true, the root
// included; entering an inner node tests its children in block order, each child's subtree walked
// before the next child is tested; entering a leaf calls visitLeaf(begin, end) for its objects.
// visitLeaf returns void, or bool: false ends the walk at once. Returns false when the walk was
// ended so. Inlines both calls; allocates nothing (it recurses once per level).
template <class Tree, class Enters, class VisitLeaf>
bool ForEachLeafWhere(const Tree& tree, Enters&& enters, VisitLeaf&& visitLeaf);

namespace leaf_walk_detail {

// The walk below a node already entered; a child is tested here, before any call for it.
template <class Node, class Enters, class VisitLeaf>
bool WalkEntered(const WalkedNode<Node>& entered, Enters& enters, VisitLeaf& visitLeaf) {
    const Node* block = entered.node.children;
    if (block == nullptr) {
        if constexpr (std::is_same_v<decltype(visitLeaf(entered.begin, entered.end)), bool>) {
            return visitLeaf(entered.begin, entered.end);
        } else {
            visitLeaf(entered.begin, entered.end);
            return true;
        }
    }
    const ChildBlockRanges children = DecodeChildBlock(block, entered.begin, entered.end);
    for (unsigned j = 0; j < children.count; ++j) {
        const WalkedNode<Node> child{block[j], entered.depth + 1, children.begin[j], children.end[j]};
        if (enters(child) && !WalkEntered(child, enters, visitLeaf)) return false;
    }
    return true;
}

}  // namespace leaf_walk_detail

template <class Tree, class Enters, class VisitLeaf>
bool ForEachLeafWhere(const Tree& tree, Enters&& enters, VisitLeaf&& visitLeaf) {
    using Node = std::remove_cvref_t<decltype(tree.root)>;
    const WalkedNode<Node> root{tree.root, 0, 0, static_cast<std::uint64_t>(tree.objects.size())};
    return !enters(root) || leaf_walk_detail::WalkEntered(root, enters, visitLeaf);
}

}  // namespace MeshQueries::detail
