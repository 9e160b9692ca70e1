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
#include <cstring>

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

// The key by which the entries are ordered: the value's bits (which order as the values do, none
// being negative) with their lowest four replaced by the entry's number, so that no two are equal
// and entries whose values differ by less than 16 units in the last place go in entry order.
inline std::uint32_t WideViewEntryKey(float d, unsigned k) {
    std::uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits & ~std::uint32_t{15}) | k;
}

// rank[k], for each entry k in `pass`: how many entries of `pass` come before it by key (0 for the
// nearest). Other ranks are left undefined.
inline void WideViewEntryRanksPortable(const float (&d)[16], unsigned pass, std::uint32_t (&rank)[16]) {
    for (unsigned bits = pass; bits != 0; bits &= bits - 1) {
        const unsigned k = unsigned(__builtin_ctz(bits));
        const std::uint32_t key = WideViewEntryKey(d[k], k);
        std::uint32_t r = 0;
        for (unsigned others = pass; others != 0; others &= others - 1) {
            const unsigned j = unsigned(__builtin_ctz(others));
            r += WideViewEntryKey(d[j], j) < key ? 1u : 0u;
        }
        rank[k] = r;
    }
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

// The same ranks, all lanes at once: for each entry j of the node, every lane whose key is above
// j's counts one more if j is in `pass`.
inline __attribute__((target("avx512f"))) void WideViewEntryRanksWide(const float (&d)[16], unsigned pass,
                                                                    unsigned count, std::uint32_t (&rank)[16]) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i keys = _mm512_or_si512(_mm512_and_si512(_mm512_castps_si512(_mm512_loadu_ps(d)), _mm512_set1_epi32(~15)),
                                         lanes);
    const __m512i one = _mm512_set1_epi32(1);
    __m512i r = _mm512_setzero_si512();
    for (unsigned j = 0; j < count; ++j) {
        const __m512i kj = _mm512_permutexvar_epi32(_mm512_set1_epi32(int(j)), keys);
        const __mmask16 above = _mm512_cmpgt_epu32_mask(keys, kj) & __mmask16(0u - ((pass >> j) & 1u));
        r = _mm512_mask_add_epi32(r, above, r, one);
    }
    _mm512_storeu_si512(rank, r);
}
#pragma GCC diagnostic pop
#else
inline unsigned WideViewBoxDistancesWide(const WideViewPoint& point, const WideView::Node& node, float bound,
                                         float (&d)[16]) {
    return WideViewBoxDistancesPortable(point, node, bound, d);
}
inline void WideViewEntryRanksWide(const float (&d)[16], unsigned pass, unsigned, std::uint32_t (&rank)[16]) {
    WideViewEntryRanksPortable(d, pass, rank);
}
#endif

}  // namespace MeshQueries::detail
