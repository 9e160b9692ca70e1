#pragma once
// The box distances of a child block's two or three nodes, measured together.
//
// Each distance is bit-identical to SquaredDistanceToBox of the node's box: the wide form keeps
// one box per vector lane and in every lane the formula's own operations in the formula's order
// (clamps that let a NaN through, the six squares summed x, y, z with the term above before the
// one below). It needs AVX-512 and is chosen at run time; the portable form is the formula itself.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "MeshQueries/detail/TriangleDistance.h"
#include "MeshQueries/detail/TriangleObjectTree.h"

namespace MeshQueries::detail {

// The query point laid out for the wide form: x, y and z each repeated in the lanes it meets.
struct alignas(64) WideBoxPoint {
    double lanes[3][8];
};

WideBoxPoint MakeWideBoxPoint(const double (&point)[3]);

// True when this processor runs the wide form (AVX-512 foundation instructions).
bool WideBoxDistancesAvailable();

// d[j] = SquaredDistanceToBox(point, block[j].box) for j < count (2 or 3); d[2] is left undefined
// for a block of two. The wide form reads only the block's own nodes. Call it only when
// WideBoxDistancesAvailable(). Inline, so that a walk compiled for AVX-512 takes it in.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's AVX-512 headers start some results from a deliberately undefined register, which its
// own -Wuninitialized reports inside the headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
inline __attribute__((target("avx512f"))) void BlockBoxDistancesWide(const WideBoxPoint& point,
                                                              const TriangleObjectTree::Node* block, unsigned count,
                                                              double (&d)[3]) {
    static_assert(sizeof(TriangleObjectTree::Node) == 40 && offsetof(TriangleObjectTree::Node, box) == 0,
                  "the lane layout below assumes nodes of ten 32-bit words starting with the box");
    // Node j's box is words 10j to 10j + 5: minimum x, y, z, maximum x, y, z. The first 16 words
    // lie in every block; words 16 to 25 (node 2's box at 20 to 25) are read only from a block of
    // three, through a mask that touches no other memory.
    const int* const words = reinterpret_cast<const int*>(block);
    const __m512i first = _mm512_loadu_si512(words);
    const __m512i second = _mm512_maskz_loadu_epi32(count == 3 ? __mmask16(0x03FF) : __mmask16(0), words + 16);
    // Rows of one coordinate across the block's nodes (lane 3 repeats node 0).
    const __m512i minXyzMaxX = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(0, 10, 20, 0, 1, 11, 21, 1, 2, 12, 22, 2, 3, 13, 23, 3), second);
    const __m512i maxYz = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(4, 14, 24, 4, 5, 15, 25, 5, 0, 0, 0, 0, 0, 0, 0, 0), second);
    const __m512d minXY = _mm512_cvtepi32_pd(_mm512_castsi512_si256(minXyzMaxX));
    const __m512d minZMaxX = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(minXyzMaxX, 1));
    const __m512d maxYZ = _mm512_cvtepi32_pd(_mm512_castsi512_si256(maxYz));

    const __m512d zero = _mm512_setzero_pd();
    // below = lo - p; above = p - hi, taken as -(hi - p), which is the same number (round to
    // nearest is symmetric; a zero may come out as -0, whose square is the same +0).
    const __m512d negateUpper = _mm512_castsi512_pd(_mm512_setr_epi64(0, 0, 0, 0, INT64_MIN, INT64_MIN,
                                                                      INT64_MIN, INT64_MIN));
    const __m512d negateAll = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MIN));
    const __m512d belowXY = _mm512_sub_pd(minXY, _mm512_load_pd(point.lanes[0]));
    const __m512d belowZAboveX = _mm512_castsi512_pd(_mm512_xor_si512(
        _mm512_castpd_si512(_mm512_sub_pd(minZMaxX, _mm512_load_pd(point.lanes[1]))), _mm512_castpd_si512(negateUpper)));
    const __m512d aboveYZ = _mm512_castsi512_pd(_mm512_xor_si512(
        _mm512_castpd_si512(_mm512_sub_pd(maxYZ, _mm512_load_pd(point.lanes[2]))), _mm512_castpd_si512(negateAll)));
    // max(0, x) returns x itself for a NaN and for -0, as `x < 0 ? 0 : x` does.
    const __m512d c1 = _mm512_max_pd(zero, belowXY);
    const __m512d c2 = _mm512_max_pd(zero, belowZAboveX);
    const __m512d c3 = _mm512_max_pd(zero, aboveYZ);
    const __m512d s1 = _mm512_mul_pd(c1, c1);  // [below x^2 | below y^2]
    const __m512d s2 = _mm512_mul_pd(c2, c2);  // [below z^2 | above x^2]
    const __m512d s3 = _mm512_mul_pd(c3, c3);  // [above y^2 | above z^2]
    // 0 + above x^2 is above x^2 itself; then the terms in the formula's order.
    __m256d sum = _mm512_extractf64x4_pd(s2, 1);
    sum = _mm256_add_pd(sum, _mm512_castpd512_pd256(s1));
    sum = _mm256_add_pd(sum, _mm512_castpd512_pd256(s3));
    sum = _mm256_add_pd(sum, _mm512_extractf64x4_pd(s1, 1));
    sum = _mm256_add_pd(sum, _mm512_extractf64x4_pd(s3, 1));
    sum = _mm256_add_pd(sum, _mm512_castpd512_pd256(s2));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sum);
    d[0] = lanes[0], d[1] = lanes[1], d[2] = lanes[2];
}
#pragma GCC diagnostic pop
#else
inline void BlockBoxDistancesWide(const WideBoxPoint&, const TriangleObjectTree::Node*, unsigned, double (&)[3]) {}
#endif

inline void BlockBoxDistancesPortable(const double (&point)[3], const TriangleObjectTree::Node* block,
                                      unsigned count, double (&d)[3]) {
    d[0] = SquaredDistanceToBox(point, block[0].box);
    d[1] = SquaredDistanceToBox(point, block[1].box);
    if (count == 3) d[2] = SquaredDistanceToBox(point, block[2].box);
}

}  // namespace MeshQueries::detail
