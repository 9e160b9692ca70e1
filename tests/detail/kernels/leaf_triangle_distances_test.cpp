// The triangles of a leaf measured together in wide vector registers against the formula for one
// triangle, to the last bit.

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/geometry/TriangleRegionCases.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::kWideTriangleLanes;
using MeshQueries::detail::SquaredDistancesToTrianglesWide;

struct Triangle {
    MStlVertex corners[3];
};

// Measures `triangles` (1 to 4) from P both ways, the handles in an array exactly as long as
// `triangles` so that the sanitizers see any read past it, and compares every distance.
void ExpectSameBits(const Point3& P, const std::vector<Triangle>& triangles, const char* what, int trial) {
    std::vector<MStlTriangle> records;
    records.reserve(triangles.size());
    for (const Triangle& t : triangles) records.emplace_back(&t.corners[0], &t.corners[1], &t.corners[2]);
    std::vector<Handle> handles;
    for (const MStlTriangle& r : records) handles.emplace_back(&r);
    double wide[kWideTriangleLanes];
    SquaredDistancesToTrianglesWide(P, handles.data(), unsigned(handles.size()), wide);
    for (std::size_t k = 0; k < handles.size(); ++k) {
        const double formula = SquaredDistanceToTriangle(P, records[k]);
        if (std::isnan(formula)) {
            EXPECT_TRUE(std::isnan(wide[k])) << what << " trial " << trial << " lane " << k;
        } else {
            ASSERT_TRUE(SameBits(wide[k], formula)) << what << " trial " << trial << " lane " << k << ": "
                                                    << wide[k] << " vs " << formula;
        }
    }
}

MStlVertex ToVertex(const Point3& p) { return MStlVertex{int(p[0]), int(p[1]), int(p[2])}; }

// Every branch of the region method and the collinear fallback, each case in every lane and beside
// cases of other branches, also with fewer than four triangles; and the known values themselves.
TEST(LeafTriangleDistances, EveryRegionInEveryLane) {
    if (!MeshQueries::detail::WideTriangleDistancesAvailable())
        GTEST_SKIP() << "no AVX2 on this processor, or the build leaves the wide kernels out";
    const auto& cases = TriangleRegions::kRegionCases;
    const int n = int(std::size(cases));
    for (int first = 0; first < n; ++first) {
        for (unsigned count = 1; count <= kWideTriangleLanes; ++count) {
            for (unsigned lane = 0; lane < count; ++lane) {
                // The case under test in `lane`; its neighbours are other cases moved to its point,
                // so that every lane shares the one query point.
                const auto& c = cases[first];
                std::vector<Triangle> triangles;
                for (unsigned k = 0; k < count; ++k) {
                    const auto& other = cases[(first + 7 * k + 3) % n];
                    const auto& from = k == lane ? c : other;
                    triangles.push_back(Triangle{{ToVertex(from.v0), ToVertex(from.v1), ToVertex(from.v2)}});
                }
                ExpectSameBits(c.p, triangles, c.region, first);
                std::vector<Handle> one;
                const MStlTriangle record(&triangles[lane].corners[0], &triangles[lane].corners[1],
                                          &triangles[lane].corners[2]);
                one.emplace_back(&record);
                double d[kWideTriangleLanes];
                SquaredDistancesToTrianglesWide(c.p, one.data(), 1, d);
                ASSERT_TRUE(SameBits(d[0], c.expected)) << c.region;
            }
        }
    }
}

// Random triangles: small and large corners, collinear, coincident and thin ones (one unit off
// collinear), against points near and far, on corners and edges, and NaN.
TEST(LeafTriangleDistances, RandomTrianglesGiveTheFormulasBits) {
    if (!MeshQueries::detail::WideTriangleDistancesAvailable())
        GTEST_SKIP() << "no AVX2 on this processor, or the build leaves the wide kernels out";
    std::mt19937_64 rng(31);
    std::uniform_int_distribution<int> small(-300, 300), large(-2'000'000'000, 2'000'000'000), any(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> near(-400.0, 400.0), far(-4e9, 4e9), unit(0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 20000; ++trial) {
        const unsigned count = 1 + unsigned(trial % kWideTriangleLanes);
        std::vector<Triangle> triangles(count);
        for (Triangle& t : triangles) {
            const int kind = int(rng() % 8);
            for (MStlVertex& v : t.corners) {
                auto& pick = kind == 6 ? large : kind == 7 ? any : small;
                v = MStlVertex{pick(rng), pick(rng), pick(rng)};
            }
            if (kind == 3) t.corners[2] = t.corners[0];  // two corners coincide
            if (kind == 4) {  // collinear: the third corner on the line through the first two
                const MStlVertex& a = t.corners[0];
                const MStlVertex& b = t.corners[1];
                t.corners[2] = MStlVertex{2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z};
            }
            if (kind == 5) {  // nearly collinear: cross product of one unit or less
                const MStlVertex a = t.corners[0];
                const int step = 1 + int(rng() % 50);
                t.corners[1] = MStlVertex{a.x + step, a.y + 2 * step, a.z + 3 * step};
                t.corners[2] = MStlVertex{a.x + 2 * step, a.y + 4 * step + int(rng() % 2), a.z + 6 * step};
            }
        }
        Point3 P;
        const Triangle& target = triangles[rng() % count];
        switch (trial % 6) {
            case 0: P = {near(rng), near(rng), near(rng)}; break;
            case 1: P = {far(rng), far(rng), far(rng)}; break;
            case 2: {  // on a corner
                const MStlVertex& v = target.corners[rng() % 3];
                P = {double(v.x), double(v.y), double(v.z)};
                break;
            }
            case 3: {  // on an edge, or just off it
                const MStlVertex& a = target.corners[0];
                const MStlVertex& b = target.corners[1];
                const double u = unit(rng);
                const double off = trial % 12 == 3 ? 0.5 : 0.0;
                P = {a.x + u * (double(b.x) - a.x), a.y + u * (double(b.y) - a.y), a.z + u * (double(b.z) - a.z) + off};
                break;
            }
            case 4: P = {std::round(near(rng)), std::round(near(rng)), std::round(near(rng))}; break;
            default: P = {near(rng), trial % 4 == 1 ? nan : near(rng), trial % 4 == 1 ? near(rng) : nan}; break;
        }
        ExpectSameBits(P, triangles, "random", trial);
    }
}

}  // namespace
