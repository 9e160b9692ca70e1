// The search through the wide view against the search over the tree's records: whole searches on
// trees with ties everywhere (grids, duplicates, fans), points near and far, every bound, in every
// distance form; the same squared distance to the last bit and the same triangle, always.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/search/WideViewSearch.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::SearchTreeRecords;
using MeshQueries::detail::SearchWideView;

// Triangles at fixed addresses.
struct Soup {
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;
    std::vector<Handle> handles;

    explicit Soup(std::size_t maxTriangles) {
        vertices.reserve(3 * maxTriangles);
        triangles.reserve(maxTriangles);
    }
    void Add(MStlVertex a, MStlVertex b, MStlVertex c) {
        vertices.push_back(a), vertices.push_back(b), vertices.push_back(c);
        const MStlVertex* v = vertices.data() + vertices.size() - 3;
        triangles.emplace_back(v, v + 1, v + 2);
        handles.emplace_back(&triangles.back());
    }
};

// A grid of n x n squares of `step` units, two triangles each, in the plane z = z0 (tilted by
// `tilt` units of z per unit of x): every inner vertex is the nearest point of six triangles.
void AddGrid(Soup& soup, int n, int step, int z0, int tilt) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto at = [&](int a, int b) { return MStlVertex{a * step, b * step, z0 + tilt * a * step}; };
            soup.Add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            soup.Add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
}

// A fan of `count` slivers around (cx, cy, cz) in the plane z = cz: one large leaf.
void AddFan(Soup& soup, int count, int cx, int cy, int cz, int radius) {
    for (int k = 0; k < count; ++k) {
        const double a0 = 2.0 * M_PI * k / count, a1 = 2.0 * M_PI * (k + 1) / count;
        soup.Add({cx, cy, cz}, {cx + int(radius * std::cos(a0)), cy + int(radius * std::sin(a0)), cz},
                 {cx + int(radius * std::cos(a1)), cy + int(radius * std::sin(a1)), cz});
    }
}

// Random triangles of every size, with duplicates.
void AddRandom(Soup& soup, std::size_t count, std::uint64_t seed, int range) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> coord(-range, range), edge(-3000, 3000), kind(0, 9);
    for (std::size_t k = 0; k < count; ++k) {
        if (kind(rng) == 0 && !soup.triangles.empty()) {
            const MStlTriangle& t = soup.triangles.back();
            soup.Add(t.GetVertex(0), t.GetVertex(1), t.GetVertex(2));
            continue;
        }
        const MStlVertex a{coord(rng), coord(rng), coord(rng)};
        soup.Add(a, {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)}, {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)});
    }
}

void Build(TriangleObjectTree& tree, const Soup& soup, std::uint64_t maxLeafSize) {
    tree.objects.assign(soup.handles.begin(), soup.handles.end());
    std::vector<TriangleBox> boxes;
    for (const Handle& h : soup.handles) boxes.push_back(MeshQueries::GetTriangleBox(h));
    tree._Construct(TriangleObjectTree::TreeParams{maxLeafSize}, MeshQueries::detail::CopyToBoxArray(boxes));
    // Built whatever the library's switch says, so that the view is tested in every build.
    tree.wideView.Build(tree.root, tree.objects.size());
}

// Points that meet ties: on and above the vertices, on edges' midpoints, on the triangles' own
// corners; points near and far at random; and the points the view must leave to the records.
std::vector<Point3> PointsFor(const Soup& soup, std::uint64_t seed) {
    std::vector<Point3> points;
    std::mt19937_64 rng(seed);
    const std::size_t stride = soup.triangles.size() / 60 + 1;
    std::uniform_real_distribution<double> jitter(-40.0, 40.0), unit(-1.0, 1.0);
    for (std::size_t k = 0; k < soup.triangles.size(); k += stride) {
        const MStlTriangle& t = soup.triangles[k];
        const MStlVertex& a = t.GetVertex(0);
        const MStlVertex& b = t.GetVertex(1);
        const Point3 v{double(a.x), double(a.y), double(a.z)};
        points.push_back(v);
        for (const double up : {1.0, 37.0, -300.0, 1000.0, 250000.0}) points.push_back({v[0], v[1], v[2] + up});
        points.push_back({v[0] + jitter(rng), v[1] + jitter(rng), v[2] + jitter(rng)});
        points.push_back({(double(a.x) + b.x) / 2, (double(a.y) + b.y) / 2, (double(a.z) + b.z) / 2 + 3.0});
    }
    for (int k = 0; k < 60; ++k) {
        const double r = std::pow(10.0, 2.0 + 5.0 * (k % 6) / 5.0);
        points.push_back({r * unit(rng), r * unit(rng), r * unit(rng)});
    }
    points.push_back({double(INT_MAX), double(INT_MAX), 0.0});
    points.push_back({3e12, -2e12, 1e12});
    points.push_back({std::nan(""), 0.0, 0.0});
    return points;
}

struct Outcome {
    double squared;
    std::ptrdiff_t best;  // index in the object array, -1 for none
};

Outcome ByView(const TriangleObjectTree& tree, const Point3& p, double bound, DistanceForm form, bool& viewed) {
    const ClosestTriangleQuery query{{}, p};
    ClosestTriangleSearch search{tree.objects, &query, bound, nullptr};
    viewed = SearchWideView(search, tree, form);
    if (!viewed) SearchTreeRecords(search, tree, form);
    return {search.bestSquaredDistance, search.best ? search.best - tree.objects.data() : -1};
}

Outcome ByRecords(const TriangleObjectTree& tree, const Point3& p, double bound) {
    const ClosestTriangleQuery query{{}, p};
    ClosestTriangleSearch search{tree.objects, &query, bound, nullptr};
    SearchTreeRecords(search, tree, DistanceForm::Portable);
    return {search.bestSquaredDistance, search.best ? search.best - tree.objects.data() : -1};
}

// Every point with every bound: none, the answer's own squared distance (strict, so it finds
// nothing at it), just above it, 0, the smallest positive, small and large ones.
void ExpectSameAsRecords(const TriangleObjectTree& tree, const std::vector<Point3>& points, std::size_t& viewedCount,
                         std::size_t& ties) {
    for (const Point3& p : points) {
        const Outcome whole = ByRecords(tree, p, kInf);
        std::vector<double> bounds{kInf, 0.0, std::numeric_limits<double>::denorm_min(), 0.25, 1.0, 1e4, 1e8, 1e12};
        if (whole.best >= 0) {
            bounds.push_back(whole.squared);
            bounds.push_back(std::nextafter(whole.squared, kInf));
            bounds.push_back(whole.squared * 4.0 + 1.0);
            // How many triangles tie with the answer: the searches must pick the same one of them.
            std::size_t equal = 0;
            for (const Handle& h : tree.objects)
                if (SquaredDistanceToTriangle(p, *h.triangle) == whole.squared) ++equal;
            if (equal > 1) ++ties;
        }
        for (const double bound : bounds) {
            const Outcome expected = ByRecords(tree, p, bound);
            for (const DistanceForm form : {DistanceForm::Fastest, DistanceForm::WideTriangles, DistanceForm::Portable}) {
                bool viewed = false;
                const Outcome got = ByView(tree, p, bound, form, viewed);
                viewedCount += viewed;
                ASSERT_TRUE(SameBits(got.squared, expected.squared))
                    << p[0] << "," << p[1] << "," << p[2] << " bound " << bound << " form " << int(form) << ": "
                    << got.squared << " vs " << expected.squared;
                ASSERT_EQ(got.best, expected.best)
                    << p[0] << "," << p[1] << "," << p[2] << " bound " << bound << " form " << int(form);
            }
        }
    }
}

TEST(WideViewSearch, FindsWhatTheRecordsFindOnWholeSearches) {
    struct Case {
        const char* name;
        int gridSquares, gridStep, tilt;
        int fans, fanSize;
        std::size_t randomTriangles;
        std::uint64_t maxLeafSize;
        int threads;
        bool cornerCopy;
    };
    const Case cases[] = {
        {"flat grid", 30, 100, 0, 0, 0, 0, 4, 1, false},
        {"tilted grid with the copy", 40, 37, 1, 0, 0, 0, 4, 4, true},
        {"grid, fans and random", 20, 500, 0, 3, 400, 2000, 4, 3, false},
        {"fans, each twice", 0, 0, 0, -2, 500, 100, 4, 2, false},
        {"many fans (left to the records)", 0, 0, 0, 28, 300, 300, 4, 2, false},
        {"random, leaves of one", 0, 0, 0, 0, 0, 3000, 1, 4, true},
        {"random, leaves of nine", 0, 0, 0, 1, 64, 5000, 9, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup(2 * c.gridSquares * c.gridSquares + 2 * std::abs(c.fans) * c.fanSize + c.randomTriangles);
        if (c.gridSquares > 0) AddGrid(soup, c.gridSquares, c.gridStep, 0, c.tilt);
        // A negative count: that many fans, each laid down twice (duplicates tie everywhere).
        for (int f = 0; f < std::abs(c.fans); ++f) {
            AddFan(soup, c.fanSize, 20000 * f - 5000, 3000, 700 * f, 4000);
            if (c.fans < 0) AddFan(soup, c.fanSize, 20000 * f - 5000, 3000, 700 * f, 4000);
        }
        if (c.randomTriangles > 0) AddRandom(soup, c.randomTriangles, c.randomTriangles, 40000);
        TriangleObjectTree tree;
        if (c.cornerCopy) tree.cornerCopy.SetMinObjects(0);
        tbb::task_arena arena(c.threads);
        arena.execute([&] { Build(tree, soup, c.maxLeafSize); });
        ASSERT_NE(tree.wideView.Get(), nullptr);
        ASSERT_EQ(tree.cornerCopy.Empty(), !c.cornerCopy);
        std::size_t viewed = 0, ties = 0;
        ExpectSameAsRecords(tree, PointsFor(soup, soup.triangles.size()), viewed, ties);
        if (c.fans > 16) {
            ASSERT_GT(tree.leafIndex.CutLeafCount(), 16u);
            EXPECT_EQ(viewed, 0u) << "more large leaves that cut than the view takes";
        } else {
            EXPECT_GT(viewed, 0u);
        }
        if (c.gridSquares > 0) {
            EXPECT_GT(ties, 20u) << "the grid must give ties to break";
        }
    }
}

// The order of two objects in the records' walk, found through the view, is the one found over the
// records alone: for pairs in one leaf, in sibling nodes, and far apart, seen from near and far.
TEST(WideViewSearch, OrdersTwoObjectsAsTheRecords) {
    Soup soup(6000);
    AddGrid(soup, 30, 200, 0, 0);
    AddRandom(soup, 4000, 9, 50000);
    TriangleObjectTree tree;
    Build(tree, soup, 4);
    std::mt19937_64 rng(4);
    std::uniform_int_distribution<std::uint64_t> object(0, tree.objects.size() - 1);
    std::uniform_int_distribution<int> near(-8, 8);
    const std::vector<Point3> points = PointsFor(soup, 2);
    std::size_t before = 0, after = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        if (!std::isfinite(points[k][0])) continue;
        for (int pair = 0; pair < 40; ++pair) {
            const std::uint64_t i = object(rng);
            // Half the pairs close in the object order (one leaf, or neighbouring ones).
            const std::uint64_t j = pair % 2 == 0 ? object(rng) : std::uint64_t(std::clamp<std::int64_t>(std::int64_t(i) + near(rng), 0, std::int64_t(tree.objects.size()) - 1));
            if (i == j) continue;
            const bool expected = MeshQueries::detail::VisitedBefore(tree, points[k], i, j);
            ASSERT_EQ(MeshQueries::detail::VisitedBeforeInView(tree, *tree.wideView.Get(), points[k], i, j), expected) << i << " " << j;
            ASSERT_NE(MeshQueries::detail::VisitedBefore(tree, points[k], j, i), expected) << i << " " << j;
            (expected ? before : after) += 1;
        }
    }
    EXPECT_GT(before, 100u);
    EXPECT_GT(after, 100u);
}

// A view built in a task group that is cancelled is not published (a view cut short would lose
// triangles); asked for again outside it, it is built whole. Both ways of building are met: one
// part (one thread) and parts in parallel.
TEST(WideViewSearch, ABuildInACancelledGroupPublishesNothing) {
    Soup soup(40000);
    AddRandom(soup, 40000, 8, 30000);
    TriangleObjectTree tree;
    tree.objects.assign(soup.handles.begin(), soup.handles.end());
    std::vector<TriangleBox> boxes;
    for (const Handle& h : soup.handles) boxes.push_back(MeshQueries::GetTriangleBox(h));
    tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
    tree.wideView.Clear();
    for (int threads : {1, 4}) {
        tbb::task_arena arena(threads);
        bool built = true;
        arena.execute([&] {
            tbb::task_group_context group;
            tbb::parallel_for(
                tbb::blocked_range<int>(0, 1, 1),
                [&](const tbb::blocked_range<int>&) {
                    group.cancel_group_execution();
                    built = tree.wideView.Build(tree.root, tree.objects.size());
                },
                tbb::simple_partitioner(), group);
        });
        EXPECT_FALSE(built) << threads;
        EXPECT_EQ(tree.wideView.Get(), nullptr) << threads;
        EXPECT_EQ(tree.wideView.Bytes(), 0u) << threads;
        arena.execute([&] { EXPECT_TRUE(tree.wideView.Build(tree.root, tree.objects.size())); });
        ASSERT_NE(tree.wideView.Get(), nullptr);
        std::size_t viewed = 0, ties = 0;
        ExpectSameAsRecords(tree, PointsFor(soup, 4), viewed, ties);
        EXPECT_GT(viewed, 0u);
        tree.wideView.Clear();
    }
}

// The view is built anew for each rebuilt tree, none for a tree too small for one, and its bytes
// are the tree's; a search after a rebuild still finds what the records find.
TEST(WideViewSearch, FollowsTheTreeAcrossRebuilds) {
    Soup large(3000), small(40);
    AddRandom(large, 3000, 5, 30000);
    AddRandom(small, 40, 6, 30000);
    TriangleObjectTree tree;
    Build(tree, large, 4);
    ASSERT_NE(tree.wideView.Get(), nullptr);
    const auto withView = tree.Bytes().sideIndexes;
    const std::size_t viewBytes = tree.wideView.Bytes();
    EXPECT_GE(viewBytes, tree.wideView.Get()->NodeCount() * sizeof(MeshQueries::detail::WideView::Node));
    tree.wideView.Clear();
    EXPECT_EQ(withView - tree.Bytes().sideIndexes, viewBytes) << "the view's bytes are counted in the tree's";
    Build(tree, large, 4);
    Build(tree, small, 4);
    EXPECT_EQ(tree.wideView.Get(), nullptr);
    EXPECT_EQ(tree.wideView.Bytes(), 0u);
    Build(tree, large, 2);
    ASSERT_NE(tree.wideView.Get(), nullptr);
    std::size_t viewed = 0, ties = 0;
    ExpectSameAsRecords(tree, PointsFor(large, 1), viewed, ties);
    EXPECT_GT(viewed, 0u);
}

}  // namespace
