// The closest-triangle search: visiting order, strict bounds and pruning on hand-made blocks, and
// agreement with a scan of all triangles on trees built from random meshes.

#include <algorithm>
#include <array>
#include <climits>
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
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::FindClosest;
using MeshQueries::detail::FindClosestTriangle;
// The object array of a tree, as the search reads it.
using Handles = MeshQueries::detail::TriangleHandleArray;
using MeshQueries::detail::LeafIndex;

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
Result Search(const Handles& objects, const Node* block, double px, double py, double pz,
              double squaredBound, const LeafIndex* leafIndex = nullptr) {
    const ClosestTriangleQuery query{{}, {px, py, pz}};
    ClosestTriangleSearch search{objects, &query, squaredBound, nullptr, leafIndex};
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
        Handles objects;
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
    const Handles objects = {CornerAt(soup, 7), CornerAt(soup, 3), CornerAt(soup, 3), CornerAt(soup, 4)};
    const Result r = Search(objects, nullptr, 0, 0, 0, kInf);
    EXPECT_EQ(r.best, &objects[1]);
    EXPECT_EQ(r.squared, 9.0);

    const Handles none;
    const Result empty = Search(none, nullptr, 0, 0, 0, kInf);
    EXPECT_EQ(empty.best, nullptr);
    EXPECT_EQ(empty.squared, kInf);
}

// Builds the tree over its objects with their widened boxes, as the triangle tree property does.
void BuildTree(TriangleObjectTree& tree) {
    std::vector<TriangleBox> boxes;
    for (const Handle& t : tree.objects) boxes.push_back(MeshQueries::GetTriangleBox(t));
    tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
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
        Handles& objects = tree.objects;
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
        BuildTree(tree);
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
        const Handles& objects = mesh.tree.objects;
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
    const Handles leaf = {CornerAt(soup, 0), CornerAt(soup, 1)};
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

// Fans: triangles around one shared corner, whose boxes all hold that corner, so that the split
// rule leaves them in one large leaf. Some fans are flat, some are cones; some list the shared
// corner first and some last (which changes the rounding of the distance); some triangles are
// there twice or three times, each with its own record.
struct FanMesh {
    Soup soup;
    TriangleObjectTree tree;

    struct Fan {
        MStlVertex centre;
        int radius;
        int height;  // of the rim below the centre: 0 for a flat fan
        int segments;
        int copies;  // records per triangle
        bool centreLast;
        int wall = 0;  // a cylinder's side of this height below the rim, when not 0
    };

    FanMesh(const std::vector<Fan>& fans, std::size_t extraRandom, std::uint64_t seed)
        : soup(Capacity(fans) + extraRandom) {
        for (const Fan& f : fans) {
            const auto rim = [&](int j) {
                const double theta = 2.0 * 3.14159265358979323846 * (j % f.segments) / f.segments;
                return MStlVertex{f.centre.x + int(std::lround(f.radius * std::cos(theta))),
                                  f.centre.y + int(std::lround(f.radius * std::sin(theta))), f.centre.z - f.height};
            };
            for (int j = 0; j < f.segments; ++j)
                for (int c = 0; c < f.copies; ++c)
                    tree.objects.push_back(f.centreLast ? soup.Add(rim(j), rim(j + 1), f.centre)
                                                        : soup.Add(f.centre, rim(j), rim(j + 1)));
            const auto below = [&](MStlVertex v) { return MStlVertex{v.x, v.y, v.z - f.wall}; };
            for (int j = 0; f.wall != 0 && j < f.segments; ++j) {
                tree.objects.push_back(soup.Add(rim(j), below(rim(j)), below(rim(j + 1))));
                tree.objects.push_back(soup.Add(rim(j), below(rim(j + 1)), rim(j + 1)));
            }
        }
        // Scattered small triangles around the fans, so that the search meets the fans' leaves with
        // a best found elsewhere.
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> coord(-60000, 60000), edge(-900, 900);
        for (std::size_t k = 0; k < extraRandom; ++k) {
            const MStlVertex a{coord(rng), coord(rng), coord(rng) / 4};
            tree.objects.push_back(soup.Add(a, {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)},
                                            {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)}));
        }
        BuildTree(tree);
    }

    static std::size_t Capacity(const std::vector<Fan>& fans) {
        std::size_t n = 0;
        for (const Fan& f : fans) n += std::size_t(f.segments) * (f.copies + (f.wall != 0 ? 2 : 0));
        return n;
    }
};

// The one way in: SearchWholeTree with the tree's own index and the cuts it makes.
Result WholeTree(const TriangleObjectTree& tree, const std::array<double, 3>& p, double squaredBound,
                 MeshQueries::detail::DistanceForm form = MeshQueries::detail::DistanceForm::Fastest) {
    const ClosestTriangleQuery query{{}, {p[0], p[1], p[2]}};
    ClosestTriangleSearch search{tree.objects, &query, squaredBound, nullptr};
    MeshQueries::detail::SearchWholeTree(search, tree, form);
    return {search.bestSquaredDistance, search.best};
}

// The largest leaf's size, from a walk of the tree.
std::uint64_t LargestLeaf(const TriangleObjectTree& tree) {
    std::uint64_t largest = 0;
    MeshQueries::detail::WalkObjectTree(tree, [&](std::uint64_t, std::uint64_t b, std::uint64_t e, const TriangleBox&,
                                                  unsigned children) {
        if (children == 0) largest = std::max(largest, e - b);
    });
    return largest;
}

// `n` flat fans of 300 segments stacked 1000 units apart along z, each a leaf of its own, some
// with the shared corner first and some last.
std::vector<FanMesh::Fan> Stack(int n) {
    std::vector<FanMesh::Fan> fans;
    for (int k = 0; k < n; ++k) fans.push_back(FanMesh::Fan{{0, 0, k * 1000}, 2000, 0, 300, 1, k % 2 == 1});
    return fans;
}

// The side index of the large leaves finds exactly what scanning those leaves in index order
// finds: the same triangle record and the same squared distance, to the last bit, also among
// the many equally near triangles of a fan seen from straight above its centre, among duplicated
// triangles, and with the bound at exactly the nearest distance.
TEST(ClosestTriangleSearch, LeafIndexFindsWhatTheLeafScanFinds) {
    using Fan = FanMesh::Fan;
    struct Case {
        const char* name;
        std::vector<Fan> fans;
        std::size_t extraRandom;
    };
    const Case cases[] = {
        {"flat fan, centre first", {{{0, 0, 0}, 20000, 0, 600, 1, false}}, 0},
        {"flat fan, centre last, below the serial size", {{{100, -50, 7}, 9000, 0, 300, 1, true}}, 0},
        {"cone, each triangle three times", {{{0, 0, 5000}, 15000, 5000, 400, 3, false}}, 0},
        {"two fans and scattered triangles",
         {{{-20000, 0, 0}, 8000, 0, 2000, 1, false}, {{20000, 0, 0}, 8000, 2000, 1000, 2, true}},
         3000},
        {"fan of barely more than the indexed size", {{{0, 0, 0}, 5000, 0, 36, 1, false}}, 0},
        // A cap on a cylinder's side: the side's box holds points near the cap's centre and comes
        // first, so the whole-tree search cuts the side off by the cap's centre.
        {"cylinder cap", {{{0, 0, 0}, 10000, 0, 1000, 1, false, 40000}}, 0},
        {"cylinder cap, duplicated, centre last", {{{0, 0, 0}, 10000, 0, 500, 2, true, 20000}}, 100},
        // More cutting leaves than the search takes at once: it then looks them up block by block.
        {"eighteen stacked fans", Stack(18), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FanMesh mesh(c.fans, c.extraRandom, 41);
        ASSERT_GT(LargestLeaf(mesh.tree), LeafIndex::kMinObjects) << "the fans must make large leaves";
        ASSERT_FALSE(mesh.tree.leafIndex.Empty());
        if (c.fans.size() > 16) {
            ASSERT_GT(mesh.tree.leafIndex.CutLeafCount(), 16u) << "a cutting leaf per fan";
        }
        const Handles& objects = mesh.tree.objects;

        std::vector<std::array<double, 3>> points;
        std::mt19937_64 rng(7);
        for (const Fan& f : c.fans) {
            const double cx = f.centre.x, cy = f.centre.y, cz = f.centre.z;
            points.push_back({cx, cy, cz});        // on the shared corner: every triangle at 0
            points.push_back({cx, cy, cz + 300});  // straight above it: a flat fan's triangles all tie
            points.push_back({cx, cy, cz - 300});
            std::uniform_real_distribution<double> near(-400.0, 400.0), wide(-1.2 * f.radius, 1.2 * f.radius);
            for (int q = 0; q < 60; ++q) points.push_back({cx + near(rng), cy + near(rng), cz + near(rng)});
            for (int q = 0; q < 60; ++q) points.push_back({cx + wide(rng), cy + wide(rng), cz + near(rng)});
            // Rim corners, where neighbouring triangles tie.
            for (int q = 0; q < 10; ++q) {
                const MStlVertex& v = objects[std::size_t(q) * 7 % objects.size()]->GetVertex(q % 3);
                points.push_back({double(v.x), double(v.y), double(v.z)});
            }
        }
        for (const auto& p : points) {
            const Result scan = Search(objects, mesh.tree.root.children, p[0], p[1], p[2], kInf);
            ASSERT_NE(scan.best, nullptr);
            const double bounds[] = {kInf, scan.squared * 2 + 1, scan.squared, std::nextafter(scan.squared, kInf)};
            for (double bound : bounds) {
                const Result plain = Search(objects, mesh.tree.root.children, p[0], p[1], p[2], bound);
                const Result indexed =
                    Search(objects, mesh.tree.root.children, p[0], p[1], p[2], bound, &mesh.tree.leafIndex);
                ASSERT_EQ(indexed.best, plain.best) << p[0] << " " << p[1] << " " << p[2] << " bound " << bound;
                ASSERT_EQ(std::memcmp(&indexed.squared, &plain.squared, sizeof(double)), 0);
                // Every form of the distances, each with its own compiled walk.
                for (const DistanceForm form :
                     {DistanceForm::Fastest, DistanceForm::WideTriangles, DistanceForm::Portable}) {
                    const Result whole = WholeTree(mesh.tree, p, bound, form);
                    ASSERT_EQ(whole.best, plain.best) << p[0] << " " << p[1] << " " << p[2] << " bound " << bound;
                    ASSERT_EQ(std::memcmp(&whole.squared, &plain.squared, sizeof(double)), 0);
                    // And over the records alone, with the index and the cuts (the whole-tree
                    // search takes the wide view where it applies).
                    const ClosestTriangleQuery query{{}, {p[0], p[1], p[2]}};
                    ClosestTriangleSearch records{mesh.tree.objects, &query, bound, nullptr};
                    MeshQueries::detail::SearchTreeRecords(records, mesh.tree, form);
                    ASSERT_EQ(records.best, plain.best) << p[0] << " " << p[1] << " " << p[2] << " bound " << bound;
                    ASSERT_EQ(std::memcmp(&records.bestSquaredDistance, &plain.squared, sizeof(double)), 0);
                }
            }
        }
    }
}

// Identical triangles have identical boxes, so the whole tree is one leaf at the root; the index
// covers it, and the first record wins every tie. Extreme coordinates keep the rounding margin
// of the index honest.
TEST(ClosestTriangleSearch, LeafIndexAtTheRootAndAtExtremeCoordinates) {
    struct Case {
        const char* name;
        MStlVertex a, b, c;
        double point[3];
    };
    constexpr int kMax = INT_MAX, kMin = INT_MIN;
    const Case cases[] = {
        {"small", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 1}},
        {"near the largest coordinates", {kMax - 10, kMax - 10, kMax}, {kMax, kMax - 10, kMax}, {kMax, kMax, kMax},
         {2147483600.5, 2147483640.25, 2147483646.0}},
        {"spanning the whole range", {kMin, kMin, 0}, {kMax, kMin, 0}, {kMin, kMax, 0}, {1e9, -3e9, 12345.5}},
        {"far from the point", {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {-3e15, 4e15, 1e13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup(100);
        TriangleObjectTree tree;
        for (int k = 0; k < 100; ++k) tree.objects.push_back(soup.Add(c.a, c.b, c.c));
        BuildTree(tree);
        ASSERT_EQ(tree.root.children, nullptr);
        ASSERT_NE(tree.leafIndex.Find(0, 100), nullptr);
        for (double bound : {kInf, 1e40}) {
            const Result plain = Search(tree.objects, nullptr, c.point[0], c.point[1], c.point[2], bound);
            const Result indexed =
                Search(tree.objects, nullptr, c.point[0], c.point[1], c.point[2], bound, &tree.leafIndex);
            EXPECT_EQ(plain.best, &tree.objects[0]);
            EXPECT_EQ(indexed.best, plain.best);
            EXPECT_EQ(std::memcmp(&indexed.squared, &plain.squared, sizeof(double)), 0);
            const Result whole = WholeTree(tree, {c.point[0], c.point[1], c.point[2]}, bound);
            EXPECT_EQ(whole.best, plain.best);
            EXPECT_EQ(std::memcmp(&whole.squared, &plain.squared, sizeof(double)), 0);
        }
    }
}

// The index is rebuilt with the tree: a rebuild of the same tree record over objects without
// large leaves leaves it empty, and one over a fan again covers exactly the fan's leaf.
TEST(ClosestTriangleSearch, LeafIndexFollowsTheTree) {
    FanMesh mesh({{{0, 0, 0}, 10000, 0, 1500, 1, false}}, 0, 1);
    ASSERT_FALSE(mesh.tree.leafIndex.Empty());
    EXPECT_GT(mesh.tree.leafIndex.Bytes(), 1500u * sizeof(std::uint32_t));
    const Handles fan = mesh.tree.objects;

    const RandomMesh scattered(3000, 8, 100000);
    ASSERT_LE(LargestLeaf(scattered.tree), LeafIndex::kMinObjects);
    mesh.tree.objects = scattered.tree.objects;
    BuildTree(mesh.tree);
    EXPECT_TRUE(mesh.tree.leafIndex.Empty());
    EXPECT_EQ(mesh.tree.leafIndex.Bytes(), 0u);

    mesh.tree.objects = fan;
    BuildTree(mesh.tree);
    ASSERT_EQ(mesh.tree.root.children, nullptr);
    EXPECT_EQ(mesh.tree.leafIndex.LeafCount(), 1u);
    EXPECT_NE(mesh.tree.leafIndex.Find(0, 1500), nullptr);
    EXPECT_EQ(mesh.tree.leafIndex.Find(0, 1499), nullptr);
    EXPECT_EQ(mesh.tree.leafIndex.Find(1, 1500), nullptr);
}

// The index covers exactly the leaves of more than kMinObjects objects that a walk of the tree
// meets, whichever threads made them and in whatever order they finished: trees below the serial
// size, and larger ones whose leaves many threads make at once.
TEST(ClosestTriangleSearch, LeafIndexCoversEveryLargeLeafOfTheTree) {
    struct Case {
        const char* name;
        std::vector<FanMesh::Fan> fans;
        std::size_t extraRandom;
    };
    const Case cases[] = {
        {"one fan, built serially", {{{0, 0, 0}, 10000, 0, 600, 1, false}}, 0},
        {"eighteen stacked fans", Stack(18), 0},
        {"two fans and scattered triangles",
         {{{-20000, 0, 0}, 8000, 0, 2000, 1, false}, {{20000, 0, 0}, 8000, 2000, 1000, 2, true}},
         3000},
        {"fans of barely more than the indexed size", Stack(40), 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FanMesh mesh(c.fans, c.extraRandom, 43);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> large;
        MeshQueries::detail::WalkObjectTree(mesh.tree, [&](std::uint64_t, std::uint64_t b, std::uint64_t e,
                                                           const TriangleBox&, unsigned children) {
            if (children == 0 && e - b > LeafIndex::kMinObjects) large.emplace_back(b, e);
        });
        ASSERT_FALSE(large.empty());
        EXPECT_EQ(mesh.tree.leafIndex.LeafCount(), large.size());
        for (const auto& [b, e] : large) EXPECT_NE(mesh.tree.leafIndex.Find(b, e), nullptr) << b << " " << e;
        for (std::size_t k = 1; k < mesh.tree.leafIndex.CutLeafCount(); ++k)
            EXPECT_LT(mesh.tree.leafIndex.CutLeafAt(k - 1).begin, mesh.tree.leafIndex.CutLeafAt(k).begin);
    }
}

}  // namespace
