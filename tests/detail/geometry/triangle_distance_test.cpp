// Squared distances from a point to a box, a segment and a triangle, against hand values and an
// independent closest-point computation in long double.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/geometry/TriangleRegionCases.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::SegmentParameter;
using MeshQueries::detail::SquaredDistanceToBox;
using MeshQueries::detail::SquaredDistanceToSegment;
using Box = NoxSDK::Math::boundingbox<int, 3>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected values are worked by hand and compared exactly. {3, 7, 8} lies 1 beyond the x
// maximum, 2 beyond the y maximum and 2 below the z minimum, giving 1 + 4 + 4. The last
// expectation is written as a product because its square exceeds 2^53, so it must round the same
// way as the measured one.
TEST(TriangleDistance, BoxDistance) {
    const Box box{{-2, 0, 10}, {2, 5, 20}};
    struct Case {
        Point3 p;
        double expected;
    };
    const Case cases[] = {
        {{0, 1, 15}, 0},       {{-2, 0, 10}, 0},      {{2.5, 1, 15}, 0.25},   {{-3, 1, 15}, 1},
        {{0, -4, 15}, 16},     {{0, 1, 21}, 1},       {{3, 7, 8}, 1 + 4 + 4}, {{-1e9, 2, 12}, (1e9 - 2) * (1e9 - 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToBox(c.p, box), c.expected);
    // A NaN coordinate must not be clamped to a distance of 0.
    const Point3 nanPoints[] = {{kNaN, 1, 15}, {0, kNaN, 15}, {0, 1, kNaN}};
    for (const auto& p : nanPoints) EXPECT_TRUE(std::isnan(SquaredDistanceToBox(p, box)));
}

// The box distance written out axis by axis, in the formula's order, as the reference for the
// packed form: the two must agree to the last bit, NaN and signed zeros included.
double ReferenceBoxDistance(const Point3& p, const Box& box) {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        // The box bounds are converted to double before subtracting, so bounds at the limits of
        // int cannot overflow.
        const double above = p[a] - static_cast<double>(box.max[a]);
        const double below = static_cast<double>(box.min[a]) - p[a];
        // The comparison is written so that NaN passes through: NaN < 0.0 is false, which selects
        // the value itself. std::max(0.0, above) would return 0.0 for NaN and hide it.
        const double clampedAbove = above < 0.0 ? 0.0 : above;
        const double clampedBelow = below < 0.0 ? 0.0 : below;
        // With min <= max at most one of the two terms is nonzero. For p = 2.5 in [-2, 2], above
        // is 0.5 and below is -4.5, clamped to 0, so the axis adds 0.25.
        sum += clampedAbove * clampedAbove;
        sum += clampedBelow * clampedBelow;
    }
    return sum;
}

TEST(TriangleDistance, BoxDistanceIsBitIdenticalToTheFormula) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // These values reach the corners of double arithmetic: 1e300 squares to infinity, 1e-300
    // squares to 0, and the two int limits can coincide with a box face.
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-300, 2147483647.0, -2147483648.0,
                               1e300, -1e300, inf, -inf, kNaN};
    // The fixed seed repeats the same sequence on every run with the same standard library, so a
    // reported k can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> anyInt(kMin, kMax), smallInt(-1000, 1000);
    std::uniform_real_distribution<double> coordinate(-3e9, 3e9), near(-1100.0, 1100.0);
    for (int k = 0; k < 20000; ++k) {
        Box box;
        for (int a = 0; a < 3; ++a) {
            // Even rounds draw small boxes, odd rounds use the whole int range. Every seventh
            // round then pins x to a limit on all axes: k = 7 gives kMax, k = 21 gives kMin.
            int x = k % 2 ? anyInt(random) : smallInt(random);
            int y = k % 2 ? anyInt(random) : smallInt(random);
            if (k % 7 == 0) x = (k % 3 == 0) ? kMin : kMax;
            // Sorting the two draws keeps min <= max on each axis, whatever was drawn or pinned
            // above.
            box.min[a] = std::min(x, y);
            box.max[a] = std::max(x, y);
        }
        Point3 p;
        for (int a = 0; a < 3; ++a) {
            const int pick = static_cast<int>(random() % 8);
            // Out of eight picks, one takes a special value, one lies exactly on the minimum face,
            // three fall near the small boxes and three spread beyond the int range.
            p[a] = pick == 0   ? specials[random() % std::size(specials)]
                   : pick == 1 ? static_cast<double>(box.min[a])
                   : pick < 5  ? near(random)
                               : coordinate(random);
        }
        const double expected = ReferenceBoxDistance(p, box), actual = SquaredDistanceToBox(p, box);
        // Bits are compared because == would reject two equal NaNs and accept 0.0 for -0.0.
        ASSERT_EQ(Bits(actual), Bits(expected)) << k << ": " << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(TriangleDistance, SegmentParameterAndDistance) {
    const Point3 s0{0, 0, 0}, s1{10, 0, 0};
    EXPECT_EQ(SegmentParameter({5, 3, 0}, s0, s1), 0.5);
    // The parameter is not clamped to the segment: a point 5 before s0 on a length of 10 gives -50
    // / 100 = -0.5.
    EXPECT_EQ(SegmentParameter({-5, 3, 0}, s0, s1), -0.5);
    // Here the squared length is 0, so a plain quotient would be 0 / 0. The expected result is a
    // finite 0.5, and any parameter names the same point.
    EXPECT_EQ(SegmentParameter({7, 1, 1}, {4, 4, 4}, {4, 4, 4}), 0.5);  // coincident ends

    struct Case {
        Point3 p;
        double expected;
    };
    // The second and third points project outside the segment and are measured to its ends, both
    // as 9 + 16 = 25.
    const Case cases[] = {{{5, 3, 0}, 9}, {{-3, 4, 0}, 25}, {{13, 0, 4}, 25}, {{0, 0, 0}, 0}, {{10, 0, 0}, 0}};
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToSegment(c.p, s0, s1), c.expected);
    EXPECT_EQ(SquaredDistanceToSegment({7, 1, 1}, {4, 4, 4}, {4, 4, 4}), 9 + 9 + 9);
}

// Independent closest point: the plane projection when it falls inside the triangle, otherwise
// the nearest of the three edges, all in long double.
long double OracleSegment(const Point3& p, const Point3& a, const Point3& b) {
    long double ab[3], ap[3], len2 = 0, dot = 0;
    for (int i = 0; i < 3; ++i) {
        ab[i] = (long double)b[i] - a[i];
        ap[i] = (long double)p[i] - a[i];
        len2 += ab[i] * ab[i];
        dot += ap[i] * ab[i];
    }
    // Coincident ends use t = 0, which measures to a and avoids dividing by zero. Otherwise
    // clamping moves a projection past an end onto it, for example 1.3 to 1.
    const long double t = len2 == 0 ? 0 : std::clamp(dot / len2, 0.0L, 1.0L);
    long double d = 0;
    for (int i = 0; i < 3; ++i) {
        const long double q = a[i] + t * ab[i] - p[i];
        d += q * q;
    }
    return d;
}

long double OracleTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    long double e0[3], e1[3], n[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        e0[i] = (long double)b[i] - a[i];
        e1[i] = (long double)c[i] - a[i];
        ap[i] = (long double)p[i] - a[i];
    }
    n[0] = e0[1] * e1[2] - e0[2] * e1[1];
    n[1] = e0[2] * e1[0] - e0[0] * e1[2];
    n[2] = e0[0] * e1[1] - e0[1] * e1[0];
    const long double n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // The edge distances hold for degenerate triangles too, so best is already a valid answer when
    // the normal is zero and the plane step is skipped.
    long double best = std::min({OracleSegment(p, a, b), OracleSegment(p, b, c), OracleSegment(p, a, c)});
    if (n2 > 0) {
        // h is the height divided by the length of n, so h * n is the offset from the plane and h
        // * h * n2 the squared distance. For n = {0, 0, 100} and a point 3 above, h = 300 / 10000
        // = 0.03 and 0.0009 * 10000 = 9.
        const long double h = (ap[0] * n[0] + ap[1] * n[1] + ap[2] * n[2]) / n2;
        long double q[3];
        for (int i = 0; i < 3; ++i) q[i] = ap[i] - h * n[i];  // projection, relative to a
        // Barycentric coordinates of the projection.
        const long double d00 = e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2];
        const long double d01 = e0[0] * e1[0] + e0[1] * e1[1] + e0[2] * e1[2];
        const long double d11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
        const long double q0 = q[0] * e0[0] + q[1] * e0[1] + q[2] * e0[2];
        const long double q1 = q[0] * e1[0] + q[1] * e1[1] + q[2] * e1[2];
        const long double det = d00 * d11 - d01 * d01;
        // Cramer's rule solves q = s * e0 + t * e1. Mathematically det equals n2, which is
        // positive in this branch.
        const long double s = (d11 * q0 - d01 * q1) / det, t = (d00 * q1 - d01 * q0) / det;
        // On the border the plane and edge distances agree, so rounding that tips this test either
        // way barely changes the result.
        if (s >= 0 && t >= 0 && s + t <= 1) best = std::min(best, h * h * n2);
    }
    return best;
}

TEST(TriangleDistance, AgreesWithIndependentClosestPointOnRandomTriangles) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> corner(-500, 500);
    std::uniform_real_distribution<double> coord(-800, 800);
    for (int trial = 0; trial < 20000; ++trial) {
        Point3 v[3];
        for (auto& c : v)
            for (double& x : c) x = corner(rng);
        if (trial % 10 == 0) v[2] = v[1];                                                    // zero-length edge
        // Reflecting v[0] through v[1] makes v[1] the midpoint, so the longest edge is the one
        // from v[0] to v[2].
        if (trial % 10 == 1) v[2] = {2 * v[1][0] - v[0][0], 2 * v[1][1] - v[0][1], 2 * v[1][2] - v[0][2]};  // collinear
        if (trial % 10 == 2) v[1] = v[2] = v[0];                                                        // one point
        Point3 p;
        for (double& x : p) x = coord(rng);
        const double got = SquaredDistanceToTriangle(p, v[0], v[1], v[2]);
        const long double expected = OracleTriangle(p, v[0], v[1], v[2]);
        ASSERT_GE(got, 0.0);
        // The tolerance is absolute, 1e-9, for squared distances below 1 and relative above that.
        ASSERT_NEAR(got, (double)expected, 1e-9 * std::max(1.0L, expected)) << "trial " << trial;
    }
}

TEST(TriangleDistance, CornersAreExactlyZeroAndInPlanePointsNearlyZero) {
    const Point3 triangles[][3] = {
        {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}},
        {{3, -7, 2}, {-40, 25, 9}, {17, 31, -60}},
        {{100000, 200000, -300000}, {100450, 200010, -299700}, {99980, 200300, -300100}},
    };
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(SquaredDistanceToTriangle(t[k], t[0], t[1], t[2]), 0.0);
        // Interior and edge points in the plane: zero up to rounding, never negative.
        const double weights[][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0.1, 0.2, 0.7}, {0, 0.25, 0.75}};
        for (const auto& w : weights) {
            Point3 p;
            // Each set of weights sums to 1, which keeps p on the triangle; a zero weight puts it
            // on an edge. Rounding can still lift p slightly off the plane, hence the small upper
            // limit below.
            for (int i = 0; i < 3; ++i) p[i] = w[0] * t[0][i] + w[1] * t[1][i] + w[2] * t[2][i];
            const double d = SquaredDistanceToTriangle(p, t[0], t[1], t[2]);
            // A result rounded below zero would turn into NaN under a square root.
            EXPECT_GE(d, 0.0);
            EXPECT_LE(d, 1e-8);
        }
    }
}

TEST(TriangleDistance, DegenerateTrianglesMeasureToTheirEdges) {
    struct Case {
        const char* name;
        Point3 v0, v1, v2, p;
        double expected;
    };
    // In the second case v2 lies between the other corners, so the far end is v1 and the result is
    // 3 * 3 + 4 * 4 = 25.
    const Case cases[] = {
        {"collinear, nearest the inner part", {0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {7, 3, 4}, 25},
        {"collinear, beyond the far end", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {13, 0, 4}, 25},
        {"two corners coincide", {2, 2, 2}, {2, 2, 2}, {2, 2, 8}, {2, 5, 6}, 9},
        {"all corners coincide", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {5, 6, 7}, 1 + 4 + 9},
    };
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToTriangle(c.p, c.v0, c.v1, c.v2), c.expected) << c.name;
}

// Every branch of the region method and the degenerate fallback, to the last bit (the cases and
// why the comparison is exact: TriangleRegionCases.h, shared with the closest-point tests).
TEST(TriangleDistance, EveryRegionGivesTheBitExactValueOfItsFormula) {
    for (const TriangleRegions::RegionCase& c : TriangleRegions::kRegionCases)
        EXPECT_EQ(SquaredDistanceToTriangle(c.p, c.v0, c.v1, c.v2), c.expected) << c.region;
}

TEST(TriangleDistance, NaNPointGivesNaN) {
    const Point3 v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 10, 0};
    for (int axis = 0; axis < 3; ++axis) {
        Point3 p{1, 1, 1};
        // The triangle lies in z = 0, yet a NaN in z still spreads through products with zero
        // components, since 0 * NaN is NaN.
        p[axis] = kNaN;
        EXPECT_TRUE(std::isnan(SquaredDistanceToTriangle(p, v0, v1, v2)));
        EXPECT_TRUE(std::isnan(SquaredDistanceToTriangle(p, v0, v0, v1)));  // degenerate path
    }
}

}  // namespace
