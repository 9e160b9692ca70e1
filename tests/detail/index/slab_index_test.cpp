// The slab index beside the object tree: every slab bounds its node's triangles from below,
// whatever the rounding, and bounded searches give the same triangle and distance with the slabs
// as without them.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::SlabIndex;

struct Outcome {
    const Handle* best;
    double squared;
};

// A wavy sheet of cells x cells squares (two triangles each, or four where `duplicated`: each
// triangle twice, with its own record), `sx` by `sy` integer units, turned against the axes and
// moved by `offset`.
struct Sheet {
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;
    TriangleObjectTree tree;
    Point3 normal{};  // of the sheet's plane before the waves

    Sheet(int cells, double sx, double sy, double wave, double offset, bool duplicated) {
        // Turned by about 35 degrees about one axis and 50 about another.
        const double a = 0.61, b = 0.87;
        const Point3 u{std::cos(b), std::sin(b) * std::cos(a), std::sin(b) * std::sin(a)};
        const Point3 v{-std::sin(b), std::cos(b) * std::cos(a), std::cos(b) * std::sin(a)};
        const Point3 w{0.0, -std::sin(a), std::cos(a)};
        normal = w;
        vertices.reserve(std::size_t(cells + 1) * std::size_t(cells + 1));
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i) {
                const double x = i * sx, y = j * sy;
                const double h = wave * (std::sin(i * 0.37) * std::cos(j * 0.23) + 0.3 * std::sin(i * 1.7 + j * 0.9));
                int c[3];
                for (int k = 0; k < 3; ++k) c[k] = int(std::lround(offset + x * u[k] + y * v[k] + h * w[k]));
                vertices.push_back(MStlVertex{c[0], c[1], c[2]});
            }
        const int copies = duplicated ? 2 : 1;
        triangles.reserve(std::size_t(cells) * std::size_t(cells) * 2 * copies);
        const auto at = [&](int i, int j) { return &vertices[std::size_t(j) * (cells + 1) + i]; };
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
                for (int copy = 0; copy < copies; ++copy) {
                    triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                    triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                }
        for (const MStlTriangle& t : triangles) tree.objects.emplace_back(&t);
        std::vector<TriangleBox> boxes;
        for (const Handle& t : tree.objects) boxes.push_back(MeshQueries::GetTriangleBox(t));
        tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
    }
};

struct SheetCase {
    const char* name;
    int cells;
    double sx, sy, wave, offset;
    bool duplicated;
};

const SheetCase kSheets[] = {
    {"tilted wavy sheet", 120, 1000, 1000, 2500, 0, false},
    {"far from the origin", 120, 1000, 1000, 2500, 1.0e9, false},
    {"slivers", 100, 2000, 15, 300, -3.0e5, false},
    {"each triangle twice (ties)", 60, 1000, 1000, 0, 12345, true},
    {"a few units", 60, 3, 3, 4, 7, false},
    // Long cells: the lowest nodes' patches are a few triangles of nearly 2^16 units.
    {"cells near 65535 units", 24, 60000, 52000, 9000, 4.0e6, false},
};

Point3 Corner(const Handle& t, int k) {
    const MStlVertex& c = t->GetVertex(k);
    return {double(c.x), double(c.y), double(c.z)};
}

// Points near the sheet: on a triangle's corner, edge or inside, moved along the sheet's normal
// by up to `reach`; some exactly above a corner, where several triangles are equally near.
std::vector<Point3> PointsNear(const Sheet& sheet, double reach, int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-reach, reach);
    std::uniform_int_distribution<std::size_t> pick(0, sheet.tree.objects.size() - 1);
    std::vector<Point3> points;
    for (int q = 0; q < n; ++q) {
        const Handle& t = sheet.tree.objects[pick(rng)];
        double s = unit(rng), r = unit(rng);
        if (s + r > 1.0) s = 1.0 - s, r = 1.0 - r;
        if (q % 4 == 0) s = r = 0.0;
        const Point3 a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
        const double h = q % 8 == 4 ? std::round(offset(rng)) : offset(rng);
        Point3 p;
        for (int k = 0; k < 3; ++k) p[k] = a[k] + s * (b[k] - a[k]) + r * (c[k] - a[k]) + h * sheet.normal[k];
        if (q % 4 == 0)
            for (int k = 0; k < 3; ++k) p[k] = std::round(p[k]);
        points.push_back(p);
    }
    return points;
}

// Walks the tree and its slab records together, checking every slab against every triangle of
// its node from points near its triangles' corners and inside its box. Returns whether some
// slab bounded a point strictly more than its node's box did.
bool CheckSlabs(const MeshQueries::detail::TriangleHandleArray& objects, const Node* block, std::uint64_t begin, std::uint64_t end,
                const SlabIndex& index, const SlabIndex::Block& record, std::mt19937_64& rng) {
    bool tighter = false;
    const MeshQueries::detail::ChildBlockRanges ranges = MeshQueries::detail::DecodeChildBlock(block, begin, end);
    for (unsigned j = 0; j < ranges.count; ++j) {
        const std::uint64_t b = ranges.begin[j], e = ranges.end[j];
        const SlabIndex::Slab& slab = record.slab[j];
        // Off the corners of the triangles that reach the slab's planes (along its normal, by
        // distances around the unit the bound leaves out), and anywhere in the box.
        std::vector<Point3> points;
        const Point3 n{slab.normal[0], slab.normal[1], slab.normal[2]};
        std::uniform_int_distribution<std::uint64_t> pick(b, e - 1);
        // Fewer points for the largest nodes, whose every triangle each point is measured against.
        const int corners = e - b > 4096 ? 1 : 6;
        for (int s = 0; s < corners; ++s) {
            const Point3 c = Corner(objects[pick(rng)], s % 3);
            for (double h : {0.5, 1.0, 1.25, 2.0, 3.0, 17.0, 400.0}) {
                const double sign = s % 2 == 0 ? 1.0 : -1.0;
                points.push_back({c[0] + sign * h * n[0], c[1] + sign * h * n[1], c[2] + sign * h * n[2]});
            }
        }
        const TriangleBox& box = block[j].box;
        for (int s = 0; s < (e - b > 4096 ? 2 : 8); ++s) {
            Point3 p;
            for (int a = 0; a < 3; ++a)
                p[a] = std::uniform_real_distribution<double>(box.min[a] - 50.0, box.max[a] + 50.0)(rng);
            points.push_back(p);
        }
        for (const Point3& p : points) {
            const double bound = SlabIndex::LowerBound(p, slab);
            double nearest = kInf;
            for (std::uint64_t i = b; i < e; ++i) nearest = std::min(nearest, ozbl_test::SquaredDistanceTo(p, objects[i]));
            if (!(bound < nearest) && !(bound == 0.0 && nearest == 0.0)) {
                ADD_FAILURE() << "slab bound " << bound << " not below " << nearest << " for objects [" << b << ", " << e
                              << ")";
                return tighter;
            }
            if (bound > MeshQueries::detail::SquaredDistanceToBox(p, box)) tighter = true;
        }
        if (const SlabIndex::Block* below = index.ChildOf(record, j)) {
            if (block[j].children == nullptr) {
                ADD_FAILURE() << "a record below a leaf";
                return tighter;
            }
            tighter |= CheckSlabs(objects, block[j].children, b, e, index, *below, rng);
        }
    }
    return tighter;
}

TEST(SlabIndex, EverySlabIsBelowEveryTriangleOfItsNode) {
    for (const SheetCase& c : kSheets) {
        SCOPED_TRACE(c.name);
        const Sheet sheet(c.cells, c.sx, c.sy, c.wave, c.offset, c.duplicated);
        const SlabIndex& index = sheet.tree.slabIndex;
        ASSERT_NE(index.Root(), nullptr);
        std::mt19937_64 rng(7);
        EXPECT_TRUE(CheckSlabs(sheet.tree.objects, sheet.tree.root.children, 0, sheet.tree.objects.size(), index,
                               *index.Root(), rng))
            << "no slab bounded more than its box";
    }
}

// A whole-tree search over the tree's records (where the slabs are read) with one of the distance
// forms (each has a walk of its own with slabs).
Outcome Search(const TriangleObjectTree& tree, const Point3& p, double squaredBound, DistanceForm form) {
    const ClosestTriangleQuery query{{}, {p[0], p[1], p[2]}};
    ClosestTriangleSearch search{tree.objects, &query, squaredBound, nullptr};
    MeshQueries::detail::SearchTreeRecords(search, tree, form);
    return {search.best, search.bestSquaredDistance};
}

TEST(SlabIndex, BoundedSearchesGiveTheSameTriangleWithAndWithoutSlabs) {
    const DistanceForm forms[] = {DistanceForm::Fastest, DistanceForm::WideTriangles, DistanceForm::Portable};
    for (const SheetCase& c : kSheets) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.cells, c.sx, c.sy, c.wave, c.offset, c.duplicated);
        const double cell = std::max(c.sx, c.sy);
        const std::vector<Point3> points = PointsNear(sheet, 3.0 * cell + 2.0, 1500, 11);
        const double bounds[] = {0.5 * cell, cell, 2.0 * cell + 1.0, 6.0 * cell};
        std::vector<Outcome> with[3];
        for (int f = 0; f < 3; ++f)
            for (const Point3& p : points)
                for (double bound : bounds) with[f].push_back(Search(sheet.tree, p, bound * bound, forms[f]));
        ASSERT_FALSE(sheet.tree.slabIndex.Empty());
        sheet.tree.slabIndex.Clear();
        std::size_t k = 0, found = 0;
        for (const Point3& p : points)
            for (double bound : bounds) {
                const Outcome r = Search(sheet.tree, p, bound * bound, DistanceForm::Portable);
                for (int f = 0; f < 3; ++f) {
                    SCOPED_TRACE(testing::Message() << "form " << f << ", point " << p[0] << " " << p[1] << " " << p[2]
                                                    << ", bound " << bound);
                    ASSERT_EQ(r.best, with[f][k].best);
                    ASSERT_EQ(std::memcmp(&r.squared, &with[f][k].squared, sizeof(double)), 0);
                }
                found += r.best != nullptr;
                ++k;
            }
        // Both outcomes occur: points with a triangle within the bound and points without.
        EXPECT_GT(found, 0u);
        EXPECT_LT(found, k);
    }
}

TEST(SlabIndex, FollowsTheTree) {
    Sheet large(30, 1000, 1000, 500, 0, false);
    EXPECT_FALSE(large.tree.slabIndex.Empty());
    EXPECT_GE(large.tree.slabIndex.Bytes(), large.tree.slabIndex.BlockCount() * sizeof(SlabIndex::Block));
    // Rebuilt over fewer objects than make a record: nothing is left of the earlier index.
    large.tree.objects.resize(SlabIndex::kMinObjects - 1);
    std::vector<TriangleBox> boxes;
    for (const Handle& t : large.tree.objects) boxes.push_back(MeshQueries::GetTriangleBox(t));
    large.tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes));
    EXPECT_TRUE(large.tree.slabIndex.Empty());
    EXPECT_EQ(large.tree.slabIndex.Bytes(), 0u);
    EXPECT_EQ(large.tree.slabIndex.Root(), nullptr);
}

}  // namespace
