// The box distances of a block measured together in wide vector registers against the portable
// formula, to the last bit, and whole searches with every form of the distances.

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/kernels/BlockBoxDistances.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::BlockBoxDistancesPortable;
using MeshQueries::detail::BlockBoxDistancesWide;

// Blocks of two and three nodes, each block in an allocation of its own exactly as long as the
// block (so that the sanitizers see any read past its end), against points around and inside the
// boxes, on their faces, far away, at the ends of the integer range, and NaN.
TEST(BlockBoxDistances, WideFormGivesThePortableBits) {
    if (!MeshQueries::detail::WideBoxDistancesAvailable())
        GTEST_SKIP() << "no AVX-512 on this processor, or the build leaves the wide kernels out";
    std::mt19937_64 rng(12);
    std::uniform_int_distribution<int> small(-1000, 1000), any(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> near(-1500.0, 1500.0), far(-3e9, 3e9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 4000; ++trial) {
        const unsigned count = 2 + trial % 2;
        std::vector<Node> nodes(count);
        for (Node& node : nodes) {
            for (int a = 0; a < 3; ++a) {
                int lo = trial % 7 == 0 ? any(rng) : small(rng), hi = trial % 7 == 0 ? any(rng) : small(rng);
                // Some boxes stay inverted: the formula is defined for them too, and only there do a
                // box's terms above and below both count, which pins the order of the sum.
                if (lo > hi && trial % 13 != 0) std::swap(lo, hi);
                if (trial % 11 == 0) lo = INT_MIN, hi = INT_MAX;
                node.box.min[a] = lo, node.box.max[a] = hi;
            }
            node.startOrCount = count;
            node.children = nullptr;
        }
        MeshQueries::detail::Point3 point;
        for (int a = 0; a < 3; ++a) {
            switch (trial % 5) {
                case 0: point[a] = near(rng); break;
                case 1: point[a] = far(rng); break;
                case 2: point[a] = double(nodes[trial % count].box.min[a]); break;  // on a face or corner
                case 3: point[a] = std::round(near(rng)); break;
                default: point[a] = trial % 3 == a ? nan : near(rng); break;
            }
        }
        double wide[3], portable[3];
        const auto lanes = MeshQueries::detail::MakeWideBoxPoint(point);
        BlockBoxDistancesWide(lanes, nodes.data(), count, wide);
        BlockBoxDistancesPortable(point, nodes.data(), count, portable);
        for (unsigned j = 0; j < count; ++j) {
            if (std::isnan(portable[j])) {
                EXPECT_TRUE(std::isnan(wide[j])) << "trial " << trial << " node " << j;
            } else {
                ASSERT_TRUE(SameBits(wide[j], portable[j]))
                    << "trial " << trial << " node " << j << ": " << wide[j] << " vs " << portable[j];
            }
        }
    }
}

// Whole searches with every form of the distances find the same triangle at the same squared
// distance, on a mesh with shared corners and edges (ties) and degenerate triangles.
TEST(BlockBoxDistances, SearchesWithEveryFormAgree) {
    std::vector<MStlVertex> vertices;
    const int side = 60;
    vertices.reserve(std::size_t(side + 1) * (side + 1));
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> bump(-40, 40);
    for (int i = 0; i <= side; ++i)
        for (int j = 0; j <= side; ++j) vertices.push_back(MStlVertex{i * 100, j * 100, bump(rng)});
    std::vector<MStlTriangle> triangles;
    triangles.reserve(2 * std::size_t(side) * side + 10);
    const auto at = [&](int i, int j) { return &vertices[std::size_t(i) * (side + 1) + j]; };
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    for (int k = 0; k < 10; ++k) triangles.emplace_back(at(k, k), at(k + 1, k + 1), at(k + 2, k + 2));  // collinear
    TriangleObjectTree tree;
    std::vector<TriangleBox> boxes;
    for (const MStlTriangle& t : triangles) {
        tree.objects.emplace_back(&t);
        boxes.push_back(MeshQueries::GetTriangleBox(tree.objects.back()));
    }
    tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));

    std::uniform_real_distribution<double> coord(-500.0, 6500.0), height(-300.0, 300.0);
    for (int q = 0; q < 3000; ++q) {
        ClosestTriangleQuery query{{}, {coord(rng), coord(rng), height(rng)}};
        if (q % 4 == 0) {  // on a grid corner, where six triangles meet
            const MStlVertex& v = *at(q % side, (q / side) % side);
            query.point[0] = v.x, query.point[1] = v.y, query.point[2] = v.z + (q % 8 == 0 ? 0 : 25);
        }
        for (double bound : {std::numeric_limits<double>::infinity(), 900.0}) {
            ClosestTriangleSearch portable{tree.objects, &query, bound, nullptr};
            MeshQueries::detail::SearchWholeTree(portable, tree, DistanceForm::Portable);
            for (const DistanceForm form : {DistanceForm::Fastest, DistanceForm::WideTriangles}) {
                ClosestTriangleSearch search{tree.objects, &query, bound, nullptr};
                MeshQueries::detail::SearchWholeTree(search, tree, form);
                ASSERT_EQ(search.best, portable.best) << "query " << q;
                ASSERT_TRUE(SameBits(search.bestSquaredDistance, portable.bestSquaredDistance)) << "query " << q;
            }
        }
    }
}

}  // namespace
