// Rays against a mesh: the first hit against an exact brute force over every triangle (integer
// arithmetic, hits through edges and corners and rays along planes made on purpose), the cases the
// rules name one by one, the tree walk against a scan on a large mesh with rays of any double, and
// the batch form against the single cast on 1, 2 and all threads.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/RayCast.h"
#include "MeshQueries/detail/geometry/RayTriangleHit.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "TestMeshes.h"
#include "tools/meshgen/MeshGenerators.h"
#include "tests/support/DoubleBits.h"

namespace {

using MeshQueries::CastRay;
using MeshQueries::CastRays;
using MeshQueries::HitSide;
using MeshQueries::RayHit;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Corners;

using ozbl_test::Bits;
using ozbl_test::kInf;
using D3 = std::array<double, 3>;

struct UnitScope {
    explicit UnitScope(std::int32_t ie) : saved(MUnit::GetIE()) { MUnit::SetIE(ie); }
    ~UnitScope() { MUnit::SetIE(saved); }
    std::int32_t saved;
};

// ---- The exact oracle: integer rays against integer triangles, in 128-bit arithmetic. ----

__extension__ typedef __int128 Int128;
using I3 = std::array<std::int64_t, 3>;

Int128 Dot(const std::array<Int128, 3>& a, const std::array<Int128, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
std::array<Int128, 3> Cross(const std::array<Int128, 3>& a, const std::array<Int128, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The ray o + t d (t >= 0) against the closed triangle: on a hit, t = det / dn exactly, the
// barycentric weights are (t12, t20, t01) / dn, and dn = d . n is negative on the front.
struct ExactHit {
    Int128 det, dn, t01, t12, t20;
    std::array<Int128, 3> n;
};

std::optional<ExactHit> ExactRayTriangle(const Corners& t, const I3& o, const I3& d) {
    std::array<Int128, 3> c[3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) c[k][a] = Int128{t[3 * k + a]} - o[a];
    const std::array<Int128, 3> dd{d[0], d[1], d[2]};
    ExactHit hit;
    hit.t01 = Dot(dd, Cross(c[0], c[1]));
    hit.t12 = Dot(dd, Cross(c[1], c[2]));
    hit.t20 = Dot(dd, Cross(c[2], c[0]));
    const bool up = hit.t01 >= 0 && hit.t12 >= 0 && hit.t20 >= 0;
    const bool down = hit.t01 <= 0 && hit.t12 <= 0 && hit.t20 <= 0;
    if (!up && !down) return std::nullopt;  // the line passes outside an edge
    std::array<Int128, 3> e1, e2;
    for (int a = 0; a < 3; ++a) e1[a] = c[1][a] - c[0][a], e2[a] = c[2][a] - c[0][a];
    hit.n = Cross(e1, e2);
    hit.dn = Dot(dd, hit.n);
    if (hit.dn == 0) return std::nullopt;  // parallel to the plane (or in it), or a degenerate triangle
    hit.det = Dot(c[0], hit.n);
    if (hit.det != 0 && (hit.det > 0) != (hit.dn > 0)) return std::nullopt;  // the plane lies behind
    return hit;
}

double ToDouble(Int128 v) { return static_cast<double>(v); }  // exact for the magnitudes used here

// The first hit by the rule: the smallest t as the division rounds it, then the lowest index.
struct ExpectedHit {
    double t;
    std::size_t triangle;
    ExactHit exact;
};

std::optional<ExpectedHit> FirstExactHit(const std::vector<Corners>& triangles, const I3& o, const I3& d, double tMax) {
    std::optional<ExpectedHit> best;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto hit = ExactRayTriangle(triangles[i], o, d);
        if (!hit) continue;
        const double t = ToDouble(hit->det) / ToDouble(hit->dn);
        if (!(t < tMax)) continue;
        if (!best || t < best->t) best = ExpectedHit{t, i, *hit};
    }
    return best;
}

// The answer against the oracle's: hit or miss, triangle, t and barycentrics to the last bit, the
// side, and the point and normal to rounding.
void ExpectHit(const std::optional<RayHit>& got, const std::optional<ExpectedHit>& want, const std::vector<Corners>& triangles,
               const D3& origin, const D3& direction, std::int32_t ie, const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (!got) return;
    EXPECT_EQ(got->triangle, want->triangle) << what;
    EXPECT_EQ(got->t, want->t) << what;
    const ExactHit& e = want->exact;
    EXPECT_EQ(got->side, e.dn < 0 ? HitSide::Front : HitSide::Back) << what;
    const double dn = std::abs(ToDouble(e.dn));
    EXPECT_EQ(Bits(got->barycentric[0]), Bits(std::abs(ToDouble(e.t12)) / dn)) << what;
    EXPECT_EQ(Bits(got->barycentric[1]), Bits(std::abs(ToDouble(e.t20)) / dn)) << what;
    EXPECT_EQ(Bits(got->barycentric[2]), Bits(std::abs(ToDouble(e.t01)) / dn)) << what;
    const double length = std::sqrt(ToDouble(Dot(e.n, e.n)));
    const Corners& c = triangles[got->triangle];
    for (int a = 0; a < 3; ++a) {
        const double along = origin[a] + got->t * direction[a];
        EXPECT_NEAR(got->point[a], along, 1e-9 * (1.0 + std::abs(along))) << what;
        const double corner = (got->barycentric[0] * c[a] + got->barycentric[1] * c[3 + a] +
                               got->barycentric[2] * c[6 + a]) / ie;
        EXPECT_EQ(Bits(got->point[a]), Bits(corner)) << what;
        EXPECT_NEAR(got->normal[a], ToDouble(e.n[a]) / length, 1e-15) << what;
    }
}

// A height field over a grid of 6-unit multiples (so that edge midpoints and centroids are
// integers), with flat patches among its slopes, its triangles split along alternating diagonals;
// then a few tall walls and random triangles, some of them degenerate. Coordinates stay within
// 2000, which keeps every predicate of rays from within 3000 exactly decidable in double.
std::vector<Corners> TestTriangles(std::uint32_t seed) {
    std::mt19937 random(seed);
    constexpr int kCells = 24, kStep = 144;
    std::vector<std::int32_t> height((kCells + 1) * (kCells + 1));
    for (int i = 0; i <= kCells; ++i)
        for (int j = 0; j <= kCells; ++j)
            height[i * (kCells + 1) + j] = (i / 6 + j / 6) % 3 == 0 ? 600 : 6 * std::int32_t(random() % 200);
    const auto vertex = [&](int i, int j) {
        return std::array<std::int32_t, 3>{-1728 + kStep * i, -1728 + kStep * j, height[i * (kCells + 1) + j]};
    };
    const auto add = [](std::vector<Corners>& out, std::array<std::int32_t, 3> a, std::array<std::int32_t, 3> b,
                        std::array<std::int32_t, 3> c) { out.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}); };
    std::vector<Corners> triangles;
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j) {
            if ((i + j) % 2 == 0) {
                add(triangles, vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1));
                add(triangles, vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1));
            } else {
                add(triangles, vertex(i, j), vertex(i + 1, j), vertex(i, j + 1));
                add(triangles, vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1));
            }
        }
    // Walls standing on the field (x = const and y = const planes).
    for (int k = 0; k < 6; ++k) {
        const std::int32_t at = -1728 + 576 * k;
        add(triangles, {at, -1200, 0}, {at, 1200, 0}, {at, 0, 1800});
        add(triangles, {-1200, at, 1800}, {1200, at, 1800}, {0, at, 0});
    }
    std::uniform_int_distribution<std::int32_t> position(-280, 280), offset(-40, 40);
    for (int k = 0; k < 300; ++k) {
        const std::int32_t x = 6 * position(random), y = 6 * position(random), z = 6 * (position(random) + 300);
        Corners c{x, y, z, x + 6 * offset(random), y + 6 * offset(random), z + 6 * offset(random),
                  x + 6 * offset(random), y + 6 * offset(random), z + 6 * offset(random)};
        if (k % 25 == 0) {  // corners in a line
            for (int a = 0; a < 3; ++a) c[6 + a] = 2 * c[3 + a] - c[a];
        }
        triangles.push_back(c);
    }
    return triangles;
}

// The mesh of `triangles` in mesh order, spread over surfaces (an empty one among them), so that
// mesh order differs from the tree's.
std::unique_ptr<MStlBase> MeshOf(const std::vector<Corners>& triangles) {
    const std::size_t third = triangles.size() / 3;
    return ozbl_test::MakeMesh({{triangles.begin(), triangles.begin() + third},
                                {},
                                {triangles.begin() + third, triangles.end()}});
}

// Rays aimed at corners, edge midpoints, centroids and points in faces of the mesh's triangles,
// from random integer origins: also from the same height (rays along the flat patches and the
// planes of the walls), along an axis, reversed (pointing away), or not aimed at all.
struct TestRay {
    I3 origin, direction;
};

std::vector<TestRay> TestRays(const std::vector<Corners>& triangles, std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> coordinate(-3000, 3000);
    std::vector<TestRay> rays;
    while (rays.size() < count) {
        const Corners& t = triangles[random() % triangles.size()];
        const int kind = static_cast<int>(random() % 6);
        I3 target;
        for (int a = 0; a < 3; ++a) {
            const std::int64_t v0 = t[a], v1 = t[3 + a], v2 = t[6 + a];
            switch (kind) {
                case 0: target[a] = v0; break;                  // a corner
                case 1: target[a] = (v1 + v2) / 2; break;       // an edge's midpoint
                case 2: target[a] = (v0 + v1 + v2) / 3; break;  // the centroid
                case 3: target[a] = (4 * v0 + v1 + v2) / 6; break;
                default: target[a] = (v0 + v2) / 2; break;
            }
        }
        I3 origin{coordinate(random), coordinate(random), coordinate(random) + 1500};
        switch (random() % 5) {
            case 0: origin[2] = target[2]; break;  // horizontal: along flat patches
            case 1: origin[0] = target[0], origin[1] = target[1]; break;  // vertical
            case 2: origin[0] = target[0]; break;  // in an x = const plane
            default: break;
        }
        I3 direction{target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
        if (direction == I3{0, 0, 0}) continue;
        switch (random() % 8) {
            case 0: for (auto& c : direction) c = -c; break;  // pointing away
            case 1: for (auto& c : direction) c *= 3; break;   // a longer direction: t shrinks
            case 2: direction = {coordinate(random), coordinate(random), coordinate(random)}; break;
            default: break;
        }
        if (direction == I3{0, 0, 0}) continue;
        rays.push_back({origin, direction});
    }
    return rays;
}

// Every ray's first hit against the exact brute force, in two integer units (the host's rays are
// the integer ones divided by IE, so the same rays in the mesh's unit), with the bound open, at a
// finite value, and at and just above the hit's own t (the bound is exclusive).
TEST(RayCast, FirstHitAgreesWithAnExactScanOverEveryTriangle) {
    const std::vector<Corners> triangles = TestTriangles(7);
    const std::vector<TestRay> rays = TestRays(triangles, 6000, 11);
    for (const std::int32_t ie : {1, 4}) {
        const UnitScope unit(ie);
        const auto mesh = MeshOf(triangles);
        const StlConstHandle handle(mesh.get());
        std::size_t hits = 0, edgeOrCornerHits = 0, backHits = 0;
        for (std::size_t r = 0; r < rays.size(); ++r) {
            const TestRay& ray = rays[r];
            const D3 origin{double(ray.origin[0]) / ie, double(ray.origin[1]) / ie, double(ray.origin[2]) / ie};
            const D3 direction{double(ray.direction[0]) / ie, double(ray.direction[1]) / ie, double(ray.direction[2]) / ie};
            const std::string what = "ie " + std::to_string(ie) + " ray " + std::to_string(r);
            const auto want = FirstExactHit(triangles, ray.origin, ray.direction, kInf);
            const auto got = CastRay(handle, origin, direction, kInf);
            ExpectHit(got, want, triangles, origin, direction, ie, what);
            if (::testing::Test::HasFailure()) return;
            if (!got) continue;
            ++hits;
            edgeOrCornerHits += want->exact.t01 == 0 || want->exact.t12 == 0 || want->exact.t20 == 0;
            backHits += got->side == HitSide::Back;
            EXPECT_FALSE(CastRay(handle, origin, direction, got->t)) << what;
            ExpectHit(CastRay(handle, origin, direction, std::nextafter(got->t, kInf)), want, triangles, origin,
                      direction, ie, what + " just above its t");
            const double cut = got->t * 0.75 + 0.5;
            ExpectHit(CastRay(handle, origin, direction, cut), FirstExactHit(triangles, ray.origin, ray.direction, cut),
                      triangles, origin, direction, ie, what + " bounded");
        }
        // The rays make the cases they are aimed at (about 80% hit, a fifth through edges or corners,
        // two fifths on back faces).
        EXPECT_GT(hits, rays.size() / 2);
        EXPECT_GT(edgeOrCornerHits, rays.size() / 10);
        EXPECT_GT(backHits, rays.size() / 20);
    }
}

// The rules one by one, on a square of two triangles at z = 0 (sharing the edge from (0,0) to
// (10,10)), a triangle over it at z = 10 facing down, and a degenerate one in between (IE = 1).
TEST(RayCast, EdgesCornersParallelRaysStartsAndBounds) {
    const UnitScope unit(1);
    const std::vector<Corners> triangles = {
        {0, 0, 0, 10, 0, 0, 10, 10, 0},     // 0: lower right half of the square, facing up
        {0, 0, 0, 10, 10, 0, 0, 10, 0},     // 1: upper left half, facing up
        {-5, -5, 10, 20, 20, 10, 20, -5, 10},  // 2: over it, facing down
        {0, 0, 5, 10, 10, 5, 20, 20, 5},     // 3: corners in a line along the diagonal
    };
    const auto mesh = ozbl_test::MakeMesh({triangles});
    const StlConstHandle handle(mesh.get());
    struct Case {
        const char* what;
        D3 origin, direction;
        double tMax;
        std::optional<std::size_t> triangle;  // nothing: a miss
        double t;
        HitSide side;
        D3 barycentric;
    };
    const Case cases[] = {
        {"down into the lower half", {7, 2, 3}, {0, 0, -1}, kInf, 0, 3, HitSide::Front, {0.3, 0.5, 0.2}},
        {"up from below hits its back", {7, 2, -4}, {0, 0, 2}, kInf, 0, 2, HitSide::Back, {0.3, 0.5, 0.2}},
        {"up from between hits the top's front", {7, 2, 3}, {0, 0, 1}, kInf, 2, 7, HitSide::Front, {}},
        {"through the shared edge: the lower index", {5, 5, 3}, {0, 0, -1}, kInf, 0, 3, HitSide::Front, {0.5, 0, 0.5}},
        {"through the shared corner", {0, 0, 3}, {0, 0, -1}, kInf, 0, 3, HitSide::Front, {1, 0, 0}},
        {"through a corner of one only", {10, 0, 3}, {0, 0, -1}, kInf, 0, 3, HitSide::Front, {0, 1, 0}},
        {"slanted through the shared edge", {0, 10, 3}, {5, -5, -3}, kInf, 0, 1, HitSide::Front, {0.5, 0, 0.5}},
        {"along the plane over the square", {-5, 5, 0}, {1, 0, 0}, kInf, {}, 0, HitSide::Front, {}},
        {"parallel above the square", {-5, 5, 1}, {1, 0, 0}, kInf, {}, 0, HitSide::Front, {}},
        {"through the degenerate triangle's line", {5, 5, 7}, {0, 0, -1}, kInf, 0, 7, HitSide::Front, {0.5, 0, 0.5}},
        {"starting on the lower half", {7, 2, 0}, {0, 0, -1}, kInf, 0, 0, HitSide::Front, {0.3, 0.5, 0.2}},
        {"starting on it, leaving upwards", {7, 2, 0}, {0, 0, 1}, kInf, 0, 0, HitSide::Back, {0.3, 0.5, 0.2}},
        {"away from everything", {7, 2, 11}, {0, 0, 1}, kInf, {}, 0, HitSide::Front, {}},
        {"outside the square", {11, 5, 3}, {0, 0, -1}, kInf, {}, 0, HitSide::Front, {}},
        {"a bound at the hit excludes it", {7, 2, 3}, {0, 0, -1}, 3, {}, 0, HitSide::Front, {}},
        {"a bound above it keeps it", {7, 2, 3}, {0, 0, -1}, 3.0000000000000004, 0, 3, HitSide::Front, {0.3, 0.5, 0.2}},
        {"t counts direction lengths", {7, 2, 3}, {0, 0, -4}, kInf, 0, 0.75, HitSide::Front, {0.3, 0.5, 0.2}},
        {"a zero bound", {7, 2, 0}, {0, 0, -1}, 0, {}, 0, HitSide::Front, {}},
        {"a negative bound", {7, 2, 3}, {0, 0, -1}, -5, {}, 0, HitSide::Front, {}},
        {"a NaN bound", {7, 2, 3}, {0, 0, -1}, std::nan(""), {}, 0, HitSide::Front, {}},
        {"a zero direction", {7, 2, 0}, {0, 0, 0}, kInf, {}, 0, HitSide::Front, {}},
        {"a NaN direction", {7, 2, 3}, {0, std::nan(""), -1}, kInf, {}, 0, HitSide::Front, {}},
        {"an infinite origin", {7, 2, kInf}, {0, 0, -1}, kInf, {}, 0, HitSide::Front, {}},
        {"a tiny direction", {7, 2, 3}, {0, 0, -0x1p-1000}, kInf, 0, 0x3p1000, HitSide::Front, {0.3, 0.5, 0.2}},
        {"a huge direction", {7, 2, 3}, {0, 0, -0x1p1000}, kInf, 0, 0x3p-1000, HitSide::Front, {0.3, 0.5, 0.2}},
    };
    for (const Case& c : cases) {
        const auto hit = CastRay(handle, c.origin, c.direction, c.tMax);
        ASSERT_EQ(hit.has_value(), c.triangle.has_value()) << c.what;
        if (!hit) continue;
        EXPECT_EQ(hit->triangle, *c.triangle) << c.what;
        EXPECT_EQ(hit->t, c.t) << c.what;
        EXPECT_FALSE(std::signbit(hit->t)) << c.what;
        EXPECT_EQ(hit->side, c.side) << c.what;
        if (*c.triangle != 2) {
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(hit->barycentric[a], c.barycentric[a], 1e-15) << c.what;
        }
        const D3 up{0, 0, 1}, down{0, 0, -1};
        EXPECT_EQ(hit->normal, *c.triangle == 2 ? down : up) << c.what;
    }
    EXPECT_THROW(CastRay(StlConstHandle(nullptr), {7, 2, 3}, {0, 0, -1}, kInf), std::invalid_argument);
    MStlBase empty(L"empty");
    empty.AddSurface(L"nothing");
    EXPECT_FALSE(CastRay(StlConstHandle(&empty), {7, 2, 3}, {0, 0, -1}, kInf));
}

// The tree's walk against a scan of every triangle by the same per-triangle test, on a bumpy
// sphere of 20k triangles in millimetres at IE = 1000, with rays of arbitrary doubles from inside,
// outside and far away: the first hit is the same triangle at the same t (the walk skips boxes but
// never the answer), with the same side.
TEST(RayCast, TreeWalkFindsWhatAScanFinds) {
    const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(20000, 40.0f, 5);
    const auto mesh = MeshGen::ToMesh(soup, MUnit::GetIE());
    const StlConstHandle handle(mesh.get());
    const double ie = MUnit::GetIE();
    std::vector<const MStlTriangle*> order;
    for (auto* e = mesh->GetSurface(0)->GetFirstTriangle(); e != nullptr; e = e->GetNext()) order.push_back(&e->GetData());

    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int r = 0; r < 1500; ++r) {
        const double reach = r % 3 == 0 ? 10.0 : (r % 3 == 1 ? 60.0 : 5000.0);
        const D3 origin{reach * unit(random), reach * unit(random), reach * unit(random)};
        D3 direction{unit(random), unit(random), unit(random)};
        if (r % 4 == 0) direction = {-origin[0] + unit(random), -origin[1] + unit(random), -origin[2] + unit(random)};
        if (r % 7 == 0) direction[r % 3] = 0.0;
        const auto got = CastRay(handle, origin, direction, kInf);

        MeshQueries::detail::RayInUnit ray{};
        int exponent = 0;
        std::frexp(std::max({std::abs(direction[0]), std::abs(direction[1]), std::abs(direction[2])}), &exponent);
        for (int a = 0; a < 3; ++a) {
            ray.origin[a] = origin[a] * ie;
            ray.direction[a] = std::ldexp(direction[a], 1 - exponent) * ie;
            ray.largest = std::max(ray.largest, std::abs(ray.direction[a]));
        }
        std::optional<std::size_t> best;
        MeshQueries::detail::RayTriangleHit bestHit{};
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto hit = MeshQueries::detail::HitTriangle(ray, *order[i]);
            if (hit.hit && hit.t >= 0.0 && (!best || hit.t < bestHit.t)) best = i, bestHit = hit;
        }
        const std::string what = "ray " + std::to_string(r);
        ASSERT_EQ(got.has_value(), best.has_value()) << what;
        if (!got) continue;
        EXPECT_EQ(got->triangle, *best) << what;
        EXPECT_EQ(got->t, std::ldexp(bestHit.t, 1 - exponent)) << what;
        EXPECT_EQ(got->side, bestHit.side < 0 ? HitSide::Front : HitSide::Back) << what;
    }
}

void ExpectSame(const std::optional<RayHit>& a, const std::optional<RayHit>& b, const std::string& what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a) return;
    EXPECT_EQ(Bits(a->t), Bits(b->t)) << what;
    EXPECT_EQ(a->triangle, b->triangle) << what;
    EXPECT_EQ(a->side, b->side) << what;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Bits(a->point[k]), Bits(b->point[k])) << what;
        EXPECT_EQ(Bits(a->barycentric[k]), Bits(b->barycentric[k])) << what;
        EXPECT_EQ(Bits(a->normal[k]), Bits(b->normal[k])) << what;
    }
}

// Batch answers are the single cast's, bit for bit, on every thread count, with a bound and without,
// for rays that hit, miss, repeat and are not rays at all.
TEST(RayCast, BatchEqualsSingleOnOneTwoAndAllThreads) {
    const MeshGen::TriangleSoup soup = MeshGen::Bone(30000, 120.0f, 9);
    const auto mesh = MeshGen::ToMesh(soup, MUnit::GetIE());
    const StlConstHandle handle(mesh.get());
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<D3> origins, directions;
    for (int r = 0; r < 3000; ++r) {
        // Mostly towards the bone's axis (the z axis), from around it and from inside it.
        const D3 origin{30 * unit(random), 30 * unit(random), 80 * unit(random)};
        origins.push_back(origin);
        directions.push_back({-origin[0] + 5 * unit(random), -origin[1] + 5 * unit(random), 10 * unit(random)});
    }
    origins.push_back(origins.front());
    directions.push_back(directions.front());
    const double nan = std::nan("");
    origins.push_back({nan, 0, 0});
    directions.push_back({1, 0, 0});
    origins.push_back({0, 0, 0});
    directions.push_back({0, 0, 0});

    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const double tMax : {kInf, 12.5}) {
        std::vector<std::optional<RayHit>> single(origins.size());
        for (std::size_t i = 0; i < origins.size(); ++i) single[i] = CastRay(handle, origins[i], directions[i], tMax);
        for (const int threads : {1, 2, all}) {
            std::vector<std::optional<RayHit>> batch(origins.size(), RayHit{});
            tbb::task_arena arena(threads);
            arena.execute([&] { CastRays(handle, origins, directions, tMax, batch); });
            for (std::size_t i = 0; i < origins.size(); ++i) {
                ExpectSame(batch[i], single[i], "ray " + std::to_string(i) + " threads " + std::to_string(threads));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    std::vector<std::optional<RayHit>> results(2);
    const std::vector<D3> one{{0, 0, 0}};
    EXPECT_THROW(CastRays(handle, one, one, kInf, results), std::invalid_argument);
    EXPECT_THROW(CastRays(handle, origins, one, kInf, results), std::invalid_argument);
    std::vector<std::optional<RayHit>> filled(1, RayHit{});
    EXPECT_THROW(CastRays(StlConstHandle(nullptr), one, std::vector<D3>{{1, 0, 0}}, kInf, filled),
                 std::invalid_argument);
}

}  // namespace
