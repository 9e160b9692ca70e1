// The wide view's quantised boxes: never smaller than the tree's boxes, on every axis extent and
// every position within it, and the view of a built tree covering the tree node for node.

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/index/WideView.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;
using MeshQueries::detail::WideView;

// The decoded bounds in the tree's coordinates, exactly (a 64-bit significand holds an integer
// below 2^34 plus a float step of at least 2^-8 to its last bit), against the box [min, max]
// whose owner starts at `origin`: the decoded box holds it with the margin to spare.
void ExpectHolds(std::int64_t origin, std::int64_t min, std::int64_t max, float scale) {
    std::uint8_t lo = 0, hi = 0;
    const double shift = double(origin) - 2.0 * double(scale);
    WideView::Quantise(double(min) - shift, double(max) - shift, scale, lo, hi);
    const long double zero = static_cast<long double>(origin) - 2.0L * scale;
    const long double margin = WideView::Margin(scale);
    const long double low = zero + WideView::Decoded(lo, scale);
    const long double high = zero + WideView::Decoded(hi, scale);
    ASSERT_LE(low, static_cast<long double>(min) - margin) << origin << " [" << min << ", " << max << "] step " << scale;
    ASSERT_GE(high, static_cast<long double>(max) + margin) << origin << " [" << min << ", " << max << "] step " << scale;
    // And not needlessly loose: one step more inwards would not hold.
    if (lo < 255) {
        ASSERT_GT(zero + WideView::Decoded(std::uint8_t(lo + 1), scale), static_cast<long double>(min) - margin);
    }
    if (hi > 0) {
        ASSERT_LT(zero + WideView::Decoded(std::uint8_t(hi - 1), scale), static_cast<long double>(max) + margin);
    }
}

TEST(WideView, QuantisedBoxesNeverShrink) {
    std::vector<std::int64_t> extents;
    for (std::int64_t e = 0; e <= 600; ++e) extents.push_back(e);
    for (int b = 10; b < 33; ++b) extents.insert(extents.end(), {(std::int64_t{1} << b) - 1, std::int64_t{1} << b, (std::int64_t{1} << b) + 1});
    extents.push_back(std::int64_t{0xFFFFFFFF});
    std::mt19937_64 rng(7);
    for (int k = 0; k < 300; ++k) extents.push_back(std::int64_t(rng() % 0xFFFFFFFFu));
    const std::int64_t origins[] = {std::numeric_limits<int>::min(), -123457, 0, 99, 1 << 30};
    for (const std::int64_t extent : extents) {
        const float scale = WideView::ScaleFor(extent);
        // The owner's box fits the offsets with the margin at both ends.
        ASSERT_GE(static_cast<long double>(WideView::Decoded(255, scale)),
                  static_cast<long double>(extent) + 2.0L * scale + WideView::Margin(scale));
        for (const std::int64_t origin : origins) {
            if (origin + extent > std::numeric_limits<int>::max()) continue;
            // Every box at both ends of the owner's, and boxes within it: all of them for small extents.
            if (extent <= 40) {
                for (std::int64_t a = 0; a <= extent; ++a)
                    for (std::int64_t b = a; b <= extent; ++b) ExpectHolds(origin, origin + a, origin + b, scale);
            } else {
                ExpectHolds(origin, origin, origin + extent, scale);
                ExpectHolds(origin, origin, origin, scale);
                ExpectHolds(origin, origin + extent, origin + extent, scale);
                std::uniform_int_distribution<std::int64_t> at(0, extent);
                for (int r = 0; r < 40; ++r) {
                    std::int64_t a = at(rng), b = at(rng);
                    if (a > b) std::swap(a, b);
                    ExpectHolds(origin, origin + a, origin + b, scale);
                }
            }
        }
    }
}

// The view of a built tree: each view node holds, in block order, the leaves of its block and the
// children of its inner nodes, with their ranges; every box decoded (as the search computes it, in
// float) holds the tree's box; every leaf of the tree is reached exactly once.
TEST(WideView, CoversTheTreeNodeForNode) {
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;
    std::vector<Handle> handles;
    const std::size_t n = 5000;
    vertices.reserve(3 * n);
    triangles.reserve(n);
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> coord(-2000000, 2000000), edge(-900, 900);
    for (std::size_t k = 0; k < n; ++k) {
        const MStlVertex a{coord(rng) / int(k % 7 + 1), coord(rng), coord(rng) / 1000};
        vertices.push_back(a);
        vertices.push_back({a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)});
        vertices.push_back({a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)});
        triangles.emplace_back(&vertices[3 * k], &vertices[3 * k + 1], &vertices[3 * k + 2]);
        handles.emplace_back(&triangles.back());
    }
    TriangleObjectTree tree;
    tree.objects.assign(handles.begin(), handles.end());
    std::vector<TriangleBox> boxes;
    for (const Handle& h : handles) boxes.push_back(MeshQueries::GetTriangleBox(h));
    tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
    tree.wideView.Build(tree.root, n);
    ASSERT_NE(tree.wideView.Get(), nullptr);

    const WideView& view = *tree.wideView.Get();
    std::vector<int> reached(n, 0);
    std::vector<int> nodeSeen(view.NodeCount(), 0);
    std::function<void(std::uint32_t, const Node&, std::uint64_t, std::uint64_t)> check =
        [&](std::uint32_t index, const Node& owner, std::uint64_t begin, std::uint64_t end) {
            ASSERT_LT(index, view.NodeCount());
            ++nodeSeen[index];
            const WideView::Node& node = view.Nodes()[index];
            std::vector<std::pair<const Node*, std::pair<std::uint64_t, std::uint64_t>>> expected;
            const auto ranges = MeshQueries::detail::DecodeChildBlock(owner.children, begin, end);
            for (unsigned j = 0; j < ranges.count; ++j) {
                const Node& child = owner.children[j];
                if (child.children == nullptr) {
                    expected.push_back({&child, {ranges.begin[j], ranges.end[j]}});
                    continue;
                }
                const auto inner = MeshQueries::detail::DecodeChildBlock(child.children, ranges.begin[j], ranges.end[j]);
                for (unsigned g = 0; g < inner.count; ++g)
                    expected.push_back({&child.children[g], {inner.begin[g], inner.end[g]}});
            }
            ASSERT_EQ(node.count, expected.size());
            for (int a = 0; a < 3; ++a) ASSERT_EQ(node.origin[a], owner.box.min[a]);
            for (unsigned k = 0; k < node.count; ++k) {
                const Node& e = *expected[k].first;
                const std::uint64_t b = expected[k].second.first, f = expected[k].second.second;
                ASSERT_EQ(node.begin[k], b);
                for (int a = 0; a < 3; ++a) {
                    const long double zero = static_cast<long double>(node.origin[a]) - 2.0L * node.scale[a];
                    ASSERT_LE(zero + WideView::Decoded(node.lo[a][k], node.scale[a]), static_cast<long double>(e.box.min[a]));
                    ASSERT_GE(zero + WideView::Decoded(node.hi[a][k], node.scale[a]), static_cast<long double>(e.box.max[a]));
                }
                const bool leaf = (node.leafMask >> k) & 1u;
                ASSERT_EQ(leaf, e.children == nullptr);
                if (leaf) {
                    const WideView::Leaf& record = view.Leaves()[WideView::LeafOf(node, k)];
                    for (int a = 0; a < 3; ++a) ASSERT_EQ(record.boxMin[a], e.box.min[a]);
                    for (std::uint64_t i = b; i < f; ++i) ++reached[i];
                } else {
                    check(WideView::ChildOf(node, k), e, b, f);
                }
            }
        };
    check(0, tree.root, 0, n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(reached[i], 1) << "object " << i;
    for (std::size_t i = 0; i < nodeSeen.size(); ++i) ASSERT_EQ(nodeSeen[i], 1) << "view node " << i;
}

}  // namespace
