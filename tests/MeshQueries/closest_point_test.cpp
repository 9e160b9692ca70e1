// Closest points on a mesh: the single query against GetDistanceToStl and the mesh's own triangle
// order, its barycentric coordinates and normal on every feature, the cached triangle numbering
// through edits, and the batch form against the single query on 1, 2 and all threads, stored or
// handed over in groups.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/MeshPropertyLookup.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/geometry/TriangleClosestPoint.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "TestMeshes.h"
#include "Utils/PointUtils.h"
#include "tests/support/DoubleBits.h"
#include "tests/support/ExactTriangleNormal.h"

namespace {

using MeshQueries::ClosestPoint;
using MeshQueries::FindClosestPoint;
using MeshQueries::FindClosestPoints;
using MeshQueries::TriangleFeature;
using MeshQueries::detail::Point3;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Corners;

using ozbl_test::Bits;
using ozbl_test::kInf;

// The mesh's triangles in mesh order, walked surface by surface through the mesh's own lists.
std::vector<const MStlTriangle*> MeshOrder(MStlBase& mesh) {
    std::vector<const MStlTriangle*> order;
    for (std::size_t s = 0; s < mesh.GetProperties().GetNumSurfaces(); ++s) {
        for (auto* e = mesh.GetSurface(s)->GetFirstTriangle(); e != nullptr; e = e->GetNext()) order.push_back(&e->GetData());
    }
    return order;
}

std::array<double, 3> IntegerPoint(const std::array<float, 3>& p, std::int32_t ie) {
    const float s = float(ie);
    return {double(p[0] * s), double(p[1] * s), double(p[2] * s)};
}

// Every field the same, to the last bit.
void ExpectSame(const std::optional<ClosestPoint>& a, const std::optional<ClosestPoint>& b, const std::string& what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a) return;
    EXPECT_EQ(Bits(a->distance), Bits(b->distance)) << what;
    EXPECT_EQ(a->triangle, b->triangle) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->point[k]), Bits(b->point[k])) << what;
    EXPECT_EQ(a->feature, b->feature) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->barycentric[k]), Bits(b->barycentric[k])) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->normal[k]), Bits(b->normal[k])) << what;
}

// The triangle's normal against the exact cross product of its corners: each component of its
// sign, within 2^-50 of the exact direction, and exactly zero for collinear corners.
void ExpectExactNormal(const std::array<double, 3>& normal, const MStlTriangle& t, const std::string& what) {
    ozbl_test::IntegerCorners corners;
    for (int k = 0; k < 3; ++k) corners[k] = {t.GetVertex(k).x, t.GetVertex(k).y, t.GetVertex(k).z};
    const auto cross = ozbl_test::ExactCross(corners);
    const auto exact = ozbl_test::ExactUnitNormal(corners);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ((normal[a] > 0) - (normal[a] < 0), ozbl_test::Sign(cross[a])) << what << " normal " << a;
        EXPECT_LE(std::abs(static_cast<long double>(normal[a]) - exact[a]), std::ldexp(std::abs(exact[a]), -50))
            << what << " normal " << a;
    }
}

// Restores the process's integer unit when a test changes it.
struct UnitScope {
    explicit UnitScope(std::int32_t ie) : saved(MUnit::GetIE()) { MUnit::SetIE(ie); }
    ~UnitScope() { MUnit::SetIE(saved); }
    std::int32_t saved;
};

// Random small triangles spread over several surfaces, empty ones among them.
std::unique_ptr<MStlBase> RandomMesh(std::size_t triangles, std::int32_t extent, std::uint32_t seed) {
    const std::vector<Corners> all = ozbl_test::RandomTriangles(triangles, extent, seed);
    std::vector<std::vector<Corners>> surfaces(4);
    surfaces[0].assign(all.begin(), all.begin() + all.size() / 3);
    surfaces[2].assign(all.begin() + all.size() / 3, all.end());
    return ozbl_test::MakeMesh(surfaces);
}

std::vector<std::array<float, 3>> RandomPoints(std::size_t n, float lo, float hi, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(lo, hi);
    std::vector<std::array<float, 3>> points(n);
    for (auto& p : points) p = {coordinate(random), coordinate(random), coordinate(random)};
    return points;
}

// The answers of the form that hands them over in groups, in `arena`, gathered by index; fails
// the test unless every index comes exactly once and no group is longer than promised.
std::vector<std::optional<ClosestPoint>> ReceivedAnswers(const StlConstHandle& mesh,
                                                         const std::vector<std::array<float, 3>>& points, double bound,
                                                         tbb::task_arena& arena) {
    std::vector<std::optional<ClosestPoint>> answers(points.size());
    std::vector<std::atomic<int>> times(points.size());
    std::atomic<bool> groupsFit{true};
    arena.execute([&] {
        FindClosestPoints(mesh, points, bound,
                          [&](std::span<const std::size_t> indices, std::span<const std::optional<ClosestPoint>> group) {
                              if (indices.size() != group.size() || indices.empty() ||
                                  indices.size() > MeshQueries::kClosestPointGroup)
                                  groupsFit = false;
                              for (std::size_t k = 0; k < std::min(indices.size(), group.size()); ++k) {
                                  if (times[indices[k]]++ == 0) answers[indices[k]] = group[k];
                              }
                          });
    });
    EXPECT_TRUE(groupsFit);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(times[i].load(), 1) << "point " << i;
    return answers;
}

// The answer against GetDistanceToStl (to the last bit) and against the triangle it names in the
// mesh's own order: measured by the same formula it gives the distance, the point and the feature.
TEST(ClosestPoint, SingleQueryAgreesWithDistanceAndNamesTheTriangleInMeshOrder) {
    struct Case {
        std::int32_t ie;
        double bound;
    };
    const Case cases[] = {{1000, kInf}, {1000, 0.05}, {1000, -0.05}, {1, 30.0}, {7, kInf}};
    for (const Case& c : cases) {
        const UnitScope unit(c.ie);
        Vantor::MeshObject object(L"mesh", RandomMesh(600, 2000, 3));
        MStlBase& mesh = *object.GetMesh();
        const std::vector<const MStlTriangle*> order = MeshOrder(mesh);
        const float extent = 2000.0f / float(c.ie);
        for (const auto& position : RandomPoints(300, -0.2f * extent, 1.2f * extent, 5)) {
            const std::string what = "ie " + std::to_string(c.ie) + " bound " + std::to_string(c.bound) + " at " +
                                     std::to_string(position[0]) + "," + std::to_string(position[1]) + "," +
                                     std::to_string(position[2]);
            const UIZorbelPointBase point(L"p", position);
            const std::optional<double> distance = Vantor::Utils::GetDistanceToStl(point, object, c.bound);
            const std::optional<ClosestPoint> hit = FindClosestPoint(StlConstHandle(&mesh), position, c.bound);
            ASSERT_EQ(hit.has_value(), distance.has_value()) << what;
            if (!hit) continue;
            EXPECT_EQ(Bits(hit->distance), Bits(*distance)) << what;
            ASSERT_LT(hit->triangle, order.size()) << what;
            const MStlTriangle& t = *order[hit->triangle];
            const auto p = IntegerPoint(position, c.ie);
            const auto expected = MeshQueries::detail::ClosestPointOnTriangle({p[0], p[1], p[2]}, t);
            EXPECT_EQ(Bits(std::sqrt(expected.squaredDistance) / double(c.ie)), Bits(hit->distance)) << what;
            EXPECT_EQ(hit->feature, expected.feature) << what;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(hit->barycentric[k]), Bits(expected.barycentric[k])) << what;
            ExpectExactNormal(hit->normal, t, what);
            // The coordinates give the point from the corners in the host's unit, to within 2^-48
            // of the largest corner coordinate (long double sums: their rounding is far below).
            double largest = 0;
            for (int k = 0; k < 3; ++k) {
                const MStlVertex& v = t.GetVertex(k);
                largest = std::max({largest, std::abs(double(v.x)), std::abs(double(v.y)), std::abs(double(v.z))});
            }
            for (int a = 0; a < 3; ++a) {
                long double rebuilt = 0;
                for (int k = 0; k < 3; ++k) {
                    const MStlVertex& v = t.GetVertex(k);
                    const std::int32_t coordinate = a == 0 ? v.x : a == 1 ? v.y : v.z;
                    rebuilt += static_cast<long double>(hit->barycentric[k]) * (double(coordinate) / double(c.ie));
                }
                EXPECT_LE(std::abs(rebuilt - hit->point[a]), std::ldexp(static_cast<long double>(largest) / c.ie, -48))
                    << what << " axis " << a;
            }
            double own = 0;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(Bits(hit->point[k]), Bits(expected.point[k] / double(c.ie))) << what;
                const double query = p[k] / double(c.ie);
                own += (hit->point[k] - query) * (hit->point[k] - query);
            }
            // The query is the position as the conversion rounds it; the point's own distance to it is
            // the distance.
            EXPECT_NEAR(std::sqrt(own), hit->distance, 1e-12 * std::max(hit->distance, 1.0)) << what;
            // And the point lies on the triangle (up to the rounding of coordinates of its size).
            const Point3 onMesh{hit->point[0] * c.ie, hit->point[1] * c.ie, hit->point[2] * c.ie};
            EXPECT_LE(MeshQueries::detail::SquaredDistanceToTriangle(onMesh, t),
                      1e-12 * 2000.0 * 2000.0)
                << what;
        }
    }
}

// Equally near triangles: the same triangle three times, in two surfaces, and the answer is the one
// the tree search meets first, named by its place in the mesh.
TEST(ClosestPoint, TiesGoToTheTriangleTheSearchMeetsFirst) {
    const Corners same{0, 0, 0, 1000, 0, 0, 0, 1000, 0};
    const Corners far{5000, 5000, 5000, 6000, 5000, 5000, 5000, 6000, 5000};
    auto mesh = ozbl_test::MakeMesh({{far, same}, {}, {far, same, same}});
    const std::vector<const MStlTriangle*> order = MeshOrder(*mesh);
    const StlConstHandle handle(mesh.get());
    const std::array<float, 3> positions[] = {{0.2f, 0.2f, 1.0f}, {-1.0f, -1.0f, 0.0f}, {0.5f, 0.5f, -2.0f}};
    for (const auto& position : positions) {
        const auto hit = FindClosestPoint(handle, position, kInf);
        ASSERT_TRUE(hit);
        const MeshQueries::M3DTriangleTree& tree = *MeshQueries::GetTriangleTree(handle);
        const auto p = IntegerPoint(position, MUnit::GetIE());
        const auto found = MeshQueries::detail::FindClosestTriangle(tree, Point3{p[0], p[1], p[2]}, kInf);
        ASSERT_NE(found.best, nullptr);
        EXPECT_EQ(order[hit->triangle], found.best->triangle);
        EXPECT_NE(order[hit->triangle], order[0]);
    }
}

// The hit record on every feature of a mesh's triangles: a right triangle in z = 0 (counter-
// clockwise seen from above), the same turned over at z = -50 and a degenerate one (corners in a
// line) far off, at IE 1000. The barycentric coordinates are worked out by hand (to within 2^-50,
// exactly 0 and 1 where the feature implies them), the normals are exact.
TEST(ClosestPoint, RecordOnEveryFeatureFaceEdgeCornerAndDegenerate) {
    const UnitScope unit(1000);
    const Corners up{0, 0, 0, 4000, 0, 0, 0, 4000, 0};
    const Corners down{0, 0, -50000, 0, 4000, -50000, 4000, 0, -50000};
    const Corners line{100000, 0, 0, 102000, 0, 0, 104000, 0, 0};
    auto mesh = ozbl_test::MakeMesh({{up, down, line}});
    const StlConstHandle handle(mesh.get());
    const std::vector<const MStlTriangle*> order = MeshOrder(*mesh);
    struct Case {
        const char* name;
        std::array<float, 3> position;
        std::uint64_t triangle;
        TriangleFeature feature;
        std::array<double, 3> barycentric;
        std::array<double, 3> normal;
    };
    const Case cases[] = {
        {"over the face", {1, 1, 1}, 0, TriangleFeature::Face, {0.5, 0.25, 0.25}, {0, 0, 1}},
        {"beside edge 01", {2, -1, 1}, 0, TriangleFeature::Edge01, {0.5, 0.5, 0}, {0, 0, 1}},
        {"beside edge 12", {3, 3, 1}, 0, TriangleFeature::Edge12, {0, 0.5, 0.5}, {0, 0, 1}},
        {"beside edge 20", {-1, 1, 1}, 0, TriangleFeature::Edge20, {0.75, 0, 0.25}, {0, 0, 1}},
        {"beyond corner 0", {-1, -1, 1}, 0, TriangleFeature::Vertex0, {1, 0, 0}, {0, 0, 1}},
        {"beyond corner 1", {5, -1, 1}, 0, TriangleFeature::Vertex1, {0, 1, 0}, {0, 0, 1}},
        {"beyond corner 2", {-1, 5, 1}, 0, TriangleFeature::Vertex2, {0, 0, 1}, {0, 0, 1}},
        {"under the turned face", {1, 2, -51}, 1, TriangleFeature::Face, {0.25, 0.5, 0.25}, {0, 0, -1}},
        {"beside the turned edge 12", {3, 3, -51}, 1, TriangleFeature::Edge12, {0, 0.5, 0.5}, {0, 0, -1}},
        {"inside the degenerate one", {103, 1, 1}, 2, TriangleFeature::Edge20, {0.25, 0, 0.75}, {0, 0, 0}},
        {"beyond the degenerate one", {105, 1, 1}, 2, TriangleFeature::Vertex2, {0, 0, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::optional<ClosestPoint> hit = FindClosestPoint(handle, c.position, kInf);
        ASSERT_TRUE(hit) << c.name;
        ASSERT_EQ(hit->triangle, c.triangle) << c.name;
        EXPECT_EQ(hit->feature, c.feature) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(hit->barycentric[k], c.barycentric[k], 0x1p-50) << c.name;
            if (c.barycentric[k] == 0.0 || c.barycentric[k] == 1.0) {
                EXPECT_EQ(Bits(hit->barycentric[k]), Bits(c.barycentric[k])) << c.name;
            }
            EXPECT_EQ(Bits(hit->normal[k]), Bits(c.normal[k])) << c.name;
        }
        ExpectExactNormal(hit->normal, *order[c.triangle], c.name);
    }
}

TEST(ClosestPoint, NothingForAnEmptyMeshOrBeyondTheBound) {
    EXPECT_THROW(FindClosestPoint(StlConstHandle(nullptr), {0, 0, 0}, kInf), std::invalid_argument);
    MStlBase empty(L"empty");
    empty.AddSurface(L"nothing");
    EXPECT_FALSE(FindClosestPoint(StlConstHandle(&empty), {0, 0, 0}, kInf));
    EXPECT_EQ(MeshQueries::FindTriangleTreeProperty(&empty), nullptr);  // neither indexed
    EXPECT_EQ(MeshQueries::FindMeshProperty<MeshQueries::M3DTriangleNumberingProperty>(&empty), nullptr);

    // A plane triangle at z = 0 (IE 1000): a point 2 above it is 2 away, not within 2.
    auto mesh = ozbl_test::MakeMesh({{{-100000, -100000, 0, 100000, -100000, 0, 0, 100000, 0}}});
    const StlConstHandle handle(mesh.get());
    EXPECT_FALSE(FindClosestPoint(handle, {0, 0, 2}, 2.0));
    EXPECT_FALSE(FindClosestPoint(handle, {0, 0, 0}, 0.0));
    for (const double bound : {2.5, -2.5}) {
        const auto hit = FindClosestPoint(handle, {0, 0, 2}, bound);
        ASSERT_TRUE(hit) << bound;
        EXPECT_EQ(hit->distance, 2.0);
        EXPECT_EQ(hit->feature, TriangleFeature::Face);
        EXPECT_EQ(hit->point, (std::array<double, 3>{0, 0, 0}));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(FindClosestPoint(handle, {nan, 0, 0}, kInf));

    std::vector<std::optional<ClosestPoint>> results(2);
    const std::vector<std::array<float, 3>> one{{0, 0, 1}};
    EXPECT_THROW(FindClosestPoints(handle, one, kInf, results), std::invalid_argument);
    std::vector<std::optional<ClosestPoint>> filled(1, ClosestPoint{});
    FindClosestPoints(StlConstHandle(&empty), one, kInf, filled);
    EXPECT_FALSE(filled[0]);

    // Handed over: every index with no answer for an empty mesh, none for no points; a null mesh
    // is an error, with or without points.
    const std::vector<std::array<float, 3>> many(150, std::array<float, 3>{0, 0, 1});
    tbb::task_arena arena;
    for (const auto& answer : ReceivedAnswers(StlConstHandle(&empty), many, kInf, arena)) EXPECT_FALSE(answer);
    const auto ignore = [](std::span<const std::size_t>, std::span<const std::optional<ClosestPoint>>) {};
    EXPECT_THROW(FindClosestPoints(StlConstHandle(nullptr), many, kInf, ignore), std::invalid_argument);
    EXPECT_THROW(FindClosestPoints(StlConstHandle(nullptr), {}, kInf, ignore), std::invalid_argument);
    FindClosestPoints(handle, {}, kInf, [](std::span<const std::size_t>, std::span<const std::optional<ClosestPoint>>) {
        ADD_FAILURE() << "a group for no points";
    });
}

// A receiver's exception ends the call with that exception; the mesh answers the next call.
TEST(ClosestPoint, AReceiversExceptionLeavesTheCall) {
    auto mesh = RandomMesh(2000, 20000, 5);
    const StlConstHandle handle(mesh.get());
    const std::vector<std::array<float, 3>> points = RandomPoints(5000, 0.0f, 20.0f, 7);
    std::atomic<int> groups{0};
    EXPECT_THROW(FindClosestPoints(handle, points, kInf,
                                   [&](std::span<const std::size_t>, std::span<const std::optional<ClosestPoint>>) {
                                       if (++groups == 3) throw std::domain_error("the receiver failed on purpose");
                                   }),
                 std::domain_error);
    tbb::task_arena arena;
    const std::vector<std::optional<ClosestPoint>> answers = ReceivedAnswers(handle, points, kInf, arena);
    for (std::size_t i = 0; i < points.size(); i += 97) ExpectSame(answers[i], FindClosestPoint(handle, points[i], kInf), "after the throw");
}

// The numbering follows the mesh: removing a triangle or a surface, or adding a triangle to an
// earlier surface, renumbers the later ones; a moved vertex, a new surface and the validity registry
// rebuild the tree and the numbering together.
TEST(ClosestPoint, NumberingFollowsEditsOfTheMesh) {
    auto mesh = ozbl_test::MakeMesh({{{0, 0, 0, 1000, 0, 0, 0, 1000, 0}, {0, 0, 5000, 1000, 0, 5000, 0, 1000, 5000}},
                                  {{0, 0, 9000, 1000, 0, 9000, 0, 1000, 9000}}});
    const StlConstHandle handle(mesh.get());
    const std::array<float, 3> nearTop{0.2f, 0.2f, 9.5f}, nearMiddle{0.2f, 0.2f, 5.5f};
    EXPECT_EQ(FindClosestPoint(handle, nearTop, kInf)->triangle, 2u);
    EXPECT_EQ(FindClosestPoint(handle, nearMiddle, kInf)->triangle, 1u);
    const MeshQueries::M3DTriangleNumbering* before = &MeshQueries::GetTriangleNumbering(handle);
    EXPECT_EQ(&MeshQueries::GetTriangleNumbering(handle), before);  // cached

    // Removing the first triangle moves every later one down by one.
    MStlSurface* first = mesh->GetSurface(0);
    mesh->RemoveTriangle(first, const_cast<MStlBase::TriangleElement*>(first->GetFirstTriangle()));
    EXPECT_EQ(FindClosestPoint(handle, nearTop, kInf)->triangle, 1u);
    EXPECT_EQ(FindClosestPoint(handle, nearMiddle, kInf)->triangle, 0u);

    // A triangle appended to the first surface comes before the second surface's.
    MStlVertex* a = mesh->AddVertex(0, 0, 9400);
    MStlVertex* b = mesh->AddVertex(1000, 0, 9400);
    MStlVertex* c = mesh->AddVertex(0, 1000, 9400);
    mesh->AddTriangle(first, a, b, c);
    EXPECT_EQ(FindClosestPoint(handle, nearTop, kInf)->triangle, 1u);
    EXPECT_EQ(FindClosestPoint(handle, {0.2f, 0.2f, 9.1f}, kInf)->triangle, 2u);

    // Moving a vertex (geometry only) changes the answer's point, and the tree and numbering agree.
    mesh->MoveVertex(a, 0, 0, 9600);
    const auto moved = FindClosestPoint(handle, {0.0f, 0.0f, 9.7f}, kInf);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->triangle, 1u);
    EXPECT_EQ(moved->feature, TriangleFeature::Vertex0);
    EXPECT_NEAR(moved->distance, 0.1, 1e-6);

    // A new surface comes after the others; removing the first surface moves everything down.
    MStlSurface* added = mesh->AddSurface(L"added");
    mesh->AddTriangle(added, mesh->AddVertex(0, 0, 30000), mesh->AddVertex(1000, 0, 30000), mesh->AddVertex(0, 1000, 30000));
    EXPECT_EQ(FindClosestPoint(handle, {0.2f, 0.2f, 31.0f}, kInf)->triangle, 3u);
    mesh->RemoveSurface(first);
    EXPECT_EQ(FindClosestPoint(handle, {0.2f, 0.2f, 31.0f}, kInf)->triangle, 1u);
    EXPECT_EQ(FindClosestPoint(handle, {0.2f, 0.2f, 9.1f}, kInf)->triangle, 0u);

    // Invalidated through the validity registry alone, tree and numbering are refilled in place and
    // still agree.
    const auto answer = FindClosestPoint(handle, {0.2f, 0.2f, 9.1f}, kInf);
    mesh->InvalidateField(ValidityField::Geometry);
    ExpectSame(FindClosestPoint(handle, {0.2f, 0.2f, 9.1f}, kInf), answer, "after the registry cleared the bits");
}

// Batch answers are the single query's, bit for bit, on every thread count, for points near and
// far, outside the bound, repeated, and not numbers at all; on random triangles, on a mesh of
// repeated triangles and on a fan around one corner, where answers are ties that only the search's
// order decides (a batch that starts each search from its neighbour's answer must not change it).
TEST(ClosestPoint, BatchEqualsSingleOnOneTwoAndAllThreads) {
    std::vector<Corners> repeated;
    for (int copy = 0; copy < 40; ++copy) {
        for (const Corners& c : ozbl_test::RandomTriangles(50, 20000, 31)) repeated.push_back(c);
    }
    // A fan of thin triangles around one corner, as at the cap of a cylinder: every point over the
    // centre is equally near all of them.
    std::vector<Corners> fan;
    for (int k = 0; k < 400; ++k) {
        const double a0 = 2 * std::numbers::pi * k / 400, a1 = 2 * std::numbers::pi * (k + 1) / 400;
        fan.push_back({10000, 10000, 5000, 10000 + std::int32_t(std::lround(9000 * std::cos(a0))),
                       10000 + std::int32_t(std::lround(9000 * std::sin(a0))), 5000,
                       10000 + std::int32_t(std::lround(9000 * std::cos(a1))),
                       10000 + std::int32_t(std::lround(9000 * std::sin(a1))), 5000});
    }
    std::vector<std::unique_ptr<MStlBase>> meshes;
    meshes.push_back(RandomMesh(3000, 20000, 9));
    meshes.push_back(ozbl_test::MakeMesh({repeated, {}, repeated}));
    meshes.push_back(ozbl_test::MakeMesh({fan}));

    std::vector<std::array<float, 3>> points = RandomPoints(4000, -5.0f, 25.0f, 13);
    const std::vector<std::array<float, 3>> far = RandomPoints(500, -400.0f, 400.0f, 17);
    points.insert(points.end(), far.begin(), far.end());
    points.push_back(points.front());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    points.push_back({nan, 1.0f, 1.0f});
    points.push_back({inf, 1.0f, 1.0f});
    points.push_back({1e30f, -1e30f, 0.0f});
    for (int k = 0; k < 200; ++k) points.push_back({10.0f, 10.0f, 5.0f + 0.05f * float(k % 20 - 10)});

    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const StlConstHandle handle(meshes[m].get());
        for (const double bound : {kInf, 0.3}) {
            std::vector<std::optional<ClosestPoint>> single(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) single[i] = FindClosestPoint(handle, points[i], bound);
            for (const int threads : {1, 2, all}) {
                std::vector<std::optional<ClosestPoint>> batch(points.size());
                tbb::task_arena arena(threads);
                arena.execute([&] { FindClosestPoints(handle, points, bound, batch); });
                const std::vector<std::optional<ClosestPoint>> handed = ReceivedAnswers(handle, points, bound, arena);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const std::string what = "mesh " + std::to_string(m) + " bound " + std::to_string(bound) + " point " +
                                             std::to_string(i) + " threads " + std::to_string(threads);
                    ExpectSame(batch[i], single[i], what);
                    ExpectSame(handed[i], single[i], what + ", handed over");
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// Many threads asking a fresh mesh at once: one tree and one numbering for all of them, and every
// thread gets the answer one thread alone gets (a race in the numbering's build or lookup shows up
// here, under ThreadSanitizer at the latest).
TEST(ClosestPoint, ConcurrentFirstQueriesShareOneNumbering) {
    auto mesh = RandomMesh(5000, 30000, 21);
    const StlConstHandle handle(mesh.get());
    const std::vector<std::array<float, 3>> points = RandomPoints(64, 0.0f, 30.0f, 23);
    std::vector<std::vector<std::optional<ClosestPoint>>> answers(8);
    std::vector<const MeshQueries::M3DTriangleNumbering*> numberings(answers.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < answers.size(); ++t) {
            threads.emplace_back([&, t] {
                if (t % 2 == 0) {
                    for (const auto& p : points) answers[t].push_back(FindClosestPoint(handle, p, kInf));
                } else {
                    answers[t].resize(points.size());
                    FindClosestPoints(handle, points, kInf, answers[t]);
                }
                numberings[t] = &MeshQueries::GetTriangleNumbering(handle);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    for (std::size_t t = 1; t < answers.size(); ++t) {
        EXPECT_EQ(numberings[t], numberings[0]);
        for (std::size_t i = 0; i < points.size(); ++i) ExpectSame(answers[t][i], answers[0][i], "thread " + std::to_string(t));
    }
}

}  // namespace
