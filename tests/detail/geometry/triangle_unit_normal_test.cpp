// A triangle's unit normal against the exact cross product of its integer corners: exactly zero
// for collinear and coinciding corners (also where a cross product in double would round to
// something else), each component of the exact one's sign, and within 2^-50 of the exact direction.

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "MeshQueries/detail/geometry/TriangleUnitNormal.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/support/ExactTriangleNormal.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::UnitNormalOfCorners;
using ozbl_test::IntegerCorners;

constexpr std::int64_t kMax = 2147483647, kMin = -2147483647 - 1;  // the corners' integer range
constexpr std::int64_t kStep[3] = {1431655765, 1431655764, 1431655763};  // two steps span the range
constexpr std::int64_t kBelow = (std::int64_t{1} << 26) - 1, kAbove = (std::int64_t{1} << 26) + 1;

// The promise for every triangle: zero exactly when the exact cross product is, otherwise each
// component has the exact one's sign (0 included) and lies within 2^-50 of the exact unit
// normal's, relative to it.
void ExpectMatchesExactNormal(const IntegerCorners& v, const std::string& what) {
    const Point3 n = UnitNormalOfCorners(v[0], v[1], v[2]);
    const std::array<ozbl_test::ExactInt, 3> cross = ozbl_test::ExactCross(v);
    const std::array<long double, 3> exact = ozbl_test::ExactUnitNormal(v);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ((n[a] > 0) - (n[a] < 0), ozbl_test::Sign(cross[a])) << what << " component " << a;
        EXPECT_LE(std::abs(static_cast<long double>(n[a]) - exact[a]), std::ldexp(std::abs(exact[a]), -50))
            << what << " component " << a;
    }
    if (cross[0] == 0 && cross[1] == 0 && cross[2] == 0) {
        for (int a = 0; a < 3; ++a) EXPECT_EQ(Bits(n[a]), Bits(0.0)) << what;  // +0, not -0
    }
}

TEST(TriangleUnitNormal, TableOfOrientationsAndDegenerateTriangles) {
    struct Case {
        const char* name;
        IntegerCorners v;
        Point3 expected;  // exactly; empty cases are checked against the oracle alone
        bool exactExpected;
    };
    const Case cases[] = {
        {"counter-clockwise in z = 0", {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}, {0, 0, 1}, true},
        {"the same, corners turned", {{{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}}, {0, 0, -1}, true},
        {"in x = 5, far out", {{{5, kMin, kMin}, {5, kMax, kMin}, {5, kMin, kMax}}}, {1, 0, 0}, true},
        {"in y = -3", {{{0, -3, 0}, {0, -3, 7}, {9, -3, 0}}}, {0, 1, 0}, true},
        {"collinear", {{{0, 0, 0}, {5, 5, 5}, {10, 10, 10}}}, {0, 0, 0}, true},
        {"two corners coincide", {{{2, 2, 2}, {2, 2, 2}, {2, 2, 8}}}, {0, 0, 0}, true},
        {"all corners coincide", {{{4, 4, 4}, {4, 4, 4}, {4, 4, 4}}}, {0, 0, 0}, true},
        // Collinear across the whole range: in double the cross product's terms (near 2^63) round,
        // and their differences need not vanish.
        {"collinear over the whole range", {{{kMin, kMin + 2, kMin + 4}, {-1, 1, 3}, {kMax - 2, kMax, kMax}}},
         {0, 0, 0}, false},
        {"collinear, odd steps, far out",
         {{{kMin + 3, kMin + 5, kMin + 7},
           {kMin + 3 + kStep[0], kMin + 5 + kStep[1], kMin + 7 + kStep[2]},
           {kMin + 3 + 2 * kStep[0], kMin + 5 + 2 * kStep[1], kMin + 7 + 2 * kStep[2]}}},
         {0, 0, 0}, true},
        // Either side of the edge length up to which double arithmetic forms the cross product.
        {"collinear, edges just below 2^26", {{{7, -5, 3}, {7 + kBelow, -5 - kBelow + 2, 3 + kBelow - 4}, {7 - kBelow, -5 + kBelow - 2, 3 - kBelow + 4}}},
         {0, 0, 0}, true},
        {"collinear, edges just above 2^26", {{{7, -5, 3}, {7 + kAbove, -5 - kAbove + 2, 3 + kAbove - 4}, {7 - kAbove, -5 + kAbove - 2, 3 - kAbove + 4}}},
         {0, 0, 0}, true},
        {"sliver, edges just above 2^26", {{{0, 0, 0}, {kAbove, kAbove - 2, 1}, {kAbove + 2, kAbove, 1}}}, {0, 0, 0}, false},
        // A sliver whose exact cross product is tiny next to its terms: the normal keeps its
        // direction.
        {"sliver one unit off a long line", {{{kMin, kMin, 0}, {kMax, kMax - 1, 0}, {0, 0, 0}}}, {0, 0, 1}, true},
        {"general", {{{-170, -215, -123}, {88, -247, -293}, {-239, -221, -102}}}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        ExpectMatchesExactNormal(c.v, c.name);
        if (c.exactExpected) {
            const Point3 n = UnitNormalOfCorners(c.v[0], c.v[1], c.v[2]);
            for (int a = 0; a < 3; ++a) EXPECT_EQ(n[a], c.expected[a]) << c.name;
        }
    }
}

// Random triangles small and across the whole integer range, a quarter of them collinear (a corner
// on the line through the others at an integer multiple) and a tenth with coinciding corners.
TEST(TriangleUnitNormal, RandomTrianglesAgainstTheExactCrossProduct) {
    std::mt19937_64 random(29);
    for (const std::int64_t extent : {std::int64_t{4}, std::int64_t{3000}, kMax / 2}) {
        std::uniform_int_distribution<std::int64_t> coordinate(-extent, extent);
        for (int trial = 0; trial < 20000; ++trial) {
            IntegerCorners v;
            for (auto& corner : v)
                for (auto& x : corner) x = coordinate(random);
            if (trial % 4 == 0) {  // v2 = v0 + k (v1 - v0) for k in -1, 2
                const std::int64_t k = trial % 8 == 0 ? -1 : 2;
                for (int a = 0; a < 3; ++a) v[2][a] = v[0][a] + k * (v[1][a] - v[0][a]);
                bool inRange = true;
                for (int a = 0; a < 3; ++a) inRange = inRange && v[2][a] >= kMin && v[2][a] <= kMax;
                if (!inRange) v[2] = v[0];
            }
            if (trial % 10 == 1) v[1] = v[2];
            ExpectMatchesExactNormal(v, "extent " + std::to_string(extent) + " trial " + std::to_string(trial));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
