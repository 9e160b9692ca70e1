#include "MeshQueries/TriangleBox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MeshQueries {

namespace {

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

#if defined(__SSE2__)

// A corner as the lanes x, y, z, 0 (x and y read as one 8-byte load).
static_assert(offsetof(MStlVertex, y) == offsetof(MStlVertex, x) + sizeof(std::int32_t));
inline __m128i CornerLanes(const MStlVertex& v) {
    const __m128i xy = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x));
    return _mm_unpacklo_epi64(xy, _mm_cvtsi32_si128(v.z));
}

// Lane by lane min(p, q) and max(p, q), by one comparison and masks (no branch: which corner is
// lower is as good as random).
inline void MinMax(__m128i p, __m128i q, __m128i& lo, __m128i& hi) {
    const __m128i pAbove = _mm_cmpgt_epi32(p, q);
    lo = _mm_or_si128(_mm_and_si128(pAbove, q), _mm_andnot_si128(pAbove, p));
    hi = _mm_or_si128(_mm_and_si128(pAbove, p), _mm_andnot_si128(pAbove, q));
}

#endif

}  // namespace

NoxSDK::Math::boundingbox<int, 3> GetTriangleBox(const NoxMesh::StlBase::Handle::Triangle& triangle) {
    const MStlVertex& a = triangle->GetVertex(0);
    const MStlVertex& b = triangle->GetVertex(1);
    const MStlVertex& c = triangle->GetVertex(2);
    NoxSDK::Math::boundingbox<int, 3> box;
#if defined(__SSE2__)
    // All three axes at once and without branches: a box is made for every triangle of every
    // build, and the comparisons of the corners mispredict half of the time.
    __m128i lo, hi, ignored;
    MinMax(CornerLanes(a), CornerLanes(b), lo, hi);
    const __m128i third = CornerLanes(c);
    MinMax(lo, third, lo, ignored);
    MinMax(hi, third, ignored, hi);
    // Widened by one unit, except at the ends of the range: minus one where lo != lowest, plus one
    // where hi != highest (a comparison's mask is -1 where it holds).
    const __m128i atLowest = _mm_cmpeq_epi32(lo, _mm_set1_epi32(kLowest));
    const __m128i atHighest = _mm_cmpeq_epi32(hi, _mm_set1_epi32(kHighest));
    const __m128i ones = _mm_set1_epi32(-1);
    lo = _mm_add_epi32(lo, _mm_xor_si128(atLowest, ones));
    hi = _mm_sub_epi32(hi, _mm_xor_si128(atHighest, ones));
    alignas(16) std::int32_t lower[4];
    alignas(16) std::int32_t upper[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lower), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(upper), hi);
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = lower[axis];
        box.max[axis] = upper[axis];
    }
#else
    const std::int32_t corners[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    for (int axis = 0; axis < 3; ++axis) {
        const std::int32_t lo = std::min({corners[0][axis], corners[1][axis], corners[2][axis]});
        const std::int32_t hi = std::max({corners[0][axis], corners[1][axis], corners[2][axis]});
        box.min[axis] = lo == kLowest ? lo : lo - 1;
        box.max[axis] = hi == kHighest ? hi : hi + 1;
    }
#endif
    return box;
}

}  // namespace MeshQueries
