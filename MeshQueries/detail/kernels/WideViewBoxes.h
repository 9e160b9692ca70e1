#pragma once
// The squared distances from a point to the entries' boxes of one wide view node, measured
// together.
//
// Each value is computed in float from the node's 8-bit offsets: per axis the decoded bounds
// (offset times step), the gap below and above (the larger, clamped at zero), their squares
// summed x, y, then z. The wide form runs those operations in one lane per entry, sixteen lanes
// in one pass; it needs AVX-512 and is chosen at run time (WideForms.h). Both forms give the same
// bits for every entry below the node's count (lanes beyond it are left undefined).

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/index/WideView.h"

namespace MeshQueries::detail {

// The query point in a node's frame (WideView::FramePoint on each axis).
struct WideViewPoint {
    float p[3];
};

inline WideViewPoint MakeWideViewPoint(const Point3& point, const WideView::Node& node) {
    return WideViewPoint{{WideView::FramePoint(point[0], node, 0), WideView::FramePoint(point[1], node, 1),
                          WideView::FramePoint(point[2], node, 2)}};
}

// d[k] for the entries k < node.count; returns the mask of those whose value is at most `bound`.
inline unsigned WideViewBoxDistancesPortable(const WideViewPoint& point, const WideView::Node& node, float bound,
                                             float (&d)[16]) {
    unsigned pass = 0;
    for (unsigned k = 0; k < node.count; ++k) {
        float c[3];
        for (int a = 0; a < 3; ++a) {
            const float lo = WideView::Decoded(node.lo[a][k], node.scale[a]);
            const float hi = WideView::Decoded(node.hi[a][k], node.scale[a]);
            const float below = lo - point.p[a];
            const float above = point.p[a] - hi;
            const float gap = below > above ? below : above;
            c[a] = gap > 0.0f ? gap : 0.0f;
        }
        float sum = c[0] * c[0];
        sum = sum + c[1] * c[1];
        sum = sum + c[2] * c[2];
        d[k] = sum;
        if (sum <= bound) pass |= 1u << k;
    }
    return pass;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same in d[0] to d[node.count - 1] (the other lanes get values of no meaning); returns the
// mask of the entries whose value is at most `bound`. Reads only the node's own 128 bytes. Call
// it only when WideBoxDistancesAvailable(). Inline, so that a walk compiled for AVX-512 takes it
// in.
inline __attribute__((target("avx512f"))) unsigned WideViewBoxDistancesWide(const WideViewPoint& point,
                                                                          const WideView::Node& node, float bound,
                                                                          float (&d)[16]) {
    const __m512 zero = _mm512_setzero_ps();
    __m512 sum = zero;
    for (int a = 0; a < 3; ++a) {
        // Sixteen bytes from each row's start: the row's nine and what follows it in the node.
        const __m512 lo = _mm512_mul_ps(
            _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(node.lo[a])))),
            _mm512_set1_ps(node.scale[a]));
        const __m512 hi = _mm512_mul_ps(
            _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(node.hi[a])))),
            _mm512_set1_ps(node.scale[a]));
        const __m512 p = _mm512_set1_ps(point.p[a]);
        const __m512 below = _mm512_sub_ps(lo, p);
        const __m512 above = _mm512_sub_ps(p, hi);
        // below > above ? below : above, then gap > 0 ? gap : 0, as the portable form (no NaN
        // reaches here: the search runs only for finite points).
        const __m512 gap = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(below, above, _CMP_GT_OQ), above, below);
        const __m512 c = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(gap, zero, _CMP_GT_OQ), zero, gap);
        const __m512 c2 = _mm512_mul_ps(c, c);
        sum = a == 0 ? c2 : _mm512_add_ps(sum, c2);
    }
    _mm512_storeu_ps(d, sum);
    return _mm512_cmp_ps_mask(sum, _mm512_set1_ps(bound), _CMP_LE_OQ) & ((1u << node.count) - 1u);
}
#pragma GCC diagnostic pop
#else
inline unsigned WideViewBoxDistancesWide(const WideViewPoint& point, const WideView::Node& node, float bound,
                                         float (&d)[16]) {
    return WideViewBoxDistancesPortable(point, node, bound, d);
}
#endif

}  // namespace MeshQueries::detail
