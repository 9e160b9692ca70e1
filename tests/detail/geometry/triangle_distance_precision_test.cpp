// How close the point-to-triangle distance comes to the exact distance, on realistic geometry: the
// precision README.md promises a host.
//
// The query point is what GetDistanceToStl searches with: a host position in millimetres, held as
// floats, times IE = 1000 as a float product. Every such value, like the integer corners, is a
// multiple of 2^-19 in the coordinate range used here, so the exact squared distance is a ratio of
// integers, computed below in 128-bit integer arithmetic (no rounding until the final division).
// Each sample compares sqrt(formula) / IE, the library's answer, with the exact distance of the same
// point, and with the exact distance of the host's own float position before the float product.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;

__extension__ typedef __int128 Int;  // g++ and clang; -Wpedantic asks for the marker

constexpr int kIE = 1000;          // integer units per millimetre, the library's default
constexpr int kFractionBits = 19;  // every coordinate below is a multiple of 2^-19
constexpr double kScale = 524288.0;  // 2^19

// Corners lie in [2^16 + 2^14, 2^19 - 2^17) integer units (82 to 393 mm) and query points within
// 55 mm of them, so every coordinate stays in [2^14, 2^19): a float there is a multiple of 2^-9,
// and a float millimetre value (at least 16 mm) a multiple of 2^-19 mm, which times 1000 is a
// multiple of 2^-19 units. Edges are at most 2^12 units and offsets below 2^16 units, which keeps
// every product below in 128 bits.
constexpr int kCornerMin = (1 << 16) + (1 << 14);
constexpr int kCornerMax = (1 << 19) - (1 << 17);

using Corners = std::array<std::array<std::int64_t, 3>, 3>;

Int Dot(const Int (&a)[3], const Int (&b)[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const Int (&a)[3], const Int (&b)[3], Int (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Exact squared distance, in integer units squared, from the point P (coordinates times 2^19) to
// the segment from A to B (integer corners); rounded once, by the final division.
long double ExactSquaredDistanceToSegment(const Int (&P)[3], const std::array<std::int64_t, 3>& A,
                                          const std::array<std::int64_t, 3>& B) {
    Int ab[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = B[i] - A[i];
        ap[i] = P[i] - (Int(A[i]) << kFractionBits);
    }
    const Int abab = Dot(ab, ab);
    const Int apab = Dot(ap, ab);  // times 2^19
    const long double scale2 = std::ldexp(1.0L, 2 * kFractionBits);
    if (apab <= 0) return static_cast<long double>(Dot(ap, ap)) / scale2;
    if (apab >= (abab << kFractionBits)) {
        Int bp[3];
        for (int i = 0; i < 3; ++i) bp[i] = P[i] - (Int(B[i]) << kFractionBits);
        return static_cast<long double>(Dot(bp, bp)) / scale2;
    }
    const Int numerator = Dot(ap, ap) * abab - apab * apab;
    return static_cast<long double>(numerator) / static_cast<long double>(abab) / scale2;
}

// Exact squared distance from P (times 2^19) to the triangle: to its plane when P projects inside
// it, otherwise to the nearest of its edges.
long double ExactSquaredDistanceToTriangle(const Int (&P)[3], const Corners& V) {
    Int e0[3], e1[3], n[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        e0[i] = V[1][i] - V[0][i];
        e1[i] = V[2][i] - V[0][i];
        ap[i] = P[i] - (Int(V[0][i]) << kFractionBits);
    }
    Cross(e0, e1, n);
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
        const auto& a = V[k];
        const auto& b = V[(k + 1) % 3];
        Int edge[3], rel[3], c[3];
        for (int i = 0; i < 3; ++i) {
            edge[i] = b[i] - a[i];
            rel[i] = P[i] - (Int(a[i]) << kFractionBits);
        }
        Cross(edge, rel, c);
        inside = Dot(c, n) >= 0;
    }
    if (inside) {
        const Int h = Dot(n, ap);  // times 2^19
        return static_cast<long double>(h * h) / static_cast<long double>(Dot(n, n)) /
               std::ldexp(1.0L, 2 * kFractionBits);
    }
    return std::min({ExactSquaredDistanceToSegment(P, V[0], V[1]), ExactSquaredDistanceToSegment(P, V[1], V[2]),
                     ExactSquaredDistanceToSegment(P, V[2], V[0])});
}

Int ToFixed(double v) {
    const double scaled = v * kScale;
    EXPECT_EQ(scaled, std::floor(scaled)) << v << " is not a multiple of 2^-19";
    return static_cast<Int>(scaled);
}

enum class Shape { Regular, Sliver, AxisAligned };
const char* Name(Shape s) { return s == Shape::Regular ? "regular" : s == Shape::Sliver ? "sliver" : "axis-aligned"; }

// A triangle with edges of 0.2 to 4 mm: a random one, a sliver whose third corner is 1 to 3 units
// off the line of the other two, or one lying in a plane z = const.
Corners MakeTriangle(Shape shape, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::int64_t> origin(kCornerMin, kCornerMax);
    std::uniform_int_distribution<std::int64_t> edge(-2000, 2000);
    for (;;) {
        Corners v;
        for (auto& x : v[0]) x = origin(rng);
        for (int k = 1; k < 3; ++k)
            for (int i = 0; i < 3; ++i) v[k][i] = v[0][i] + edge(rng);
        if (shape == Shape::AxisAligned) v[1][2] = v[2][2] = v[0][2];
        if (shape == Shape::Sliver) {  // the third corner near the line of the first two
            std::uniform_real_distribution<double> along(0.1, 0.9);
            std::uniform_int_distribution<int> off(-3, 3);
            const double t = along(rng);
            for (int i = 0; i < 3; ++i)
                v[2][i] = static_cast<std::int64_t>(std::lround(v[0][i] + t * double(v[1][i] - v[0][i]))) + off(rng);
        }
        Int e0[3], e1[3], n[3];
        for (int i = 0; i < 3; ++i) {
            e0[i] = v[1][i] - v[0][i];
            e1[i] = v[2][i] - v[0][i];
        }
        Cross(e0, e1, n);
        double longest = 0;
        for (int k = 0; k < 3; ++k) {
            double len2 = 0;
            for (int i = 0; i < 3; ++i) len2 += std::pow(double(v[(k + 1) % 3][i] - v[k][i]), 2);
            longest = std::max(longest, std::sqrt(len2));
        }
        if (Dot(n, n) > 0 && longest >= 200 && longest <= 4000) return v;
    }
}

// Largest errors of one group of samples.
struct ErrorStats {
    double maxAbsolute = 0;  // mm: |answer - exact distance of the searched point|
    double maxRelative = 0;  // the same over the exact distance (when it is not 0)
    double maxCornerRatio = 0;  // the same over the reach (below)
    double maxRounding = 0;  // mm: |exact distance of the searched point - that of the host's position|
    double maxRoundingRatio = 0;  // the same over 2^-24 times the host position's distance from the origin
    void Add(long double answer, long double exact, long double exactHost, double hostNorm, double reach) {
        const long double e = std::fabs(answer - exact);
        maxAbsolute = std::max(maxAbsolute, double(e));
        maxCornerRatio = std::max(maxCornerRatio, double(e / reach));
        if (exact > 0) maxRelative = std::max(maxRelative, double(e / exact));
        const long double rounding = std::fabs(exact - exactHost);
        maxRounding = std::max(maxRounding, double(rounding));
        maxRoundingRatio = std::max(maxRoundingRatio, double(rounding / std::ldexp(hostNorm, -24)));
    }
};

// Points at a height above or below the triangle's plane, over its face, beyond an edge or beyond
// a corner (up to 1 mm in the plane), for every shape; the figures are printed for the record.
TEST(TriangleDistancePrecision, WithinTheDocumentedErrorOfTheExactDistance) {
    struct Band {
        const char* name;
        double minHeight, maxHeight;  // mm off the plane before the point is rounded to float
        double absoluteLimit;         // mm, 0 = not checked
        double relativeLimit;         // 0 = not checked
    };
    // The limits are the documented precision (README.md, Precision of the answers). Near the
    // surface the error is bounded relative to the reach (below).
    const Band bands[] = {
        {"on the plane", 0, 0, 0, 0},
        {"1 nm to 1 um", 1e-6, 1e-3, 0, 0},
        {"1 um to 1 mm", 1e-3, 1, 1e-12, 1e-9},
        {"1 mm to 50 mm", 1, 50, 1e-12, 1e-14},
    };
    std::mt19937_64 rng(20261224);
    constexpr int kSamples = 50000;  // per band and shape
    for (const Band& band : bands) {
        for (Shape shape : {Shape::Regular, Shape::Sliver, Shape::AxisAligned}) {
            ErrorStats stats;
            std::uniform_real_distribution<double> unit(0, 1);
            for (int sample = 0; sample < kSamples; ++sample) {
                const Corners V = MakeTriangle(shape, rng);
                Point3 v[3];
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i) v[k][i] = double(V[k][i]);
                double n[3] = {(v[1][1] - v[0][1]) * (v[2][2] - v[0][2]) - (v[1][2] - v[0][2]) * (v[2][1] - v[0][1]),
                               (v[1][2] - v[0][2]) * (v[2][0] - v[0][0]) - (v[1][0] - v[0][0]) * (v[2][2] - v[0][2]),
                               (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[1][1] - v[0][1]) * (v[2][0] - v[0][0])};
                const double nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (double& c : n) c /= nLength;
                // A foot point in the plane: over the face, or pushed out of an edge or a corner.
                double s = unit(rng), t = unit(rng);
                if (s + t > 1) s = 1 - s, t = 1 - t;
                Point3 foot;
                for (int i = 0; i < 3; ++i) foot[i] = v[0][i] + s * (v[1][i] - v[0][i]) + t * (v[2][i] - v[0][i]);
                const int where = sample % 3;
                if (where != 0) {
                    const int k = int(rng() % 3);
                    Point3 from = v[k];
                    if (where == 1) {  // beyond the edge from corner k: away from the opposite corner
                        const Point3& b = v[(k + 1) % 3];
                        const double w = unit(rng);
                        for (int i = 0; i < 3; ++i) from[i] = from[i] + w * (b[i] - from[i]);
                    }
                    const Point3& opposite = v[(k + 2) % 3];
                    double dir[3], len = 0;
                    for (int i = 0; i < 3; ++i) {
                        dir[i] = from[i] - opposite[i];
                        len += dir[i] * dir[i];
                    }
                    const double push = 1000 * unit(rng) / std::sqrt(len);
                    for (int i = 0; i < 3; ++i) foot[i] = from[i] + push * dir[i];
                }
                const double height = (band.minHeight + (band.maxHeight - band.minHeight) * unit(rng)) * kIE *
                                      (rng() % 2 ? 1.0 : -1.0);
                // The host's position in millimetres, as floats; then the searched point.
                float host[3];
                Point3 point;
                for (int i = 0; i < 3; ++i) {
                    host[i] = static_cast<float>((foot[i] + height * n[i]) / kIE);
                    point[i] = static_cast<double>(host[i] * static_cast<float>(kIE));
                }
                const double answer = std::sqrt(SquaredDistanceToTriangle(point, v[0], v[1], v[2])) / kIE;
                Int fixedPoint[3], fixedHost[3];
                for (int i = 0; i < 3; ++i) {
                    fixedPoint[i] = ToFixed(point[i]);
                    fixedHost[i] = ToFixed(double(host[i]) * kIE);  // exact: 24 bits times 10 bits
                }
                const long double exact = std::sqrt(ExactSquaredDistanceToTriangle(fixedPoint, V)) / kIE;
                const long double exactHost = std::sqrt(ExactSquaredDistanceToTriangle(fixedHost, V)) / kIE;
                // The reach: the longest edge, or the point's distance from the first corner if larger.
                double reach2 = 0;
                for (int i = 0; i < 3; ++i) reach2 += (point[i] - v[0][i]) * (point[i] - v[0][i]);
                for (int k = 0; k < 3; ++k) {
                    double edge2 = 0;
                    for (int i = 0; i < 3; ++i) edge2 += (v[(k + 1) % 3][i] - v[k][i]) * (v[(k + 1) % 3][i] - v[k][i]);
                    reach2 = std::max(reach2, edge2);
                }
                stats.Add(answer, exact, exactHost,
                          std::sqrt(double(host[0]) * host[0] + double(host[1]) * host[1] + double(host[2]) * host[2]),
                          std::sqrt(reach2) / kIE);
            }
            std::printf("precision %-13s %-12s error max %.3g mm, relative %.3g, per mm of reach %.3g; "
                        "float product moves it by %.3g mm (%.2f of the bound)\n",
                        band.name, Name(shape), stats.maxAbsolute, stats.maxRelative, stats.maxCornerRatio,
                        stats.maxRounding, stats.maxRoundingRatio);
            const std::string where = std::string(band.name) + ", " + Name(shape);
            // The formula cancels terms as large as the reach squared: the error is a few units in the
            // last place of that, whose square root is about 1e-8 of the reach.
            EXPECT_LE(stats.maxCornerRatio, 2e-8) << where;
            if (band.absoluteLimit > 0) {
                EXPECT_LE(stats.maxAbsolute, band.absoluteLimit) << where;
            }
            if (band.relativeLimit > 0) {
                EXPECT_LE(stats.maxRelative, band.relativeLimit) << where;
            }
            // The float product moves the point by at most half a float step per coordinate.
            EXPECT_LE(stats.maxRoundingRatio, 1.0) << where;
        }
    }
}

}  // namespace
