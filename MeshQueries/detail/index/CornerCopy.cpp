#include "MeshQueries/detail/index/CornerCopy.h"

#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

namespace {

// A corner's coordinates from the address of its record.
[[maybe_unused]] std::array<std::int32_t, 3> CornerCoordinates(const void* record) {
    std::array<std::int32_t, 3> xyz;
    std::memcpy(xyz.data(), record, sizeof(xyz));
    return xyz;
}

#if defined(__SSE2__)
// A corner as the lanes x, y, z, 0, from the address of its record.
__m128i CornerLanes(const void* record) {
    const __m128i xy = _mm_loadl_epi64(static_cast<const __m128i*>(record));
    std::int32_t z;
    std::memcpy(&z, static_cast<const unsigned char*>(record) + 2 * sizeof(std::int32_t), sizeof(z));
    return _mm_unpacklo_epi64(xy, _mm_cvtsi32_si128(z));
}
#endif

}  // namespace

template <class Object>
void CornerCopy::WriteLeaf(Value* values, std::uint64_t begin, std::uint64_t end, const std::int32_t (&boxMin)[3],
                           const Object* objects) {
    const std::uint64_t m = end - begin;
    Value* const leaf = values + kValues * begin;
#if defined(__SSE2__)
    // A corner's three offsets in one register: lane a is coordinate a minus the minimum, in
    // wrapping 32-bit arithmetic (exact, since the box holds every corner); lane 3 is 0 minus
    // -1 and always fits. An offset o fits when o - 1 < 0xFFFF unsigned, compared as signed
    // after flipping the sign bits.
    const __m128i min = _mm_setr_epi32(boxMin[0], boxMin[1], boxMin[2], -1);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i sign = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
    const __m128i largest = _mm_set1_epi32(static_cast<std::int32_t>(0xFFFEu ^ 0x80000000u));
    for (std::uint64_t j = 0; j < m; ++j) {
        const CornerPointers corners = CornerCopyCorners<Object>::Of(objects[begin + j]);
        __m128i offset[3];
        __m128i misfits = _mm_setzero_si128();
#pragma GCC unroll 3
        for (unsigned k = 0; k < 3; ++k) {
            offset[k] = _mm_sub_epi32(CornerLanes(corners[k]), min);
            const __m128i flipped = _mm_xor_si128(_mm_sub_epi32(offset[k], one), sign);
            misfits = _mm_or_si128(misfits, _mm_cmpgt_epi32(flipped, largest));
        }
        Value* const out = leaf + j;
        if (_mm_movemask_epi8(misfits) != 0) {
            for (unsigned c = 0; c < kValues; ++c) out[c * m] = kNotCopied;
            continue;
        }
        // Value c = 3 * corner + axis is the low half of lane `axis` of the corner's offsets.
#pragma GCC unroll 3
        for (unsigned k = 0; k < 3; ++k) {
            out[(3 * k + 0) * m] = static_cast<Value>(_mm_extract_epi16(offset[k], 0));
            out[(3 * k + 1) * m] = static_cast<Value>(_mm_extract_epi16(offset[k], 2));
            out[(3 * k + 2) * m] = static_cast<Value>(_mm_extract_epi16(offset[k], 4));
        }
    }
#else
    // The box holds every corner, so corner - minimum is exact in unsigned 32-bit arithmetic.
    const std::uint32_t min[3] = {static_cast<std::uint32_t>(boxMin[0]), static_cast<std::uint32_t>(boxMin[1]),
                                  static_cast<std::uint32_t>(boxMin[2])};
    for (std::uint64_t j = 0; j < m; ++j) {
        const CornerPointers corners = CornerCopyCorners<Object>::Of(objects[begin + j]);
        std::uint32_t offset[kValues];
        std::uint32_t misfits = 0;
#pragma GCC unroll 3
        for (unsigned k = 0; k < 3; ++k) {
            const std::array<std::int32_t, 3> xyz = CornerCoordinates(corners[k]);
#pragma GCC unroll 3
            for (unsigned a = 0; a < 3; ++a) {
                const std::uint32_t o = static_cast<std::uint32_t>(xyz[a]) - min[a];
                offset[k * 3 + a] = o;
                // Offsets from 1 to 65535 fit.
                misfits |= static_cast<std::uint32_t>(o - 1u >= 0xFFFFu);
            }
        }
        const std::uint32_t keep = misfits != 0 ? 0u : 0xFFFFu;
        Value* out = leaf + j;
#pragma GCC unroll 9
        for (unsigned c = 0; c < kValues; ++c, out += m) *out = static_cast<Value>(offset[c] & keep);
    }
#endif
}

// The objects that have corners.
template void CornerCopy::WriteLeaf(Value* values, std::uint64_t begin, std::uint64_t end,
                                    const std::int32_t (&boxMin)[3], const NoxMesh::StlBase::Handle::Triangle* objects);

}  // namespace MeshQueries::detail
