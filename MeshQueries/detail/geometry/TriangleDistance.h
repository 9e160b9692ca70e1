#pragma once
// Squared distances from a point to a box, a segment and a triangle, in double precision (README.md,
// "Precision of the answers", says how close they come to the exact ones).
//
// The operation order of every formula is fixed (and the build forbids fused multiply-adds), so
// that equal inputs give bit-identical distances everywhere and ties between equally close
// triangles are decided the same way on every machine; clamps let a NaN through (see
// TriangleRegionWalk.h, whose walk the segment and triangle distances are).

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/geometry/TriangleRegionWalk.h"
#include "Platform/Mesh/BoundingBox.h"

namespace MeshQueries::detail {

inline double SquaredDistanceToBox(const Point3& point, const NoxSDK::Math::boundingbox<int, 3>& box) {
#if defined(__SSE2__)
    // The x and y terms side by side: each lane does the scalar operations, the clamp is
    // maxpd(0, x), which like `x < 0 ? 0 : x` returns x itself for a NaN and for -0, and the six
    // squares are summed in the same order as below, so the result is bit-identical. The search
    // measures two or three boxes per node it enters, which makes this its hottest arithmetic.
    const __m128d zero = _mm_setzero_pd();
    const __m128d pxy = _mm_loadu_pd(&point[0]);
    const __m128d lo = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&box.min[0])));
    const __m128d hi = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&box.max[0])));
    const __m128d above = _mm_max_pd(zero, _mm_sub_pd(pxy, hi));
    const __m128d below = _mm_max_pd(zero, _mm_sub_pd(lo, pxy));
    const __m128d above2 = _mm_mul_pd(above, above);
    const __m128d below2 = _mm_mul_pd(below, below);
    const double aboveZ = ClampBelowAtZero(point[2] - static_cast<double>(box.max[2]));
    const double belowZ = ClampBelowAtZero(static_cast<double>(box.min[2]) - point[2]);
    double sum = 0.0;
    sum += _mm_cvtsd_f64(above2);
    sum += _mm_cvtsd_f64(below2);
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(above2, above2));
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(below2, below2));
    sum += aboveZ * aboveZ;
    sum += belowZ * belowZ;
    return sum;
#else
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double above = ClampBelowAtZero(point[a] - static_cast<double>(box.max[a]));
        const double below = ClampBelowAtZero(static_cast<double>(box.min[a]) - point[a]);
        sum += above * above;
        sum += below * below;
    }
    return sum;
#endif
}

// The outcome of the region walk that keeps the value alone.
struct SquaredDistanceOnly {
    double squaredDistance;
    template <class Where>
    static SquaredDistanceOnly At(double squaredDistance, const Where&) {
        return {squaredDistance};
    }
};

// Not clamped (a squared length is never below zero but for a NaN).
inline double SquaredDistanceToSegment(const Point3& P, const Point3& S0, const Point3& S1) {
    // The features name the segment as a triangle's edge V0 V1; they are not used.
    return WalkSegment<SquaredDistanceOnly>(P, S0, S1, TriangleFeature::Vertex0, TriangleFeature::Vertex1,
                                            TriangleFeature::Edge01)
        .squaredDistance;
}

// The formula (see WalkTriangleRegions).
inline double SquaredDistanceToTriangle(const Point3& P, const Point3& V0, const Point3& V1, const Point3& V2) {
    return WalkTriangleRegions<SquaredDistanceOnly>(P, V0, V1, V2).squaredDistance;
}

// The formula for a triangle record, its corners taken in order.
inline double SquaredDistanceToTriangle(const Point3& P, const MStlTriangle& triangle) {
    return SquaredDistanceToTriangle(P, CornerPoint(triangle, 0), CornerPoint(triangle, 1), CornerPoint(triangle, 2));
}

}  // namespace MeshQueries::detail
