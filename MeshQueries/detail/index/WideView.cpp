#include "MeshQueries/detail/index/WideView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/detail/tree/Prefetch.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// Inline here, where the build's loop takes it in.
inline void WideView::Quantise(double min, double max, float scale, double inverse, std::uint8_t& lo, std::uint8_t& hi) {
    const double margin = Margin(scale);
    const double low = min - margin;
    const double high = max + margin;
    // A first guess from the inverse (within a step of the answer), then the checks on the
    // products themselves decide.
    const double ql = low * inverse;
    int l = ql <= 0.0 ? 0 : ql >= 255.0 ? 255 : int(ql);
    while (l > 0 && double(Decoded(std::uint8_t(l), scale)) > low) --l;
    while (l < 255 && double(Decoded(std::uint8_t(l + 1), scale)) <= low) ++l;
    const double qh = high * inverse;
    int h = qh <= 0.0 ? 0 : qh >= 254.0 ? 255 : int(qh) + 1;
    while (h < 255 && double(Decoded(std::uint8_t(h), scale)) < high) ++h;
    while (h > 0 && double(Decoded(std::uint8_t(h - 1), scale)) >= high) --h;
    lo = std::uint8_t(l);
    hi = std::uint8_t(h);
}


namespace {

using Node = WideView::Node;
using Leaf = WideView::Leaf;

// The search numbers nodes and leaf records in 31 bits (the top one tells a leaf); a view of more
// is not kept.
constexpr std::size_t kMaxRecords = std::size_t{1} << 31;

// Subtrees of fewer objects than this are built by one task each.
constexpr std::uint64_t kPartObjects = 8192;

// The nodes and leaf records of one part of the view, indexed within it; its root is node 0 and
// a node's children come after it.
struct Part {
    WideViewVector<Node> nodes;
    WideViewVector<const void*> blocks;  // each node's tree block
    WideViewVector<Leaf> leaves;
};

// Room for the part of a subtree of `objects` objects, its root node in place: the generated
// meshes' trees have about one view node per ten objects and one leaf per two and a half (more
// grows the vectors).
void Reserve(Part& part, std::uint64_t objects) {
    part.nodes.reserve(objects / 8 + 8);
    part.blocks.reserve(objects / 8 + 8);
    part.leaves.reserve(objects / 2 + 8);
    part.nodes.resize(1);
    part.blocks.resize(1);
}

// A subtree left to a task of its own: its view node goes to `slot` of the top part.
template <class TreeNode>
struct Deferred {
    std::uint32_t slot;
    const TreeNode* owner;
    std::uint64_t begin;
    std::uint64_t end;
};

template <class TreeNode>
struct Entry {
    const TreeNode* node;
    std::uint64_t begin;
    std::uint64_t end;
};

// Fills `part.nodes[slot]` with the view node of the child block of `owner` (range [begin, end))
// and, below it, the nodes of its inner entries; those of fewer than kPartObjects objects go to
// `deferred` instead, when it is given.
template <class TreeNode>
void Fill(Part& part, std::uint32_t slot, const TreeNode& owner, std::uint64_t begin, std::uint64_t end,
          std::vector<Deferred<TreeNode>>* deferred) {
    Entry<TreeNode> entries[WideView::kMaxEntries];
    unsigned count = 0;
    const TreeNode* const block = owner.children;
    const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
    // The child blocks are read next and apart in memory: requested together first.
    for (unsigned j = 0; j < ranges.count; ++j)
        if (block[j].children != nullptr) PrefetchChildBlock(block[j].children);
    for (unsigned j = 0; j < ranges.count; ++j) {
        const TreeNode& child = block[j];
        if (child.children == nullptr) {
            entries[count++] = {&child, ranges.begin[j], ranges.end[j]};
            continue;
        }
        const ChildBlockRanges inner = DecodeChildBlock(child.children, ranges.begin[j], ranges.end[j]);
        for (unsigned g = 0; g < inner.count; ++g)
            entries[count++] = {&child.children[g], inner.begin[g], inner.end[g]};
    }

    // What the inner entries' nodes read first, requested before this node's bounds are worked out.
    for (unsigned k = 0; k < count; ++k)
        if (entries[k].node->children != nullptr) PrefetchChildBlock(entries[k].node->children);

    Node node{};
    node.count = std::uint8_t(count);
    double shift[3], inverse[3];
    for (int a = 0; a < 3; ++a) {
        node.origin[a] = owner.box.min[a];
        node.scale[a] = WideView::ScaleFor(std::int64_t{owner.box.max[a]} - std::int64_t{owner.box.min[a]});
        shift[a] = double(owner.box.min[a]) - 2.0 * double(node.scale[a]);
        inverse[a] = 1.0 / double(node.scale[a]);
    }
    unsigned inners = 0;
    node.firstLeaf = std::uint32_t(part.leaves.size());
    for (unsigned k = 0; k < count; ++k) {
        const TreeNode& e = *entries[k].node;
        node.begin[k] = std::uint32_t(entries[k].begin);
        for (int a = 0; a < 3; ++a)
            WideView::Quantise(double(e.box.min[a]) - shift[a], double(e.box.max[a]) - shift[a], node.scale[a],
                               inverse[a], node.lo[a][k], node.hi[a][k]);
        if (e.children == nullptr) {
            node.leafMask = std::uint16_t(node.leafMask | (1u << k));
            part.leaves.push_back(Leaf{{e.box.min[0], e.box.min[1], e.box.min[2]}});
        } else {
            ++inners;
        }
    }
    node.firstChild = inners != 0 ? std::uint32_t(part.nodes.size()) : 0;
    part.nodes.resize(part.nodes.size() + inners);
    part.blocks.resize(part.nodes.size());
    part.nodes[slot] = node;
    part.blocks[slot] = block;
    std::uint32_t next = node.firstChild;
    for (unsigned k = 0; k < count; ++k) {
        const Entry<TreeNode>& e = entries[k];
        if (e.node->children == nullptr) continue;
        // The blocks that the next inner entry's node reads second (its block arrived meanwhile).
        for (unsigned m = k + 1; m < count; ++m) {
            const TreeNode* const later = entries[m].node->children;
            if (later == nullptr) continue;
            for (unsigned j = 0; j < ChildBlockSize(later); ++j)
                if (later[j].children != nullptr) PrefetchChildBlock(later[j].children);
            break;
        }
        const std::uint32_t childSlot = next++;
        if (deferred != nullptr && e.end - e.begin < kPartObjects) {
            deferred->push_back({childSlot, e.node, e.begin, e.end});
        } else {
            Fill(part, childSlot, *e.node, e.begin, e.end, deferred);
        }
    }
}

}  // namespace

bool WideViewInEveryTree() {
#if defined(OZBL_WIDE_VIEW_IN_EVERY_TREE)
    return true;
#else
    return false;
#endif
}

float WideView::ScaleFor(std::int64_t extent) {
    // Widened by more than the rounding to float can take off it.
    return float((double(extent) + 1.0) * (1.0 / kSteps) * (1.0 + 0x1p-22));
}

void WideView::Quantise(double min, double max, float scale, std::uint8_t& lo, std::uint8_t& hi) {
    Quantise(min, max, scale, 1.0 / double(scale), lo, hi);
}

template <class TreeNode>
void WideView::Build(const TreeNode& root, std::uint64_t objectCount) {
    Clear();
    if (objectCount < kMinObjects || root.children == nullptr) return;
    try {
        if (tbb::this_task_arena::max_concurrency() == 1 || objectCount < 2 * kPartObjects) {
            // One part, kept as it is: no copy.
            Part whole;
            Reserve(whole, objectCount);
            Fill(whole, 0, root, 0, objectCount, static_cast<std::vector<Deferred<TreeNode>>*>(nullptr));
            if (whole.nodes.size() >= kMaxRecords || whole.leaves.size() >= kMaxRecords) return;
            nodes = std::move(whole.nodes);
            treeBlocks = std::move(whole.blocks);
            leaves = std::move(whole.leaves);
            return;
        }
        Part top;
        top.nodes.resize(1);
        top.blocks.resize(1);
        std::vector<Deferred<TreeNode>> deferred;
        Fill(top, 0, root, 0, objectCount, &deferred);

        std::vector<Part> parts(deferred.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, deferred.size()), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t d = r.begin(); d != r.end(); ++d) {
                Reserve(parts[d], deferred[d].end - deferred[d].begin);
                Fill(parts[d], 0, *deferred[d].owner, deferred[d].begin, deferred[d].end,
                     static_cast<std::vector<Deferred<TreeNode>>*>(nullptr));
            }
        });
        // A cancelled group's loop returns with parts left unbuilt.
        if (tbb::is_current_task_group_canceling()) {
            Clear();
            return;
        }

        // Part d's node x >= 1 goes to nodeBase[d] + x - 1, its root to its slot in the top part.
        std::vector<std::size_t> nodeBase(parts.size()), leafBase(parts.size());
        std::size_t totalNodes = top.nodes.size(), totalLeaves = top.leaves.size();
        for (std::size_t d = 0; d < parts.size(); ++d) {
            nodeBase[d] = totalNodes;
            leafBase[d] = totalLeaves;
            totalNodes += parts[d].nodes.size() - 1;
            totalLeaves += parts[d].leaves.size();
        }
        if (totalNodes >= kMaxRecords || totalLeaves >= kMaxRecords) return;
        WideViewVector<Node> allNodes(totalNodes);
        WideViewVector<Leaf> allLeaves(totalLeaves);
        WideViewVector<const void*> allBlocks(totalNodes);
        std::copy(top.nodes.begin(), top.nodes.end(), allNodes.begin());
        std::copy(top.blocks.begin(), top.blocks.end(), allBlocks.begin());
        std::copy(top.leaves.begin(), top.leaves.end(), allLeaves.begin());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size()), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t d = r.begin(); d != r.end(); ++d) {
                const Part& part = parts[d];
                for (std::size_t x = 0; x < part.nodes.size(); ++x) {
                    Node node = part.nodes[x];
                    if (node.firstChild != 0) node.firstChild = std::uint32_t(nodeBase[d] + node.firstChild - 1);
                    node.firstLeaf = std::uint32_t(leafBase[d] + node.firstLeaf);
                    const std::size_t at = x == 0 ? deferred[d].slot : nodeBase[d] + x - 1;
                    allNodes[at] = node;
                    allBlocks[at] = part.blocks[x];
                }
                std::copy(part.leaves.begin(), part.leaves.end(), allLeaves.begin() + std::ptrdiff_t(leafBase[d]));
            }
        });
        if (tbb::is_current_task_group_canceling()) {
            Clear();
            return;
        }
        nodes = std::move(allNodes);
        treeBlocks = std::move(allBlocks);
        leaves = std::move(allLeaves);
    } catch (...) {
        Clear();
        throw;
    }
}

// The trees whose objects are triangles.
template void WideView::Build(const TriangleObjectTree::Node& root, std::uint64_t objectCount);

}  // namespace MeshQueries::detail
