#pragma once
// A compact copy of the objects' integer corners, leaf by leaf in the object tree's object order.
//
// A search that reaches a leaf measures its triangles; through the object array each one costs
// three dependent loads (the handle, the triangle record, its vertex records), scattered over the
// mesh's memory. On large trees those loads bound a near query. The copy keeps the nine corner
// coordinates of every object beside the tree, so that a leaf's corners lie together in two or
// three cache lines: each coordinate as an unsigned 16-bit offset from the minimum of its leaf's
// box (18 bytes per object). Within a leaf the values are stored by coordinate: for a leaf of m
// objects starting at object b, value c (corner c / 3, axis c % 3) of its j-th object is at
// 9 * b + c * m + j, so that four objects' values of one coordinate are one 8-byte load.
//
// Every value it gives back is exactly the object's own coordinate, so everything measured from it
// is too. The tree's boxes are the objects' boxes widened by one unit, so a copied offset is never
// 0; 0 as an object's first value marks an object whose corners do not fit (an offset beyond
// 65535, or a box whose widening stopped at the end of the integer range), which is measured
// through its records as before.
//
// Written by the construction where it finalises each leaf (its objects are then in their final
// positions), on whichever thread builds that leaf; only for trees of at least MinObjects()
// objects. Held by the tree record beside the large-leaf index, cleared at the start of every
// construction and freed with the tree. Read-only afterwards: any number of searches may read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MeshQueries::detail {

// The integer corners of an object, for the corner copy. Specialised for the objects that have
// them with kAvailable = true, `static CornerCopy::CornerPointers Of(const Object&)` (where each
// corner's x, y and z lie, one after the other),
// `static void PrefetchRecord(const Object&)` (starts loading the object's record) and
// `static void PrefetchCorners(const Object&)` (what the record points to).
template <class Object>
struct CornerCopyCorners {
    static constexpr bool kAvailable = false;
};

class CornerCopy {
public:
    using Value = std::uint16_t;
    using Corners = std::array<std::array<std::int32_t, 3>, 3>;
    // An object's corners where they are: the addresses of three corner records, each holding its
    // x, y and z as consecutive 32-bit integers at its start.
    using CornerPointers = std::array<const void*, 3>;

    // Values per object: three corners of three coordinates.
    static constexpr unsigned kValues = 9;
    // An object's first value when its corners are not in the copy.
    static constexpr Value kNotCopied = 0;
    // Trees of fewer objects get no copy. Even where the records stay in the caches the copy
    // saves a leaf its three dependent loads per triangle (near and spread queries 8 to 12% faster
    // on meshes of 10,000 to 100,000 triangles), but it costs 18 bytes per triangle, which smaller
    // trees, whose node pages already weigh more per triangle, are not given.
    static constexpr std::uint64_t kDefaultMinObjects = std::uint64_t{1} << 16;
    // Values allocated past the last object, so that four lanes may be read from any object on.
    static constexpr std::uint64_t kPadding = 4;

    CornerCopy() = default;
    CornerCopy(const CornerCopy&) = delete;
    CornerCopy& operator=(const CornerCopy&) = delete;

    // Empties the copy, keeping its memory for the next Allocate.
    void Clear() { objects = 0; }

    // Empties the copy and frees its memory.
    void Release() {
        values.reset();
        objects = 0;
        capacity = 0;
    }

    // Makes an unfilled copy for `n` objects when n >= MinObjects(), replacing any earlier one, and
    // returns whether there is one; else frees the memory. The memory of the earlier copy is reused
    // when it is large enough and not more than twice that (a mesh that changes is rebuilt into
    // the same tree record). Without memory for it there is none: the copy only saves time, a
    // search without it finds the same. Call only while no search reads the tree.
    bool Allocate(std::uint64_t n) {
        objects = 0;
        if (n == 0 || n < minObjects) {
            Release();
            return false;
        }
        fresh = false;
        if (capacity < n || capacity / 2 > n) {
            Release();
            values.reset(new (std::nothrow) Value[n * kValues + kPadding]);
            if (values == nullptr) return false;
            capacity = n;
            fresh = true;
        }
        // The padding is read into lanes that are never used; it is set so that it is defined.
        for (std::uint64_t k = 0; k < kPadding; ++k) values[n * kValues + k] = kNotCopied;
        objects = n;
        return true;
    }

    // Whether the last Allocate took new memory (whose pages are not yet mapped).
    bool FreshMemory() const { return fresh; }

    // The values, or null when there is no copy.
    const Value* Values() const { return objects != 0 ? values.get() : nullptr; }
    Value* MutableValues() { return objects != 0 ? values.get() : nullptr; }
    std::uint64_t Objects() const { return objects; }
    bool Empty() const { return objects == 0; }

    // Bytes held (in use or kept for the next Allocate), counted into the tree's memory.
    std::size_t Bytes() const {
        return values == nullptr ? 0 : static_cast<std::size_t>(capacity * kValues + kPadding) * sizeof(Value);
    }

    // The smallest tree that gets a copy (kDefaultMinObjects unless set; tests and benchmarks set
    // it to compare trees with the copy and without it). Takes effect at the next construction.
    std::uint64_t MinObjects() const { return minObjects; }
    void SetMinObjects(std::uint64_t n) { minObjects = n; }

    // The first of the values of the leaf that starts at object `begin`.
    static const Value* LeafValues(const Value* values, std::uint64_t begin) { return values + kValues * begin; }

    // Writes the values of the leaf [begin, end) whose box has the minimum `boxMin`, object j's
    // corners given by `cornersOf(j)` for j in [begin, end), as Corners or CornerPointers.
    template <class CornersOf>
    static void WriteLeaf(Value* values, std::uint64_t begin, std::uint64_t end, const std::int32_t (&boxMin)[3],
                          const CornersOf& cornersOf) {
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
            const auto corners = cornersOf(begin + j);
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
            const auto corners = cornersOf(begin + j);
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

    // Whether object j of a leaf of m objects whose values start at `leaf` is in the copy.
    static bool IsCopied(const Value* leaf, std::uint64_t j) { return leaf[j] != kNotCopied; }

    // Coordinate `axis` of corner `corner` of object j of such a leaf (a copied one), exactly.
    static std::int32_t Coordinate(const Value* leaf, std::uint64_t m, std::uint64_t j, int corner, int axis,
                                   const std::int32_t (&boxMin)[3]) {
        return static_cast<std::int32_t>(std::int64_t{boxMin[axis]} + leaf[(corner * 3 + axis) * m + j]);
    }

private:
    // A corner's coordinates, given as values or as the address of its record.
    static const std::array<std::int32_t, 3>& CornerCoordinates(const std::array<std::int32_t, 3>& xyz) { return xyz; }
    static std::array<std::int32_t, 3> CornerCoordinates(const void* record) {
        std::array<std::int32_t, 3> xyz;
        std::memcpy(xyz.data(), record, sizeof(xyz));
        return xyz;
    }
#if defined(__SSE2__)
    // A corner as the lanes x, y, z, 0.
    static __m128i CornerLanes(const std::array<std::int32_t, 3>& xyz) { return _mm_setr_epi32(xyz[0], xyz[1], xyz[2], 0); }
    static __m128i CornerLanes(const void* record) {
        const __m128i xy = _mm_loadl_epi64(static_cast<const __m128i*>(record));
        std::int32_t z;
        std::memcpy(&z, static_cast<const unsigned char*>(record) + 2 * sizeof(std::int32_t), sizeof(z));
        return _mm_unpacklo_epi64(xy, _mm_cvtsi32_si128(z));
    }
#endif

    std::unique_ptr<Value[]> values;
    std::uint64_t objects = 0;   // objects in the copy; 0 when there is none
    std::uint64_t capacity = 0;  // objects the memory holds
    std::uint64_t minObjects = kDefaultMinObjects;
    bool fresh = false;
};

// Writes leaves into a corner copy a little after they are made, so that their objects' scattered
// records have arrived by then: a leaf's object records are requested when it is added, what they
// point to kLag leaves later, and its values are written kLag leaves after that. One per thread
// of a construction (the leaves a thread adds are written by that thread); Flush writes what is
// still pending once the construction's leaves are all made. `Corners` is the objects'
// CornerCopyCorners.
template <class Object, class Corners>
class CornerCopyWriter {
public:
    // Leaves between the steps; a thread makes its leaves in bursts (the children of one node),
    // so a step needs a few leaves to cover a memory access.
    static constexpr unsigned kLag = 4;

    // Adds the leaf [begin, end) of `objects` (in their final positions) with box minimum `boxMin`.
    void Add(CornerCopy::Value* values, const Object* objects, std::uint32_t begin, std::uint32_t end,
             const std::int32_t (&boxMin)[3]) {
        for (std::uint32_t i = begin; i < end; ++i) Corners::PrefetchRecord(objects[i]);
        if (added >= 2 * kLag) Write(values, objects, leaves[(added - 2 * kLag) % kRing]);
        if (added >= kLag) {
            const Leaf& middle = leaves[(added - kLag) % kRing];
            for (std::uint32_t i = middle.begin; i < middle.end; ++i) Corners::PrefetchCorners(objects[i]);
        }
        leaves[added % kRing] = Leaf{begin, end, {boxMin[0], boxMin[1], boxMin[2]}};
        ++added;
    }

    // Writes the pending leaves.
    void Flush(CornerCopy::Value* values, const Object* objects) {
        for (std::uint64_t k = added > 2 * kLag ? added - 2 * kLag : 0; k < added; ++k)
            Write(values, objects, leaves[k % kRing]);
        added = 0;
    }

private:
    static constexpr unsigned kRing = 2 * kLag;

    struct Leaf {
        std::uint32_t begin, end;
        std::int32_t boxMin[3];
    };

    static void Write(CornerCopy::Value* values, const Object* objects, const Leaf& leaf) {
        CornerCopy::WriteLeaf(values, leaf.begin, leaf.end, leaf.boxMin,
                              [objects](std::uint64_t i) { return Corners::Of(objects[i]); });
    }

    Leaf leaves[kRing]{};
    std::uint64_t added = 0;  // leaves added since the last Flush
};

}  // namespace MeshQueries::detail
