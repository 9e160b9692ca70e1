// The closest point on a triangle: its squared distance against SquaredDistanceToTriangle to the
// last bit, the point against the distance and the triangle, the feature and the barycentric
// coordinates on tables of cases, and the coordinates against the feature and the point on every
// case.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "MeshQueries/detail/geometry/TriangleClosestPoint.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/geometry/TriangleRegionCases.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::ClosestPointOnTriangle;
using MeshQueries::detail::SquaredDistanceToSegment;
using MeshQueries::detail::TriangleClosestPoint;
using MeshQueries::detail::TriangleFeature;

double SquaredLength(const Point3& a, const Point3& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The point lies on the part of the triangle that the feature names: exactly at a corner, or on an
// edge's segment or the triangle up to the rounding of a squared distance of the triangle's size.
void ExpectOnFeature(const TriangleClosestPoint& hit, const Point3& v0, const Point3& v1, const Point3& v2,
                     const std::string& what) {
    const double scale = std::max({1.0, SquaredLength(v0, v1), SquaredLength(v1, v2), SquaredLength(v2, v0),
                                   SquaredLength(hit.point, v0)});
    const double tolerance = 1e-14 * scale;
    switch (hit.feature) {
        case TriangleFeature::Vertex0: EXPECT_EQ(hit.point, v0) << what; break;
        case TriangleFeature::Vertex1: EXPECT_EQ(hit.point, v1) << what; break;
        case TriangleFeature::Vertex2: EXPECT_EQ(hit.point, v2) << what; break;
        case TriangleFeature::Edge01: EXPECT_LE(SquaredDistanceToSegment(hit.point, v0, v1), tolerance) << what; break;
        case TriangleFeature::Edge12: EXPECT_LE(SquaredDistanceToSegment(hit.point, v1, v2), tolerance) << what; break;
        case TriangleFeature::Edge20: EXPECT_LE(SquaredDistanceToSegment(hit.point, v2, v0), tolerance) << what; break;
        case TriangleFeature::Face: EXPECT_LE(SquaredDistanceToTriangle(hit.point, v0, v1, v2), tolerance) << what; break;
    }
}

// The barycentric coordinates agree with the feature and the point: exactly a unit vector at a
// corner and exactly 0 for the corner opposite an edge; each in [0, 1]; u + v + w within 2^-50 of
// 1; and u * V0 + v * V1 + w * V2 within 2^-49 of the largest corner coordinate of the point on
// every axis. The sums are formed in long double, whose rounding (2^-64 of the terms) is far below
// these bounds.
void ExpectBarycentricAgrees(const TriangleClosestPoint& hit, const Point3& v0, const Point3& v1, const Point3& v2,
                             const std::string& what) {
    const Point3& b = hit.barycentric;
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(b[k], 0.0) << what;
        EXPECT_LE(b[k], 1.0) << what;
    }
    switch (hit.feature) {
        case TriangleFeature::Vertex0: EXPECT_EQ(b, (Point3{1, 0, 0})) << what; break;
        case TriangleFeature::Vertex1: EXPECT_EQ(b, (Point3{0, 1, 0})) << what; break;
        case TriangleFeature::Vertex2: EXPECT_EQ(b, (Point3{0, 0, 1})) << what; break;
        case TriangleFeature::Edge01: EXPECT_EQ(Bits(b[2]), Bits(0.0)) << what; break;
        case TriangleFeature::Edge12: EXPECT_EQ(Bits(b[0]), Bits(0.0)) << what; break;
        case TriangleFeature::Edge20: EXPECT_EQ(Bits(b[1]), Bits(0.0)) << what; break;
        case TriangleFeature::Face: break;
    }
    const long double sum = static_cast<long double>(b[0]) + b[1] + b[2];
    EXPECT_LE(std::abs(sum - 1.0L), std::ldexp(1.0L, -50)) << what;
    double largest = 0.0;
    for (const Point3* v : {&v0, &v1, &v2})
        for (const double x : *v) largest = std::max(largest, std::abs(x));
    for (int a = 0; a < 3; ++a) {
        const long double rebuilt = static_cast<long double>(b[0]) * v0[a] + static_cast<long double>(b[1]) * v1[a] +
                                    static_cast<long double>(b[2]) * v2[a];
        EXPECT_LE(std::abs(rebuilt - hit.point[a]), std::ldexp(static_cast<long double>(largest), -49))
            << what << " axis " << a;
    }
}

// Same bits as SquaredDistanceToTriangle; the point's own squared distance is the reported one up
// to the rounding of the formula (relative 1e-12 of the larger of the distance and the triangle).
void ExpectConsistent(const Point3& p, const Point3& v0, const Point3& v1, const Point3& v2, const std::string& what) {
    const TriangleClosestPoint hit = ClosestPointOnTriangle(p, v0, v1, v2);
    ExpectBarycentricAgrees(hit, v0, v1, v2, what);
    const double reference = SquaredDistanceToTriangle(p, v0, v1, v2);
    ASSERT_EQ(Bits(hit.squaredDistance), Bits(reference)) << what;
    const double own = SquaredLength(p, hit.point);
    const double scale = std::max({1.0, own, SquaredLength(p, v0), SquaredLength(v0, v1), SquaredLength(v0, v2)});
    EXPECT_NEAR(own, hit.squaredDistance, 1e-12 * scale) << what;
    ExpectOnFeature(hit, v0, v1, v2, what);
}

TEST(TriangleClosestPoint, EveryRegionOfTheFormulaNamesItsFeature) {
    for (const TriangleRegions::RegionCase& c : TriangleRegions::kRegionCases) {
        const TriangleClosestPoint hit = ClosestPointOnTriangle(c.p, c.v0, c.v1, c.v2);
        EXPECT_EQ(Bits(hit.squaredDistance), Bits(c.expected)) << c.region;
        if (c.feature) {
            EXPECT_EQ(hit.feature, *c.feature) << c.region;
        }
        ExpectConsistent(c.p, c.v0, c.v1, c.v2, c.region);
    }
}

// A right triangle in the plane z = 0, seen from z = 3: every feature, and points whose projection
// falls exactly on an edge or a corner (the border of the region inside the triangle).
TEST(TriangleClosestPoint, FeatureAndPointOnAPlainTriangle) {
    const Point3 v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 10, 0};
    struct Case {
        const char* name;
        Point3 p;
        TriangleFeature feature;
        Point3 point;
        double squaredDistance;
        Point3 barycentric;  // worked out by hand; to within 2^-50
    };
    const Case cases[] = {
        {"over the face", {2, 2, 3}, TriangleFeature::Face, {2, 2, 0}, 9, {0.6, 0.2, 0.2}},
        {"beside edge 01", {5, -4, 3}, TriangleFeature::Edge01, {5, 0, 0}, 25, {0.5, 0.5, 0}},
        {"beside edge 20", {-4, 5, 3}, TriangleFeature::Edge20, {0, 5, 0}, 25, {0.5, 0, 0.5}},
        {"beside edge 12", {6, 6, 3}, TriangleFeature::Edge12, {5, 5, 0}, 11, {0, 0.5, 0.5}},
        {"beyond corner 0", {-2, -3, 3}, TriangleFeature::Vertex0, {0, 0, 0}, 22, {1, 0, 0}},
        {"beyond corner 1", {13, -1, 3}, TriangleFeature::Vertex1, {10, 0, 0}, 19, {0, 1, 0}},
        {"beyond corner 2", {-1, 13, 3}, TriangleFeature::Vertex2, {0, 10, 0}, 19, {0, 0, 1}},
        {"over edge 20", {0, 5, 3}, TriangleFeature::Edge20, {0, 5, 0}, 9, {0.5, 0, 0.5}},
        {"over edge 01", {4, 0, 3}, TriangleFeature::Edge01, {4, 0, 0}, 9, {0.6, 0.4, 0}},
        {"over edge 12", {5, 5, 3}, TriangleFeature::Edge12, {5, 5, 0}, 9, {0, 0.5, 0.5}},
        {"over corner 0", {0, 0, 3}, TriangleFeature::Vertex0, {0, 0, 0}, 9, {1, 0, 0}},
        {"over corner 1", {10, 0, 3}, TriangleFeature::Vertex1, {10, 0, 0}, 9, {0, 1, 0}},
        {"over corner 2", {0, 10, 3}, TriangleFeature::Vertex2, {0, 10, 0}, 9, {0, 0, 1}},
        {"at corner 1", {10, 0, 0}, TriangleFeature::Vertex1, {10, 0, 0}, 0, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const TriangleClosestPoint hit = ClosestPointOnTriangle(c.p, v0, v1, v2);
        EXPECT_EQ(hit.feature, c.feature) << c.name;
        EXPECT_EQ(hit.point, c.point) << c.name;
        EXPECT_EQ(hit.squaredDistance, c.squaredDistance) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit.barycentric[k], c.barycentric[k], 0x1p-50) << c.name;
        ExpectConsistent(c.p, v0, v1, v2, c.name);
    }
}

// Collinear and coinciding corners: the segment (or its end) that was measured, the first of
// V0-V2, V0-V1, V1-V2 on a tie.
TEST(TriangleClosestPoint, DegenerateTrianglesNameTheSegmentMeasured) {
    struct Case {
        const char* name;
        Point3 v0, v1, v2, p;
        TriangleFeature feature;
        Point3 point;
        double squaredDistance;
        Point3 barycentric;  // worked out by hand; to within 2^-50
    };
    const Case cases[] = {
        {"collinear, inside; tie of edges 20 and 12", {0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {7, 3, 4}, TriangleFeature::Edge20, {7, 0, 0}, 25, {0.3, 0, 0.7}},
        {"collinear, inside edge 01 only", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {7, 3, 4}, TriangleFeature::Edge01, {7, 0, 0}, 25, {0.3, 0.7, 0}},
        {"collinear, beyond the far end", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {13, 0, 4}, TriangleFeature::Vertex1, {10, 0, 0}, 25, {0, 1, 0}},
        {"collinear, beyond corner 2", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {12, 0, 0}, TriangleFeature::Vertex2, {10, 0, 0}, 4, {0, 0, 1}},
        {"two corners coincide", {2, 2, 2}, {2, 2, 2}, {2, 2, 8}, {2, 5, 6}, TriangleFeature::Edge20, {2, 2, 6}, 9, {1.0 / 3, 0, 2.0 / 3}},
        {"coinciding corners, before them", {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {-3, 0, 4}, TriangleFeature::Vertex0, {0, 0, 0}, 25, {1, 0, 0}},
        {"all corners coincide", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {5, 6, 7}, TriangleFeature::Vertex0, {4, 4, 4}, 14, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const TriangleClosestPoint hit = ClosestPointOnTriangle(c.p, c.v0, c.v1, c.v2);
        EXPECT_EQ(hit.feature, c.feature) << c.name;
        EXPECT_EQ(hit.point, c.point) << c.name;
        EXPECT_EQ(hit.squaredDistance, c.squaredDistance) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit.barycentric[k], c.barycentric[k], 0x1p-50) << c.name;
        ExpectConsistent(c.p, c.v0, c.v1, c.v2, c.name);
    }
}

// Random integer triangles (a tenth of them degenerate) and points near and far, small and at the
// edge of the exactly representable range: the squared distance is SquaredDistanceToTriangle's to
// the last bit, and the point lies on its feature at that distance.
TEST(TriangleClosestPoint, RandomTrianglesAgreeBitForBitWithTheDistance) {
    std::mt19937_64 random(11);
    const std::int32_t extents[] = {3, 500, 2000000};
    for (const std::int32_t extent : extents) {
        std::uniform_int_distribution<std::int32_t> corner(-extent, extent);
        std::uniform_real_distribution<double> coordinate(-2.0 * extent, 2.0 * extent);
        for (int trial = 0; trial < 20000; ++trial) {
            Point3 v[3];
            for (auto& c : v)
                for (double& x : c) x = corner(random);
            if (trial % 10 == 0) v[2] = v[1];
            if (trial % 10 == 1) v[2] = {2 * v[1][0] - v[0][0], 2 * v[1][1] - v[0][1], 2 * v[1][2] - v[0][2]};
            if (trial % 10 == 2) v[1] = v[2] = v[0];
            Point3 p;
            for (double& x : p) x = coordinate(random);
            if (trial % 7 == 0) p = {std::round(p[0]), std::round(p[1]), std::round(p[2])};
            ExpectConsistent(p, v[0], v[1], v[2], "extent " + std::to_string(extent) + " trial " + std::to_string(trial));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TriangleClosestPoint, NaNPointGivesNaN) {
    const Point3 v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 10, 0};
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(ClosestPointOnTriangle({nan, 1, 1}, v0, v1, v2).squaredDistance));
    EXPECT_TRUE(std::isnan(ClosestPointOnTriangle({1, nan, 1}, v0, v0, v1).squaredDistance));
}

}  // namespace
