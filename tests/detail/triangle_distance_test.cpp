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

#include "MeshQueries/detail/TriangleDistance.h"

namespace {

using MeshQueries::detail::Point3;
using MeshQueries::detail::SegmentParameter;
using MeshQueries::detail::SquaredDistanceToBox;
using MeshQueries::detail::SquaredDistanceToSegment;
using MeshQueries::detail::SquaredDistanceToTriangle;
using Box = NoxSDK::Math::boundingbox<int, 3>;

// A NaN compares unequal even to itself, so results expected to be NaN are checked with std::isnan
// or through their bits, not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Covers points inside, on a corner and outside across one, two or three axes. Expected values are
// compared exactly, because these small inputs leave no rounding to tolerate.
TEST(TriangleDistance, BoxDistance) {
    const Box box{{-2, 0, 10}, {2, 5, 20}};
    struct Case {
        double p[3];
        double expected;
    };
    // An axis adds the square of how far the point lies outside its interval, and nothing inside
    // it. For {3, 7, 8} that is 1 above x, 2 above y and 2 below z, so 1 + 4 + 4. The far point
    // repeats the product (1e9 - 2) squared, so both sides round alike.
    const Case cases[] = {
        {{0, 1, 15}, 0},       {{-2, 0, 10}, 0},      {{2.5, 1, 15}, 0.25},   {{-3, 1, 15}, 1},
        {{0, -4, 15}, 16},     {{0, 1, 21}, 1},       {{3, 7, 8}, 1 + 4 + 4}, {{-1e9, 2, 12}, (1e9 - 2) * (1e9 - 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToBox(c.p, box), c.expected);
    // A NaN coordinate must not be clamped to a distance of 0.
    const double nanPoints[][3] = {{kNaN, 1, 15}, {0, kNaN, 15}, {0, 1, kNaN}};
    // The NaN sits on one axis at a time while the other two coordinates lie inside the box, so
    // the NaN axis alone decides the result.
    for (const auto& p : nanPoints) EXPECT_TRUE(std::isnan(SquaredDistanceToBox(p, box)));
}

// The box distance written out axis by axis, in the formula's order, as the reference for the
// packed form: the two must agree to the last bit, NaN and signed zeros included.
double ReferenceBoxDistance(const double (&p)[3], const Box& box) {
    // The additions run above then below, x then y then z. Floating-point addition is not
    // associative, so another order could change the last bit and break the bitwise comparison.
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        // Converting the bound to double first is exact for a 32-bit int and keeps the subtraction
        // out of integer arithmetic, where bounds near the ends of the range could overflow.
        const double above = p[a] - static_cast<double>(box.max[a]);
        const double below = static_cast<double>(box.min[a]) - p[a];
        // The comparison is false for NaN, so NaN passes through to the sum. Writing this as
        // std::max(0.0, above) would return 0.0 for NaN and hide it.
        const double clampedAbove = above < 0.0 ? 0.0 : above;
        const double clampedBelow = below < 0.0 ? 0.0 : below;
        sum += clampedAbove * clampedAbove;
        sum += clampedBelow * clampedBelow;
    }
    return sum;
}

// Compares the two distances on 20000 random boxes and points. The fixed seed makes a failing k
// reproducible with the same standard library.
TEST(TriangleDistance, BoxDistanceIsBitIdenticalToTheFormula) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-300, 2147483647.0, -2147483648.0,
                               1e300, -1e300, inf, -inf, kNaN};
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> anyInt(kMin, kMax), smallInt(-1000, 1000);
    std::uniform_real_distribution<double> coordinate(-3e9, 3e9), near(-1100.0, 1100.0);
    // Comparing representations lets two identical NaNs count as equal and tells 0.0 from -0.0,
    // neither of which == on doubles does.
    auto bits = [](double d) {
        std::uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    for (int k = 0; k < 20000; ++k) {
        Box box;
        for (int a = 0; a < 3; ++a) {
            // Odd k draws bounds from the full int range, even k from -1000 to 1000, where the
            // points drawn from near often fall inside or just outside the box.
            int x = k % 2 ? anyInt(random) : smallInt(random);
            int y = k % 2 ? anyInt(random) : smallInt(random);
            // Pins one bound of each axis to an end of the int range: k = 0 and 21 give a lowest
            // minimum, k = 7 and 14 a highest maximum.
            if (k % 7 == 0) x = (k % 3 == 0) ? kMin : kMax;
            // The two draws come in either order, so they are sorted to keep min <= max on each
            // axis.
            box.min[a] = std::min(x, y);
            box.max[a] = std::max(x, y);
        }
        double p[3];
        for (int a = 0; a < 3; ++a) {
            const int pick = static_cast<int>(random() % 8);
            // Of eight equally likely picks, 0 takes a special value, 1 lands exactly on the lower
            // face, 2 to 4 stay near the small boxes, and 5 to 7 range up to 3e9 in magnitude,
            // beyond the int range.
            p[a] = pick == 0   ? specials[random() % std::size(specials)]
                   : pick == 1 ? static_cast<double>(box.min[a])
                   : pick < 5  ? near(random)
                               : coordinate(random);
        }
        const double expected = ReferenceBoxDistance(p, box), actual = SquaredDistanceToBox(p, box);
        ASSERT_EQ(bits(actual), bits(expected)) << k << ": " << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(TriangleDistance, SegmentParameterAndDistance) {
    const Point3 s0{0, 0, 0}, s1{10, 0, 0};
    // The parameter is the fraction of the way from s0 to s1 and is not clamped: x = 5 on a length
    // of 10 gives 0.5, and x = -5 gives -0.5. Coincident ends have no direction, and 0.5 is the
    // value pinned for them.
    EXPECT_EQ(SegmentParameter({5, 3, 0}, s0, s1), 0.5);
    EXPECT_EQ(SegmentParameter({-5, 3, 0}, s0, s1), -0.5);
    EXPECT_EQ(SegmentParameter({7, 1, 1}, {4, 4, 4}, {4, 4, 4}), 0.5);  // coincident ends

    struct Case {
        Point3 p;
        double expected;
    };
    // Past the ends the nearest point is the end itself: {-3, 4, 0} is 3 and 4 away from s0, {13,
    // 0, 4} is 3 and 4 away from s1, and both give 9 + 16 = 25.
    const Case cases[] = {{{5, 3, 0}, 9}, {{-3, 4, 0}, 25}, {{13, 0, 4}, 25}, {{0, 0, 0}, 0}, {{10, 0, 0}, 0}};
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToSegment(c.p, s0, s1), c.expected);
    EXPECT_EQ(SquaredDistanceToSegment({7, 1, 1}, {4, 4, 4}, {4, 4, 4}), 9 + 9 + 9);
}

// Independent closest point: the plane projection when it falls inside the triangle, otherwise
// the nearest of the three edges, all in long double.
long double OracleSegment(const Point3& p, const Point3& a, const Point3& b) {
    // Projects p onto the line through a and b, clamps to the segment and measures to that point.
    // Casting before subtracting carries out the differences in long double.
    long double ab[3], ap[3], len2 = 0, dot = 0;
    for (int i = 0; i < 3; ++i) {
        ab[i] = (long double)b[i] - a[i];
        ap[i] = (long double)p[i] - a[i];
        len2 += ab[i] * ab[i];
        dot += ap[i] * ab[i];
    }
    // With a == b both dot and len2 are 0, and dividing them would give NaN. Taking t = 0 instead
    // measures to a, which is the whole segment.
    const long double t = len2 == 0 ? 0 : std::clamp(dot / len2, 0.0L, 1.0L);
    long double d = 0;
    for (int i = 0; i < 3; ++i) {
        const long double q = a[i] + t * ab[i] - p[i];
        d += q * q;
    }
    return d;
}

// Takes the smallest edge distance, then lowers it to the plane distance when the projection of p
// falls inside the triangle.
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
    // The squared normal is zero when the corners are collinear or coincide. There is then no
    // plane to project onto, and the edge minimum stands as the answer.
    const long double n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    long double best = std::min({OracleSegment(p, a, b), OracleSegment(p, b, c), OracleSegment(p, a, c)});
    if (n2 > 0) {
        // The normal is not unit length, so h is the offset divided by |n| and the squared
        // distance is h * h * n2. For corners (0,0,0), (10,0,0), (0,10,0) and p = (1,1,2), n is
        // (0,0,100), h is 200 / 10000 = 0.02, and the result is 0.0004 * 10000 = 4.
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
        // Solves the 2x2 system for q = s * e0 + t * e1. In exact arithmetic det equals n2, so the
        // n2 > 0 test above also guards this division. In the example q0 = q1 = 10 and det =
        // 10000, giving s = t = 0.1.
        const long double s = (d11 * q0 - d01 * q1) / det, t = (d00 * q1 - d01 * q0) / det;
        if (s >= 0 && t >= 0 && s + t <= 1) best = std::min(best, h * h * n2);
    }
    return best;
}

TEST(TriangleDistance, AgreesWithIndependentClosestPointOnRandomTriangles) {
    std::mt19937_64 rng(7);
    // Corners are small integers, so edge vectors are exact in double and the degenerate shapes
    // built below are exactly degenerate.
    std::uniform_int_distribution<int> corner(-500, 500);
    std::uniform_real_distribution<double> coord(-800, 800);
    for (int trial = 0; trial < 20000; ++trial) {
        Point3 v[3];
        for (auto& c : v)
            for (double& x : c) x = corner(rng);
        if (trial % 10 == 0) v[2] = v[1];                                                    // zero-length edge
        // Reflecting v0 through v1 makes v1 the midpoint of v0 and v2. With this line and its
        // neighbours, three trials in ten are degenerate.
        if (trial % 10 == 1) v[2] = {2 * v[1][0] - v[0][0], 2 * v[1][1] - v[0][1], 2 * v[1][2] - v[0][2]};  // collinear
        if (trial % 10 == 2) v[1] = v[2] = v[0];                                                        // one point
        Point3 p;
        for (double& x : p) x = coord(rng);
        const double got = SquaredDistanceToTriangle(p, v[0], v[1], v[2]);
        const long double expected = OracleTriangle(p, v[0], v[1], v[2]);
        ASSERT_GE(got, 0.0);
        // The tolerance is relative for expected values above 1 and absolute below, so a distance
        // near zero is not held to a vanishing error.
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
        // The point is the corner itself, so even the triangle with coordinates in the hundred
        // thousands must give exactly 0.0, with no rounding residue.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(SquaredDistanceToTriangle(t[k], t[0], t[1], t[2]), 0.0);
        // Interior and edge points in the plane: zero up to rounding, never negative.
        const double weights[][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0.1, 0.2, 0.7}, {0, 0.25, 0.75}};
        for (const auto& w : weights) {
            Point3 p;
            // This weighted sum rounds, so p may sit slightly off the plane or edge. That is why
            // an upper bound is checked below instead of equality with zero.
            for (int i = 0; i < 3; ++i) p[i] = w[0] * t[0][i] + w[1] * t[1][i] + w[2] * t[2][i];
            const double d = SquaredDistanceToTriangle(p, t[0], t[1], t[2]);
            // A slightly negative result would turn into NaN in a caller that takes its square
            // root, so rounding must not push the value below zero.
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
    // The corner order matters: in the second case v2 lies between v0 and v1, so the far end is v1
    // and the result is 9 + 16 = 25. In the third, the triangle shrinks to a segment from z = 2 to
    // z = 8, and p at z = 6 is 3 away in y, giving 9.
    const Case cases[] = {
        {"collinear, nearest the inner part", {0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {7, 3, 4}, 25},
        {"collinear, beyond the far end", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {13, 0, 4}, 25},
        {"two corners coincide", {2, 2, 2}, {2, 2, 2}, {2, 2, 8}, {2, 5, 6}, 9},
        {"all corners coincide", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {5, 6, 7}, 1 + 4 + 9},
    };
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToTriangle(c.p, c.v0, c.v1, c.v2), c.expected) << c.name;
}

// Every branch of the region method, and the degenerate fallback, on integer corners and points with
// many significant bits. The expected values were computed apart from this code, with each formula
// in its fixed operation order. Most of these inputs give a different last bit under a reordered
// formula (for instance c - b0*b0/a00 in place of b0*(-b0/a00) + c) or a fused multiply-add, so
// the comparison is exact: such a change would reorder ties between equally close triangles.
TEST(TriangleDistance, EveryRegionGivesTheBitExactValueOfItsFormula) {
    struct Case {
        // Printed on failure. The text before the colon is the sign test that selects the region.
        // After it, at0, at1 and at2 mean the nearest point is that corner, on01 and on02 an edge
        // from v0, and Q the face when s+t<=det or the edge from v1 to v2 when s+t>det.
        const char* region;
        Point3 p, v0, v1, v2;
        double expected;
    };
    // Hexadecimal literals state each double exactly. In the first row p is about (326.8, -276.8,
    // -48.1) and the nearest corner v1 is (88, -247, -293), so the squares add up to about 117900,
    // which is 0x1.cc8c...p+16.
    const Case cases[] = {
        {"s+t<=det, s<0, t<0, b0<0: at1", {0x1.46c8f299c1fb6p+8, -0x1.14d0d11e7a363p+8, -0x1.80856bb872fa0p+5}, {-170, -215, -123}, {88, -247, -293}, {-239, -221, -102}, 0x1.cc8c4f9781c90p+16},
        {"s+t<=det, s<0, t<0, b0<0: on01", {0x1.8213720000000p+7, 0x1.d1eb5a0000000p+7, -0x1.0204e60000000p+5}, {-18, 152, -115}, {268, 110, -48}, {-299, 144, -144}, 0x1.a829f6ccc5ad0p+13},
        {"s+t<=det, s<0: at0", {-0x1.eba6a282ecc34p+6, -0x1.2cd7f1688efc6p+8, -0x1.667cadef40fdbp+8}, {-76, -53, -204}, {98, 185, -105}, {-132, 40, -182}, 0x1.55c575da1c445p+16},
        {"s+t<=det, s<0: at2", {0x1.8e81340000000p+3, 0x1.fa07200000000p+1, 0x1.45c2a00000000p+8}, {-154, 299, -289}, {-186, -65, -6}, {-87, -75, 275}, 0x1.2434bf6e209f0p+14},
        {"s+t<=det, s<0: on02", {-0x1.c2295e0000000p+7, -0x1.6fdad20000000p+7, 0x1.1fafc00000000p+6}, {-246, 81, 208}, {22, 130, 128}, {171, -282, -50}, 0x1.1d092901b7c41p+15},
        {"s+t<=det, s>=0, t<0: at0", {0x1.2d1bff29c3958p+7, 0x1.7e1dabb7446e2p+8, 0x1.5c5bfb4074a74p+8}, {-193, 46, 282}, {18, -188, 161}, {-218, -85, -54}, 0x1.cbc7a337df8edp+17},
        {"s+t<=det, s>=0, t<0: at1", {-0x1.565ac40000000p+8, -0x1.4222620000000p+6, 0x1.6c8d860000000p+8}, {27, -58, -243}, {-251, 160, 177}, {41, 78, -299}, 0x1.8c021e59ab0c4p+16},
        {"s+t<=det, s>=0, t<0: on01", {-0x1.5d0e560000000p+6, 0x1.1be1be0000000p+5, -0x1.30a89e0000000p+8}, {42, 39, 146}, {88, 197, -221}, {-85, 299, 201}, 0x1.f21011e2f4dacp+15},
        {"s+t<=det, s>=0, t>=0: Q", {0x1.f778880000000p+7, 0x1.9d21f80000000p+6, -0x1.f0d5b20000000p+6}, {-3, -19, 176}, {7, 200, -45}, {274, -28, -270}, 0x1.70468a7c28990p+13},
        {"s+t>det, s<0: at0", {0x1.60069d1210c0cp+7, -0x1.9516c1eaf4b41p+7, 0x1.fa727e2002d68p+7}, {36, -128, 20}, {-253, 231, -221}, {-26, 18, 0}, 0x1.36c1bf7971be2p+16},
        {"s+t>det, s<0: at1", {0x1.317d13826fce4p+8, -0x1.5bafa69c79ae4p+6, -0x1.5db87844ccf72p+8}, {-251, 50, 91}, {168, 199, 46}, {-81, 137, 21}, 0x1.f67081d9ff20ap+17},
        {"s+t>det, s<0: at2", {0x1.5979ab03fa66ep+8, -0x1.1ee48163eb408p+8, -0x1.0d8d590701244p+7}, {1, 279, -114}, {-147, -117, 79}, {165, -174, -190}, 0x1.79db7c69498d8p+15},
        {"s+t>det, s<0: on02", {0x1.1085200000000p+7, -0x1.00b1b40000000p+5, -0x1.b396980000000p+5}, {164, -94, -256}, {-14, 213, 129}, {133, 26, -84}, 0x1.04a007c995288p+12},
        {"s+t>det, s>=0, t<0: at0", {-0x1.4ddc4915b7fb0p+8, -0x1.5a761cc13643cp+8, -0x1.082df7bad3b1ap+8}, {-129, 181, 142}, {-102, 139, 189}, {34, 178, 286}, 0x1.d9cb4a3bfc436p+18},
        {"s+t>det, s>=0, t<0: at1", {-0x1.70df5cd10b8a8p+5, 0x1.4b7cb10f8b820p+7, 0x1.8e99189cca69ep+8}, {24, 256, -231}, {116, 42, 269}, {-3, -280, 198}, 0x1.c826ec621f3f8p+15},
        {"s+t>det, s>=0, t<0: at2", {0x1.869c8e0000000p+6, -0x1.606c880000000p+3, -0x1.ff67820000000p+7}, {-130, 166, 281}, {-16, 164, -14}, {65, 169, -88}, 0x1.e135fe149c5e8p+15},
        {"s+t>det, s>=0, t<0: on01", {-0x1.f381de9e84b64p+6, -0x1.4ed140d908ddbp+7, -0x1.f18d269c9ffe4p+6}, {-299, 219, 5}, {-55, -152, -16}, {299, -228, -44}, 0x1.011411af9f4b0p+14},
        {"s+t>det, s>=0, t>=0: at1", {-0x1.6e4fb3e4214e6p+8, 0x1.e27cd9903b280p+1, -0x1.947c6614e92a0p+7}, {289, 101, 67}, {-198, -28, -23}, {92, -246, -161}, 0x1.e03416e405cc8p+15},
        {"s+t>det, s>=0, t>=0: at2", {-0x1.6033d6977fcf4p+6, -0x1.83e1f2bcdbdddp+8, 0x1.bb935354ce68cp+7}, {181, 253, 262}, {187, 106, -146}, {-63, -145, 235}, 0x1.d3241e9273278p+15},
        {"degenerate, inside an edge", {0x1.71e4d9b35890cp+7, -0x1.25eaa7e035018p+6, -0x1.fcadcee0bb1e2p+7}, {-48, 89, 256}, {-196, 287, -45}, {-344, 485, -346}, 0x1.1c6ea1eca2990p+18},
        {"degenerate", {0x1.9f9fec0000000p+6, 0x1.d4c3540000000p+7, -0x1.44b3860000000p+8}, {163, 273, 176}, {162, 220, -106}, {161, 167, -388}, 0x1.876fc6c969e2bp+12},
        {"s+t>det, s<0: Q", {0x1.2fcd54aed80e2p+8, 0x1.8f6be1ff2123ap+8, 0x1.714693894b6ccp+7}, {-247, 187, -193}, {238, -56, 258}, {13, 105, -59}, 0x1.5e4a9c27950b2p+17},
        {"s+t>det, s>=0, t<0: Q", {0x1.15939fca85050p+5, 0x1.489c8c56b1680p+4, -0x1.11f572e957300p+8}, {10, -281, -108}, {126, -103, -207}, {150, -87, -262}, 0x1.860c1afa68840p+14},
        {"s+t>det, s>=0, t>=0: Q", {0x1.095c7e2cd68f6p+8, -0x1.5d77d30a0b7dep+8, -0x1.737a4f80faab3p+8}, {10, -155, -208}, {251, -258, 105}, {163, -139, -285}, 0x1.e658dd558ec8ep+15},
    };
    // EXPECT_EQ on doubles allows no tolerance, unlike EXPECT_DOUBLE_EQ, which accepts a few units
    // in the last place and would let a reordered formula pass.
    for (const Case& c : cases) EXPECT_EQ(SquaredDistanceToTriangle(c.p, c.v0, c.v1, c.v2), c.expected) << c.region;
}

// Comparisons with NaN are false, so such a point can fall through the region tests into an
// arbitrary branch. Whichever branch is reached must carry the NaN into its result instead of
// returning a plausible distance.
TEST(TriangleDistance, NaNPointGivesNaN) {
    const Point3 v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 10, 0};
    for (int axis = 0; axis < 3; ++axis) {
        Point3 p{1, 1, 1};
        // One coordinate at a time is NaN. The z axis matters in particular, because these
        // triangles lie in z = 0 and have no extent along it.
        p[axis] = kNaN;
        EXPECT_TRUE(std::isnan(SquaredDistanceToTriangle(p, v0, v1, v2)));
        EXPECT_TRUE(std::isnan(SquaredDistanceToTriangle(p, v0, v0, v1)));  // degenerate path
    }
}

}  // namespace
