#include "MeshQueries/detail/kernels/BlockRayHits.h"

#include <cstddef>

// The wide form is called only where WideBoxDistancesAvailable() (WideForms.h), which also holds
// the build switch that leaves it unused.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OZBL_WIDE_RAY_HITS 1
#endif

namespace MeshQueries::detail {

namespace {

// For each of the eight octants a ray may run in (bit a set: downwards along axis a), the words of
// a block that go to the lanes of the wide form: the entering walls of x and y, the entering wall
// of z and the leaving wall of x, the leaving walls of y and z, each group of four lanes holding
// nodes 0, 1, 2 and 0 again. A node's box is words min x, y, z, max x, y, z; node j starts at
// word 10j.
struct WallWordTable {
    alignas(64) int words[8][2][16];
};

constexpr WallWordTable MakeWallWordTable() {
    WallWordTable table{};
    const int rows[6][2] = {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}};  // (axis, entering)
    for (int octant = 0; octant < 8; ++octant) {
        for (int row = 0; row < 6; ++row) {
            const int axis = rows[row][0];
            const bool upwards = (octant & (1 << axis)) == 0;
            const int wall = (rows[row][1] != 0) == upwards ? axis : 3 + axis;
            for (int node = 0; node < 4; ++node)
                table.words[octant][row / 4][(row % 4) * 4 + node] = 10 * (node == 3 ? 0 : node) + wall;
        }
    }
    return table;
}

constexpr WallWordTable kWallWords = MakeWallWordTable();

}  // namespace

#if defined(OZBL_WIDE_RAY_HITS)

// GCC 12's AVX-512 headers start some results from a deliberately undefined register, which its
// own -Wuninitialized reports inside the headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) void MakeWideRaySlabs(const RaySlabs& ray, WideRaySlabs& wide) {
    // The lanes of the three vectors: [x x x x | y y y y], [z z z z | x x x x], [y y y y | z z z z].
    const __m512i order[3] = {_mm512_setr_epi64(0, 0, 0, 0, 1, 1, 1, 1), _mm512_setr_epi64(2, 2, 2, 2, 0, 0, 0, 0),
                              _mm512_setr_epi64(1, 1, 1, 1, 2, 2, 2, 2)};
    const __m512d origin = _mm512_castpd256_pd512(_mm256_setr_pd(ray.origin[0], ray.origin[1], ray.origin[2], 0.0));
    const __m512d inverse =
        _mm512_castpd256_pd512(_mm256_setr_pd(ray.inverse[0], ray.inverse[1], ray.inverse[2], 0.0));
    for (int v = 0; v < 3; ++v) {
        _mm512_store_pd(wide.origin[v], _mm512_permutexvar_pd(order[v], origin));
        _mm512_store_pd(wide.inverse[v], _mm512_permutexvar_pd(order[v], inverse));
    }
    const int octant = (ray.inverse[0] < 0.0 ? 1 : 0) | (ray.inverse[1] < 0.0 ? 2 : 0) | (ray.inverse[2] < 0.0 ? 4 : 0);
    wide.wallWords = kWallWords.words[octant];
}

__attribute__((target("avx512f"))) unsigned BlockRayHitsWide(const WideRaySlabs& ray,
                                                            const TriangleObjectTree::Node* block, unsigned count) {
    static_assert(sizeof(TriangleObjectTree::Node) == 40 && offsetof(TriangleObjectTree::Node, box) == 0,
                  "the lane layout below assumes nodes of ten 32-bit words starting with the box");
    // As in BlockBoxDistancesWide: the first 16 words lie in every block, words 16 to 25 are read
    // only from a block of three, through a mask that touches no other memory.
    const int* const words = reinterpret_cast<const int*>(block);
    const __m512i first = _mm512_loadu_si512(words);
    const __m512i second = _mm512_maskz_loadu_epi32(count == 3 ? __mmask16(0x03FF) : __mmask16(0), words + 16);
    const __m512i walls01 = _mm512_permutex2var_epi32(first, _mm512_load_si512(ray.wallWords[0]), second);
    const __m512i walls2 = _mm512_permutex2var_epi32(first, _mm512_load_si512(ray.wallWords[1]), second);
    const __m512d enterXY = _mm512_cvtepi32_pd(_mm512_castsi512_si256(walls01));
    const __m512d enterZLeaveX = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(walls01, 1));
    const __m512d leaveYZ = _mm512_cvtepi32_pd(_mm512_castsi512_si256(walls2));
    const __m512d t0 = _mm512_mul_pd(_mm512_sub_pd(enterXY, _mm512_load_pd(ray.origin[0])), _mm512_load_pd(ray.inverse[0]));
    const __m512d t1 =
        _mm512_mul_pd(_mm512_sub_pd(enterZLeaveX, _mm512_load_pd(ray.origin[1])), _mm512_load_pd(ray.inverse[1]));
    const __m512d t2 = _mm512_mul_pd(_mm512_sub_pd(leaveYZ, _mm512_load_pd(ray.origin[2])), _mm512_load_pd(ray.inverse[2]));
    // No parameter is a NaN (finite origin, finite reciprocals), so maxima and minima in any order
    // are the portable form's.
    __m256d enter = _mm256_max_pd(_mm256_setzero_pd(), _mm512_castpd512_pd256(t0));
    enter = _mm256_max_pd(enter, _mm512_extractf64x4_pd(t0, 1));
    enter = _mm256_max_pd(enter, _mm512_castpd512_pd256(t1));
    __m256d leave = _mm256_min_pd(_mm512_extractf64x4_pd(t1, 1), _mm512_castpd512_pd256(t2));
    leave = _mm256_min_pd(leave, _mm512_extractf64x4_pd(t2, 1));
    const unsigned hits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(enter, leave, _CMP_LE_OQ)));
    return hits & (count == 3 ? 7u : 3u);
}
#pragma GCC diagnostic pop

#else

void MakeWideRaySlabs(const RaySlabs&, WideRaySlabs& wide) { wide.wallWords = kWallWords.words[0]; }

unsigned BlockRayHitsWide(const WideRaySlabs&, const TriangleObjectTree::Node* block, unsigned count) {
    (void)block, (void)count;
    return 0;
}

#endif

}  // namespace MeshQueries::detail
