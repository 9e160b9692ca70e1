// The closest-triangle search: visiting order, strict bounds and pruning on hand-made blocks, and
// agreement with a scan of all triangles on trees built from random meshes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/BoxArray.h"
#include "MeshQueries/detail/ClosestTriangleSearch.h"
#include "MeshQueries/detail/M3DObjectTreeConstruction.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using MeshQueries::detail::ClosestTriangleQuery;
using MeshQueries::detail::ClosestTriangleSearch;
using MeshQueries::detail::FindClosest;
using MeshQueries::detail::FindClosestTriangle;
using MeshQueries::detail::TriangleBox;
using MeshQueries::detail::TriangleObjectTree;
using Handle = NoxMesh::StlBase::Handle::Triangle;
using Node = TriangleObjectTree::Node;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Triangles made by hand: vertex and triangle records at fixed addresses.
struct Soup {
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;

    explicit Soup(std::size_t maxTriangles) {
        vertices.reserve(3 * maxTriangles);
        triangles.reserve(maxTriangles);
    }
    Handle Add(MStlVertex a, MStlVertex b, MStlVertex c) {
        vertices.push_back(a), vertices.push_back(b), vertices.push_back(c);
        const MStlVertex* v = vertices.data() + vertices.size() - 3;
        triangles.emplace_back(v, v + 1, v + 2);
        return Handle(&triangles.back());
    }
};

struct Result {
    double squared;
    const Handle* best;
};

// The recursive step on its own, from a hand-made block (or a leaf) over all of `objects`.
Result Search(const std::vector<Handle>& objects, const Node* block, double px, double py, double pz,
              double squaredBound) {
    const ClosestTriangleQuery query{{}, {px, py, pz}};
    ClosestTriangleSearch search{objects, &query, squaredBound, nullptr};
    FindClosest(search, block, 0, objects.size());
    return {search.bestSquaredDistance, search.best};
}

// A whole built tree, through the entry point every caller uses.
Result Search(const TriangleObjectTree& tree, double px, double py, double pz, double squaredBound) {
    const MeshQueries::detail::ClosestTriangleResult found = FindClosestTriangle(tree, {px, py, pz}, squaredBound);
    return {found.squaredDistance, found.best};
}

// A triangle whose nearest point to the origin is its corner (x, 0, 0): exactly x^2 away.
Handle CornerAt(Soup& soup, int x) { return soup.Add({x, 0, 0}, {x + 5, 3, 0}, {x + 5, 0, 3}); }
TriangleBox BoxFrom(int x) { return TriangleBox{{x, -100, -100}, {x + 100, 100, 100}}; }

// One block of leaves, one triangle each, seen from the origin: node j's box is boxX[j]^2 away and
// its triangle triX[j]^2. The winner shows which node the search entered first and where it stopped.
struct BlockCase {
    const char* name;
    std::vector<int> boxX;
    std::vector<int> triX;
    double squaredBound;
    int winner;  // -1: nothing found
};

TEST(ClosestTriangleSearch, VisitingOrderAndPruningInOneBlock) {
    const BlockCase cases[] = {
        {"two, nearer first", {1, 2}, {5, 5}, kInf, 0},
        {"two, node 1 nearer", {2, 1}, {5, 5}, kInf, 1},
        {"two, equal box distances: node 1 first", {3, 3}, {5, 5}, kInf, 1},
        {"three, 0 < 1 < 2", {1, 2, 3}, {5, 5, 5}, kInf, 0},
        {"three, 0 < 2 = 1", {1, 2, 2}, {5, 5, 5}, kInf, 0},
        {"three, 2 < 0 < 1", {2, 3, 1}, {5, 5, 5}, kInf, 2},
        {"three, 2 = 0 < 1: 0 first", {2, 3, 2}, {5, 5, 5}, kInf, 0},
        {"three, 2 < 1 <= 0", {3, 2, 1}, {5, 5, 5}, kInf, 2},
        {"three, 1 < 0 < 2", {2, 1, 3}, {5, 5, 5}, kInf, 1},
        {"three, 1 = 2 < 0: 1 first", {3, 1, 1}, {5, 5, 5}, kInf, 1},
        {"three, all equal: 1, 2, 0", {2, 2, 2}, {5, 5, 5}, kInf, 1},
        // All equal with node 1's triangle farther: node 2 comes second and wins over node 0.
        {"three, all equal, second in order is 2", {2, 2, 2}, {5, 6, 5}, kInf, 2},
        {"three, all equal, last in order is 0", {2, 2, 2}, {5, 6, 6}, kInf, 0},
        // A box at exactly the best distance is not entered, nor are the boxes after it.
        {"box at the best distance is skipped", {1, 5, 6}, {5, 1, 1}, kInf, 0},
        {"box just nearer than the best is entered", {1, 4, 6}, {5, 1, 2}, kInf, 1},
        {"bound equal to the nearest box", {3, 4}, {1, 1}, 9.0, -1},
        {"bound just beyond the nearest box", {3, 4}, {1, 1}, 9.5, 0},
        {"triangle exactly at the bound is not found", {0, 0}, {4, 9}, 16.0, -1},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup(3);
        std::vector<Handle> objects;
        for (int x : c.triX) objects.push_back(CornerAt(soup, x));
        Node block[3];
        const std::uint32_t k = std::uint32_t(c.boxX.size());
        for (std::uint32_t j = 0; j < k; ++j) block[j] = Node{BoxFrom(c.boxX[j]), j, nullptr};
        block[0].startOrCount = k;
        const Result r = Search(objects, block, 0, 0, 0, c.squaredBound);
        if (c.winner < 0) {
            EXPECT_EQ(r.best, nullptr);
            EXPECT_EQ(r.squared, c.squaredBound);
        } else {
            EXPECT_EQ(r.best, &objects[c.winner]);
            EXPECT_EQ(r.squared, double(c.triX[c.winner]) * c.triX[c.winner]);
        }
    }
}

TEST(ClosestTriangleSearch, LeafRootMeasuresEveryTriangleAndFirstOfEqualWins) {
    Soup soup(4);
    const std::vector<Handle> objects = {CornerAt(soup, 7), CornerAt(soup, 3), CornerAt(soup, 3), CornerAt(soup, 4)};
    const Result r = Search(objects, nullptr, 0, 0, 0, kInf);
    EXPECT_EQ(r.best, &objects[1]);
    EXPECT_EQ(r.squared, 9.0);

    const std::vector<Handle> none;
    const Result empty = Search(none, nullptr, 0, 0, 0, kInf);
    EXPECT_EQ(empty.best, nullptr);
    EXPECT_EQ(empty.squared, kInf);
}

// Random meshes in a box of integer units with duplicated and degenerate triangles.
struct RandomMesh {
    Soup soup;
    TriangleObjectTree tree;

    RandomMesh(std::size_t n, std::uint64_t seed, int span) : soup(n) {
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> coord(-span, span);
        std::uniform_int_distribution<int> edge(-span / 20 - 1, span / 20 + 1);
        std::uniform_int_distribution<int> kind(0, 19);
        std::vector<Handle>& objects = tree.objects;
        while (objects.size() < n) {
            const int k = kind(rng);
            if (k == 0 && !objects.empty()) {  // same corners as an earlier triangle, own record
                const Handle& o = objects[std::uniform_int_distribution<std::size_t>(0, objects.size() - 1)(rng)];
                objects.push_back(soup.Add(o->GetVertex(0), o->GetVertex(1), o->GetVertex(2)));
                continue;
            }
            const MStlVertex a{coord(rng), coord(rng), coord(rng)};
            MStlVertex b{a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)};
            MStlVertex c{a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)};
            if (k == 1) c = MStlVertex{2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z};  // collinear
            if (k == 2) b = c = a;                                                      // a point
            objects.push_back(soup.Add(a, b, c));
        }
        std::vector<TriangleBox> boxes;
        for (const Handle& t : objects) boxes.push_back(MeshQueries::GetTriangleBox(t));
        tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
    }
};

TEST(ClosestTriangleSearch, AgreesWithScanOfAllTriangles) {
    struct Case {
        std::size_t n;
        int span;
    };
    const Case cases[] = {{1, 100}, {50, 200}, {999, 5000}, {3000, 300}, {40000, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " triangles");
        const RandomMesh mesh(c.n, 99 + c.n, c.span);
        const std::vector<Handle>& objects = mesh.tree.objects;
        std::mt19937_64 rng(c.n);
        std::uniform_real_distribution<double> coord(-1.3 * c.span, 1.3 * c.span);
        for (int q = 0; q < 300; ++q) {
            double p[3] = {coord(rng), coord(rng), coord(rng)};
            if (q % 5 == 0) {  // on a corner, where equally close triangles meet
                const MStlVertex& v = objects[q % objects.size()]->GetVertex(q % 3);
                p[0] = v.x, p[1] = v.y, p[2] = v.z;
            }
            const double nearest = ozbl_test::ScanForNearest(objects, {p[0], p[1], p[2]}, kInf).squaredDistance;
            const double bounds[] = {kInf, nearest * 1.5 + 1, nearest, nearest * 0.5, 0.0};
            for (double bound : bounds) {
                const Result r = Search(mesh.tree, p[0], p[1], p[2], bound);
                if (nearest < bound) {
                    ASSERT_NE(r.best, nullptr);
                    ASSERT_EQ(r.squared, nearest);
                    ASSERT_EQ(ozbl_test::SquaredDistanceTo({p[0], p[1], p[2]}, *r.best), nearest);
                    // Among triangles with the same corners the first in object order wins.
                    for (const Handle* t = objects.data(); t != r.best; ++t)
                        for (int i = 0; i < 3; ++i)
                            if (std::memcmp(&(*t)->GetVertex(0), &(*r.best)->GetVertex(0), sizeof(MStlVertex)) == 0 &&
                                std::memcmp(&(*t)->GetVertex(1), &(*r.best)->GetVertex(1), sizeof(MStlVertex)) == 0 &&
                                std::memcmp(&(*t)->GetVertex(2), &(*r.best)->GetVertex(2), sizeof(MStlVertex)) == 0)
                                FAIL() << "an earlier triangle with the same corners was passed over";
                } else {
                    ASSERT_EQ(r.best, nullptr);
                    ASSERT_EQ(r.squared, bound);
                }
            }
        }
    }
}

TEST(ClosestTriangleSearch, NaNQueryFindsNothing) {
    const RandomMesh mesh(3000, 5, 1000);
    for (int axis = 0; axis < 3; ++axis) {
        double p[3] = {1, 2, 3};
        p[axis] = std::numeric_limits<double>::quiet_NaN();
        const Result r = Search(mesh.tree, p[0], p[1], p[2], kInf);
        EXPECT_EQ(r.best, nullptr);
        EXPECT_EQ(r.squared, kInf);
    }
    Soup soup(2);
    const std::vector<Handle> leaf = {CornerAt(soup, 0), CornerAt(soup, 1)};
    const Result r = Search(leaf, nullptr, std::numeric_limits<double>::quiet_NaN(), 0, 0, kInf);
    EXPECT_EQ(r.best, nullptr);
}

// Searches share the tree and the mesh and keep all their state in their own record, so many
// at once on one tree give exactly the answers of one at a time (and ThreadSanitizer sees no race).
TEST(ClosestTriangleSearch, ConcurrentSearchesOnOneTreeGiveTheSequentialAnswers) {
    const RandomMesh mesh(20000, 21, 20000);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> coord(-25000, 25000);
    std::vector<std::array<double, 3>> points(2000);
    for (auto& p : points) p = {coord(rng), coord(rng), coord(rng)};
    std::vector<Result> expected;
    for (const auto& p : points) expected.push_back(Search(mesh.tree, p[0], p[1], p[2], kInf));

    std::vector<Result> got(points.size());
    tbb::parallel_for(std::size_t{0}, points.size(), [&](std::size_t i) {
        got[i] = Search(mesh.tree, points[i][0], points[i][1], points[i][2], kInf);
    });
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(got[i].best, expected[i].best) << "query " << i;
        ASSERT_EQ(got[i].squared, expected[i].squared) << "query " << i;
    }
}

}  // namespace
