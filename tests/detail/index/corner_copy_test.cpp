// The corner copy of large trees: what it keeps of each triangle and what it marks, the distances
// measured from it against the formula on the records to the last bit, and whole searches on trees
// built with it and without it.

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/geometry/TriangleRegionCases.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::CornerCopy;
using MeshQueries::detail::kWideTriangleLanes;
using MeshQueries::detail::SquaredDistanceToCopiedTriangle;

using Corners = std::array<MStlVertex, 3>;

// One leaf's triangles as records, and their corner copy over exactly the values it needs (so
// that the sanitizers see any read past them).
struct CopiedLeaf {
    std::vector<Corners> corners;
    std::vector<MStlTriangle> records;
    std::vector<Handle> handles;
    std::int32_t boxMin[3];
    std::vector<CornerCopy::Value> values;

    CopiedLeaf(std::vector<Corners> triangles, const std::array<std::int32_t, 3>& min) : corners(std::move(triangles)) {
        records.reserve(corners.size());
        for (const Corners& c : corners) records.emplace_back(&c[0], &c[1], &c[2]);
        for (const MStlTriangle& r : records) handles.emplace_back(&r);
        for (int a = 0; a < 3; ++a) boxMin[a] = min[a];
        values.assign(corners.size() * CornerCopy::kValues + CornerCopy::kPadding, 0xBEEF);
        CornerCopy::WriteLeaf(values.data(), 0, corners.size(), boxMin, handles.data());
        EXPECT_EQ(values, ExpectedValues());
    }

    // The values as the layout describes them: value c (corner c / 3, axis c % 3) of object j at
    // c * m + j, the coordinate's offset from the box minimum where all nine offsets of the
    // object are 1 to 65535, else nine zeros; the padding untouched.
    std::vector<CornerCopy::Value> ExpectedValues() const {
        const std::uint64_t m = Size();
        std::vector<CornerCopy::Value> expected(m * CornerCopy::kValues + CornerCopy::kPadding, 0xBEEF);
        for (std::uint64_t j = 0; j < m; ++j) {
            std::int64_t offsets[CornerCopy::kValues];
            bool fits = true;
            for (unsigned c = 0; c < CornerCopy::kValues; ++c) {
                const MStlVertex& v = corners[j][c / 3];
                const std::int32_t xyz[3] = {v.x, v.y, v.z};
                offsets[c] = std::int64_t{xyz[c % 3]} - boxMin[c % 3];
                fits = fits && offsets[c] >= 1 && offsets[c] <= 65535;
            }
            for (unsigned c = 0; c < CornerCopy::kValues; ++c)
                expected[c * m + j] = fits ? static_cast<CornerCopy::Value>(offsets[c]) : CornerCopy::kNotCopied;
        }
        return expected;
    }

    // The minimum of the triangles' boxes widened by one unit, as the tree's boxes are.
    static std::array<std::int32_t, 3> WidenedMin(const std::vector<Corners>& triangles) {
        std::array<std::int32_t, 3> min{INT_MAX, INT_MAX, INT_MAX};
        for (const Corners& c : triangles)
            for (const MStlVertex& v : c) {
                const std::int32_t xyz[3] = {v.x, v.y, v.z};
                for (int a = 0; a < 3; ++a) min[a] = std::min(min[a], xyz[a] == INT_MIN ? INT_MIN : xyz[a] - 1);
            }
        return min;
    }

    std::uint64_t Size() const { return corners.size(); }

    // Every distance from P measured from the copy, one by one and four at a time, against the
    // formula on the records.
    void ExpectSameDistances(const Point3& P, const char* what) const {
        const std::uint64_t m = Size();
        for (std::uint64_t j = 0; j < m; ++j) {
            const double formula = SquaredDistanceToTriangle(P, records[j]);
            if (CornerCopy::IsCopied(values.data(), j)) {
                const double copied = SquaredDistanceToCopiedTriangle(P, values.data(), m, j, boxMin);
                ASSERT_TRUE(SameBits(copied, formula) || (std::isnan(copied) && std::isnan(formula)))
                    << what << " object " << j << ": " << copied << " vs " << formula;
            }
        }
        if (!MeshQueries::detail::WideTriangleDistancesAvailable()) return;
        for (std::uint64_t j = 0; j < m; j += kWideTriangleLanes) {
            const unsigned count = unsigned(std::min<std::uint64_t>(kWideTriangleLanes, m - j));
            double d[kWideTriangleLanes];
            MeshQueries::detail::SquaredDistancesToCopiedTrianglesWide(P, values.data(), m, j, boxMin,
                                                                       handles.data(), count, d);
            for (unsigned k = 0; k < count; ++k) {
                const double formula = SquaredDistanceToTriangle(P, records[j + k]);
                ASSERT_TRUE(SameBits(d[k], formula) || (std::isnan(d[k]) && std::isnan(formula)))
                    << what << " object " << j + k << " (wide): " << d[k] << " vs " << formula;
            }
        }
    }
};

// What the copy keeps: every coordinate of a triangle whose corners lie 1 to 65535 units above the
// leaf box's minimum on every axis, exactly; a triangle with any offset outside that range is
// marked and measured through its records. The case triangle sits at every position of leaves of
// 1 to 6 triangles beside small ones that fit, and every distance matches the records' formula.
TEST(CornerCopy, KeepsEveryCoordinateOrMarksTheTriangle) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> min;
        Corners triangle;
        bool copied;
    };
    const Case cases[] = {
        {"small, inside", {-10, -10, -10}, {{{0, 0, 0}, {5, 1, 0}, {0, 7, 2}}}, true},
        {"offset 1 on every axis", {0, 0, 0}, {{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}}, true},
        {"offset 65535", {0, 0, 0}, {{{65535, 1, 1}, {1, 65535, 1}, {1, 1, 65535}}}, true},
        {"offset 65536 on x of corner 1", {0, 0, 0}, {{{1, 1, 1}, {65536, 1, 1}, {1, 2, 1}}}, false},
        {"offset 65536 on z of corner 2 only", {0, 0, 0}, {{{1, 1, 1}, {2, 1, 1}, {1, 2, 65536}}}, false},
        {"offset 0: a box not widened below", {5, 5, 5}, {{{5, 6, 6}, {7, 6, 6}, {6, 7, 6}}}, false},
        {"offset 0 on y of corner 1", {5, 5, 5}, {{{6, 6, 6}, {7, 5, 6}, {6, 7, 6}}}, false},
        {"at the top of the integer range", {INT_MAX - 65535, INT_MAX - 65535, INT_MAX - 65535},
         {{{INT_MAX, INT_MAX, INT_MAX}, {INT_MAX - 1, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX - 65534, INT_MAX}}},
         true},
        {"one beyond the top's reach", {INT_MAX - 65536, 0, 0}, {{{INT_MAX, 1, 1}, {INT_MAX - 1, 2, 1}, {INT_MAX, 1, 2}}},
         false},
        {"at the bottom of the integer range", {INT_MIN, INT_MIN, INT_MIN},
         {{{INT_MIN + 1, INT_MIN + 1, INT_MIN + 1}, {INT_MIN + 65535, INT_MIN + 1, INT_MIN + 1},
           {INT_MIN + 1, INT_MIN + 2, INT_MIN + 1}}},
         true},
        {"a corner at the bottom itself", {INT_MIN, INT_MIN, INT_MIN},
         {{{INT_MIN, INT_MIN + 1, INT_MIN + 1}, {INT_MIN + 3, INT_MIN + 1, INT_MIN + 1},
           {INT_MIN + 1, INT_MIN + 2, INT_MIN + 1}}},
         false},
        {"spanning the whole range", {INT_MIN, INT_MIN, INT_MIN},
         {{{INT_MIN + 1, INT_MIN + 1, 0}, {INT_MAX, INT_MIN + 1, 0}, {INT_MIN + 1, INT_MAX, 0}}}, false},
        {"collinear", {0, 0, 0}, {{{1, 1, 1}, {3, 3, 3}, {5, 5, 5}}}, true},
        {"all corners equal", {0, 0, 0}, {{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t m = 1; m <= 6; ++m) {
            for (std::size_t at = 0; at < m; ++at) {
                // Neighbours that fit: small triangles just above the case's minimum.
                std::vector<Corners> triangles;
                for (std::size_t j = 0; j < m; ++j) {
                    const std::int32_t o = std::int32_t(j) + 1;
                    triangles.push_back(j == at ? c.triangle
                                                : Corners{{{c.min[0] + o, c.min[1] + 1, c.min[2] + 2},
                                                           {c.min[0] + 3 * o, c.min[1] + 2, c.min[2] + 1},
                                                           {c.min[0] + 1, c.min[1] + 4 * o, c.min[2] + o}}});
                }
                const CopiedLeaf leaf(triangles, c.min);
                for (std::size_t j = 0; j < m; ++j) {
                    const bool copied = CornerCopy::IsCopied(leaf.values.data(), j);
                    ASSERT_EQ(copied, j != at || c.copied) << "leaf of " << m << ", object " << j;
                    if (!copied) continue;
                    for (int k = 0; k < 3; ++k) {
                        const std::int32_t xyz[3] = {triangles[j][k].x, triangles[j][k].y, triangles[j][k].z};
                        for (int a = 0; a < 3; ++a)
                            ASSERT_EQ(CornerCopy::Coordinate(leaf.values.data(), m, j, k, a, leaf.boxMin), xyz[a])
                                << "leaf of " << m << ", object " << j << ", corner " << k << ", axis " << a;
                    }
                }
                // From a point near the triangle and from one far off.
                const MStlVertex& v = c.triangle[0];
                leaf.ExpectSameDistances({double(v.x) + 0.25, double(v.y) - 1.5, double(v.z) + 3.0}, c.name);
                leaf.ExpectSameDistances({-1e7, 2e6, 3.5e5}, c.name);
            }
        }
    }
}

// Every branch of the region method, and the collinear fallback, measured from the copy in every
// lane and one by one, is the formula on the records to the last bit (the same corner values in
// the same vertex order, the same operations in the same order).
TEST(CornerCopy, EveryRegionFromTheCopyIsTheFormula) {
    const auto& cases = TriangleRegions::kRegionCases;
    const int n = int(std::size(cases));
    const auto toCorners = [](const TriangleRegions::RegionCase& c) {
        const auto v = [](const Point3& p) { return MStlVertex{int(p[0]), int(p[1]), int(p[2])}; };
        return Corners{{v(c.v0), v(c.v1), v(c.v2)}};
    };
    for (int first = 0; first < n; ++first) {
        for (std::size_t m = 1; m <= 2 * kWideTriangleLanes + 1; ++m) {
            std::vector<Corners> triangles;
            for (std::size_t j = 0; j < m; ++j) triangles.push_back(toCorners(cases[(first + 5 * j) % n]));
            const CopiedLeaf leaf(triangles, CopiedLeaf::WidenedMin(triangles));
            for (std::size_t j = 0; j < m; ++j) ASSERT_TRUE(CornerCopy::IsCopied(leaf.values.data(), j));
            leaf.ExpectSameDistances(cases[first].p, cases[first].region);
        }
        const CopiedLeaf one({toCorners(cases[first])}, CopiedLeaf::WidenedMin({toCorners(cases[first])}));
        ASSERT_TRUE(SameBits(SquaredDistanceToCopiedTriangle(cases[first].p, one.values.data(), 1, 0, one.boxMin),
                             cases[first].expected))
            << cases[first].region;
    }
}

// A random soup: mostly small triangles, some that span more than 65535 units (not copied), some
// at the ends of the integer range, and duplicates (equally near triangles).
struct Soup {
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;
    std::vector<Handle> handles;

    Soup(std::size_t n, std::uint64_t seed) {
        vertices.reserve(3 * n);
        triangles.reserve(n);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> coord(-60000, 60000), edge(-3000, 3000), kind(0, 99);
        for (std::size_t k = 0; k < n; ++k) {
            const int what = kind(rng);
            MStlVertex a{coord(rng), coord(rng), coord(rng)}, b, c;
            if (what < 4) {  // long: more than 65535 along x or y
                b = {a.x + 70000 + edge(rng), a.y + edge(rng), a.z};
                c = {a.x + edge(rng), a.y - 90000, a.z + edge(rng)};
            } else if (what < 6) {  // at the top of the range
                a = {INT_MAX - 10 - (edge(rng) & 1023), INT_MAX - 100, coord(rng)};
                b = {INT_MAX, INT_MAX - 5, a.z + 7};
                c = {a.x, INT_MAX, a.z - 3};
            } else if (what < 8) {  // at the bottom of the range
                a = {INT_MIN, INT_MIN + 3, coord(rng)};
                b = {INT_MIN + 50, INT_MIN, a.z};
                c = {INT_MIN + 2, INT_MIN + 60, a.z + 40};
            } else if (what < 10 && k > 0) {  // a duplicate
                const MStlTriangle& t = triangles.back();
                a = t.GetVertex(0), b = t.GetVertex(1), c = t.GetVertex(2);
            } else {
                b = {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)};
                c = {a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)};
            }
            vertices.push_back(a), vertices.push_back(b), vertices.push_back(c);
            const MStlVertex* v = vertices.data() + vertices.size() - 3;
            triangles.emplace_back(v, v + 1, v + 2);
            handles.emplace_back(&triangles.back());
        }
    }
};

void Build(TriangleObjectTree& tree, const Soup& soup, std::uint64_t maxLeafSize) {
    tree.objects.assign(soup.handles.begin(), soup.handles.end());
    std::vector<TriangleBox> boxes;
    for (const Handle& h : soup.handles) boxes.push_back(MeshQueries::GetTriangleBox(h));
    tree._Construct(TriangleObjectTree::TreeParams{maxLeafSize}, MeshQueries::detail::CopyToBoxArray(boxes));
}

// Checks that the copy holds every object of the tree's leaves as the records do, or marks it;
// returns how many it holds.
std::size_t ExpectCopyMatchesRecords(const TriangleObjectTree& tree) {
    std::size_t copied = 0;
    const CornerCopy::Value* const values = tree.cornerCopy.Values();
    EXPECT_NE(values, nullptr);
    if (values == nullptr) return 0;
    MeshQueries::detail::WalkObjectTree(tree, [&](std::uint64_t, std::uint64_t b, std::uint64_t e,
                                                  const TriangleBox& box, unsigned children) {
        if (children != 0) return;
        const CornerCopy::Value* const leaf = CornerCopy::LeafValues(values, b);
        for (std::uint64_t j = 0; j < e - b; ++j) {
            if (!CornerCopy::IsCopied(leaf, j)) continue;
            ++copied;
            const MStlTriangle& t = *tree.objects[b + j].triangle;
            for (int k = 0; k < 3; ++k) {
                const MStlVertex& v = t.GetVertex(k);
                const std::int32_t xyz[3] = {v.x, v.y, v.z};
                for (int a = 0; a < 3; ++a)
                    ASSERT_EQ(CornerCopy::Coordinate(leaf, e - b, j, k, a, box.min), xyz[a]) << "object " << b + j;
            }
        }
    });
    return copied;
}

// Trees built with the copy (on one thread and on several, serially below the parallel size and in
// parallel above it) hold the same tree as without it, and every whole search, in each distance
// form, finds the same triangle at the same squared distance to the last bit: with the slab index
// beside the copy (as middle trees have it) and without it (as large trees have the copy alone).
TEST(CornerCopy, SearchesFindTheSameWithTheCopyAndWithout) {
    struct Case {
        std::size_t triangles;
        std::uint64_t maxLeafSize;
        int threads;
        bool slabsBesideCopy;
    };
    const Case cases[] = {{600, 4, 1, true},   {3000, 4, 4, true},  {5000, 1, 3, true}, {4000, 9, 8, true},
                          {3000, 4, 4, false}, {4000, 9, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.triangles << " triangles, leaves of " << c.maxLeafSize << ", "
                                        << c.threads << " threads, slabs " << c.slabsBesideCopy);
        const Soup soup(c.triangles, c.triangles * 7 + 1);
        TriangleObjectTree withCopy, without;
        withCopy.cornerCopy.SetMinObjects(0);
        tbb::task_arena arena(c.threads);
        arena.execute([&] {
            Build(withCopy, soup, c.maxLeafSize);
            Build(without, soup, c.maxLeafSize);
        });
        ASSERT_TRUE(without.cornerCopy.Empty());
        ASSERT_EQ(without.cornerCopy.Bytes(), 0u);
        ASSERT_FALSE(withCopy.cornerCopy.Empty());
        ASSERT_FALSE(withCopy.slabIndex.Empty()) << "a middle tree keeps its slabs beside the copy";
        ASSERT_FALSE(without.slabIndex.Empty());
        if (!c.slabsBesideCopy) withCopy.slabIndex.Clear();
        ASSERT_EQ(withCopy.objects, without.objects) << "the copy must leave the object order alone";
        const std::size_t copied = ExpectCopyMatchesRecords(withCopy);
        ASSERT_GT(copied, c.triangles / 2) << "most triangles must fit";
        ASSERT_LT(copied, c.triangles) << "some triangles must not fit";

        std::mt19937_64 rng(c.triangles);
        std::uniform_real_distribution<double> coord(-80000.0, 80000.0);
        std::vector<std::array<double, 3>> points;
        for (int k = 0; k < 150; ++k) points.push_back({coord(rng), coord(rng), coord(rng)});
        // On triangles (ties between duplicates), and near the ends of the integer range.
        for (std::size_t k = 0; k < soup.triangles.size(); k += soup.triangles.size() / 40) {
            const MStlVertex& v = soup.triangles[k].GetVertex(0);
            points.push_back({double(v.x), double(v.y), double(v.z)});
            points.push_back({double(v.x) + 0.5, double(v.y) - 20.25, double(v.z) + 3.0});
        }
        points.push_back({double(INT_MAX), double(INT_MAX), 0.0});
        points.push_back({double(INT_MIN), double(INT_MIN), 0.0});
        for (const auto& p : points) {
            for (const double bound : {kInf, 1e6, 1e9}) {
                for (const DistanceForm form : {DistanceForm::Fastest, DistanceForm::WideTriangles, DistanceForm::Portable}) {
                    const ClosestTriangleQuery query{{}, {p[0], p[1], p[2]}};
                    // Over the records and through the wide view: each reads the copy.
                    for (const bool records : {true, false}) {
                        ClosestTriangleSearch a{withCopy.objects, &query, bound, nullptr};
                        ClosestTriangleSearch b{without.objects, &query, bound, nullptr};
                        if (records) {
                            MeshQueries::detail::SearchTreeRecords(a, withCopy, form);
                            MeshQueries::detail::SearchTreeRecords(b, without, form);
                        } else {
                            MeshQueries::detail::SearchWholeTree(a, withCopy, form);
                            MeshQueries::detail::SearchWholeTree(b, without, form);
                        }
                        ASSERT_NE(a.corners, nullptr);
                        ASSERT_TRUE(SameBits(a.bestSquaredDistance, b.bestSquaredDistance))
                            << p[0] << "," << p[1] << "," << p[2] << " bound " << bound << ": " << a.bestSquaredDistance
                            << " vs " << b.bestSquaredDistance;
                        ASSERT_EQ(a.best == nullptr, b.best == nullptr);
                        if (a.best != nullptr) {
                            ASSERT_EQ(a.best - withCopy.objects.data(), b.best - without.objects.data());
                        }
                    }
                }
            }
        }
    }
}

// The copy follows its tree: rebuilt with it, kept in its memory when the size allows, freed when
// the tree becomes too small for it, and sized in the tree's bytes.
TEST(CornerCopy, FollowsTheTreeAcrossRebuilds) {
    const Soup large(3000, 11), smaller(2000, 12), small(100, 13);
    TriangleObjectTree tree;
    tree.cornerCopy.SetMinObjects(1000);
    Build(tree, large, 4);
    ASSERT_FALSE(tree.cornerCopy.Empty());
    const std::size_t bytes = tree.cornerCopy.Bytes();
    EXPECT_GE(bytes, 3000u * CornerCopy::kValues * sizeof(CornerCopy::Value));
    const CornerCopy::Value* const memory = tree.cornerCopy.Values();
    ExpectCopyMatchesRecords(tree);

    Build(tree, smaller, 4);
    EXPECT_EQ(tree.cornerCopy.Values(), memory) << "a slightly smaller tree reuses the memory";
    EXPECT_EQ(tree.cornerCopy.Objects(), 2000u);
    ExpectCopyMatchesRecords(tree);

    Build(tree, small, 4);
    EXPECT_TRUE(tree.cornerCopy.Empty());
    EXPECT_EQ(tree.cornerCopy.Values(), nullptr);
    EXPECT_EQ(tree.cornerCopy.Bytes(), 0u);

    Build(tree, large, 4);
    ASSERT_FALSE(tree.cornerCopy.Empty());
    ExpectCopyMatchesRecords(tree);
}

}  // namespace
