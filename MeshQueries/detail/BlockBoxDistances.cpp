#include "MeshQueries/detail/BlockBoxDistances.h"

#include <cstddef>

// OZBL_PORTABLE_BOX_DISTANCES (the CMake option OZBL_WIDE_BOX_DISTANCES=OFF) leaves the wide form
// out, so that a build behaves alike on every processor: the fuzz targets use it, so that a seed
// takes the same path through their inputs on any machine.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OZBL_PORTABLE_BOX_DISTANCES)
#include <immintrin.h>
#define OZBL_WIDE_BOX_DISTANCES 1
#endif

namespace MeshQueries::detail {

WideBoxPoint MakeWideBoxPoint(const double (&point)[3]) {
    // The lanes of the three vectors below: [x x x x | y y y y], [z z z z | x x x x],
    // [y y y y | z z z z].
    WideBoxPoint wide{};
    const int order[3][2] = {{0, 1}, {2, 0}, {1, 2}};
    for (int v = 0; v < 3; ++v)
        for (int lane = 0; lane < 8; ++lane) wide.lanes[v][lane] = point[order[v][lane / 4]];
    return wide;
}

#if defined(OZBL_WIDE_BOX_DISTANCES)

bool WideBoxDistancesAvailable() {
    // Checks the processor and that the system saves the wide registers; initialised once, also
    // when first asked before the program's constructors have run.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return available;
}

// GCC 12's AVX-512 headers start some results from a deliberately undefined register, which its
// own -Wuninitialized reports inside the headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) void BlockBoxDistancesWide(const WideBoxPoint& point,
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

bool WideBoxDistancesAvailable() { return false; }

void BlockBoxDistancesWide(const WideBoxPoint&, const TriangleObjectTree::Node* block, unsigned count,
                           double (&d)[3]) {
    (void)block, (void)count, (void)d;
}

#endif

}  // namespace MeshQueries::detail
