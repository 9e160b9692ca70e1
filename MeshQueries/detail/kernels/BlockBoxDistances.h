#pragma once
// The box distances of a child block's two or three nodes, measured together.
//
// Each distance is bit-identical to SquaredDistanceToBox of the node's box: the wide form keeps
// one box per vector lane and in every lane the formula's own operations in the formula's order
// (clamps that let a NaN through, the six squares summed x, y, z with the term above before the
// one below). It needs AVX-512 and is chosen at run time (WideForms.h); the portable form is the
// formula itself.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// The query point laid out for the wide form: x, y and z each repeated in the lanes it meets.
struct alignas(64) WideBoxPoint {
    double lanes[2][8];
};

// The lanes of the two vectors: [x x x x | y y y y], [z z z z | z z z z].
inline WideBoxPoint MakeWideBoxPoint(const Point3& point) {
    WideBoxPoint wide;
    for (int lane = 0; lane < 4; ++lane) {
        wide.lanes[0][lane] = point[0];
        wide.lanes[0][lane + 4] = point[1];
        wide.lanes[1][lane] = point[2];
        wide.lanes[1][lane + 4] = point[2];
    }
    return wide;
}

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
    const __m512i minXyMaxXy = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(0, 10, 20, 0, 1, 11, 21, 1, 3, 13, 23, 3, 4, 14, 24, 4), second);
    const __m512i maxZMinZWords = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(5, 15, 25, 5, 2, 12, 22, 2, 0, 0, 0, 0, 0, 0, 0, 0), second);
    const __m512d minXY = _mm512_cvtepi32_pd(_mm512_castsi512_si256(minXyMaxXy));
    const __m512d maxXY = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(minXyMaxXy, 1));
    const __m512d maxZMinZ = _mm512_cvtepi32_pd(_mm512_castsi512_si256(maxZMinZWords));

    const __m512d zero = _mm512_setzero_pd();
    const __m512d pXY = _mm512_load_pd(point.lanes[0]), pZ = _mm512_load_pd(point.lanes[1]);
    // below = lo - p; above = p - hi, taken as -(hi - p), which is the same number (round to
    // nearest is symmetric; a zero may come out as -0, whose square is the same +0).
    const __m512d negateLower = _mm512_castsi512_pd(_mm512_setr_epi64(INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN,
                                                                      0, 0, 0, 0));
    const __m512d negateAll = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MIN));
    const __m512d belowXY = _mm512_sub_pd(minXY, pXY);
    const __m512d aboveXY = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(_mm512_sub_pd(maxXY, pXY)), _mm512_castpd_si512(negateAll)));
    const __m512d aboveZBelowZ = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(_mm512_sub_pd(maxZMinZ, pZ)), _mm512_castpd_si512(negateLower)));
    // max(0, x) returns x itself for a NaN and for -0, as `x < 0 ? 0 : x` does.
    const __m512d cAbove = _mm512_max_pd(zero, aboveXY);
    const __m512d cBelow = _mm512_max_pd(zero, belowXY);
    const __m512d cZ = _mm512_max_pd(zero, aboveZBelowZ);
    const __m512d above2 = _mm512_mul_pd(cAbove, cAbove);  // [above x^2 | above y^2]
    const __m512d below2 = _mm512_mul_pd(cBelow, cBelow);  // [below x^2 | below y^2]
    const __m512d z2 = _mm512_mul_pd(cZ, cZ);              // [above z^2 | below z^2]
    const __m256d aboveX2 = _mm512_castpd512_pd256(above2), aboveY2 = _mm512_extractf64x4_pd(above2, 1);
    const __m256d belowX2 = _mm512_castpd512_pd256(below2), belowY2 = _mm512_extractf64x4_pd(below2, 1);
    const __m256d aboveZ2 = _mm512_castpd512_pd256(z2), belowZ2 = _mm512_extractf64x4_pd(z2, 1);

    // On an axis where a box's minimum is at most its maximum, at most one of its two terms is
    // other than +0 (a point cannot be both above and below it), and adding +0 to a sum of squares
    // gives the sum itself. The formula's sum (0 + above x^2 + below x^2 + above y^2 + ... in that
    // order) is then (x term + y term) + z term, each term the one square that counts: the same
    // additions that round, with a shorter chain. Inverted boxes (none in a tree) take the sum in
    // full. Converted coordinates compare as the integers do.
    const unsigned invertedXY = _mm512_cmp_pd_mask(minXY, maxXY, _CMP_GT_OQ);
    const int invertedZ = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm512_extractf64x4_pd(maxZMinZ, 1), _mm512_castpd512_pd256(maxZMinZ), _CMP_GT_OQ));
    __m256d sum;
    if ((invertedXY | unsigned(invertedZ)) == 0) {
        const __m512d termsXY = _mm512_add_pd(above2, below2);
        const __m256d termZ = _mm256_add_pd(aboveZ2, belowZ2);
        sum = _mm256_add_pd(_mm256_add_pd(_mm512_castpd512_pd256(termsXY), _mm512_extractf64x4_pd(termsXY, 1)), termZ);
    } else {
        // 0 + above x^2 is above x^2 itself; then the terms in the formula's order.
        sum = aboveX2;
        sum = _mm256_add_pd(sum, belowX2);
        sum = _mm256_add_pd(sum, aboveY2);
        sum = _mm256_add_pd(sum, belowY2);
        sum = _mm256_add_pd(sum, aboveZ2);
        sum = _mm256_add_pd(sum, belowZ2);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sum);
    d[0] = lanes[0], d[1] = lanes[1], d[2] = lanes[2];
}
#pragma GCC diagnostic pop
#else
inline void BlockBoxDistancesWide(const WideBoxPoint&, const TriangleObjectTree::Node*, unsigned, double (&)[3]) {}
#endif

inline void BlockBoxDistancesPortable(const Point3& point, const TriangleObjectTree::Node* block,
                                      unsigned count, double (&d)[3]) {
    d[0] = SquaredDistanceToBox(point, block[0].box);
    d[1] = SquaredDistanceToBox(point, block[1].box);
    if (count == 3) d[2] = SquaredDistanceToBox(point, block[2].box);
}

}  // namespace MeshQueries::detail
