#pragma once
// The three-way partition of a node's range about the split value, in its fixed serial swap order,
// and a parallel form that ends in exactly the same arrangement.
//
// The serial partition walks i from the left with two fences, lo and hi. A lower box is swapped to
// lo, a middle box stays, an upper box is swapped with the box just below hi and the box that comes
// in is looked at next. Its outcome depends only on the sequence of groups, so it can be computed
// from prefix counts instead of being replayed. With n boxes of which u are upper, let h = n - u
// (the final hi, relative to the range's start):
//
// * Slots. The left part [0, h) is read once from left to right. Each upper box met there makes room
//   for one box of the right part [h, n), which is read from the right end leftwards: its upper
//   boxes are passed over, and its j-th non-upper box (counted from the right) takes the place of
//   the j-th upper box of the left part. This gives the sequence T of the h lower and middle boxes
//   in the order in which the walk settles them: slot t of T holds box t, or, where box t is upper,
//   the right part's non-upper box of the same rank.
// * Lower group. Lower boxes are swapped to lo in the order they are met, so position k of the lower
//   group holds the k-th lower box of T.
// * Middle group. The middle boxes settled so far sit in [lo, i); each lower box swaps the one at lo
//   to i. A middle box at slot s therefore moves to the slot of the s-th lower box (when there is
//   one), and on from there. Read backwards: the box that ends in slot t >= (number of lower boxes)
//   is T[t] if that is a middle box, else the box that was in slot c at that moment, c being the
//   number of lower boxes before t, that is t minus the number of middle boxes before t. Between two
//   middle boxes that count is constant, so a whole run of steps is taken at once.
// * Upper group. The k-th upper box looked at (counting from 1) goes to n - k. Counting which ones
//   those are gives: every upper box of the right part but box h moves one place to the left; the
//   k-th upper box of [0, h] (counting from 0, box h included when it is upper) goes to n - 1 for
//   k = 0 and otherwise just left of the right part's (k-1)-th non-upper box (counted from the
//   right, from 0).
// (Ranks in the other items count from 0 as well.)
//
// The parallel form classifies every box once, builds T and the ranks by block-wise prefix counts,
// and writes every box and object straight to its final position in a second pair of arrays
// (PartitionInto); PartitionInParallel copies the range back. Group boxes are unions, which do not
// depend on the order of the terms.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/kernels/WideForms.h"
#include "Platform/Mesh/BoundingBox.h"

// Packed box unions on x86-64. Their definitions depend on no build option, so that every
// translation unit that includes this header sees the same ones (the build switch of WideForms.h
// acts at run time); they take the same branches as the portable loops.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OZBL_PACKED_BOX_UNIONS 1
#endif

namespace MeshQueries::detail {

// The fences of a partitioned range [b, e): [b, lo) lower, [lo, hi) middle, [hi, e) upper, and the
// union of each group's boxes (the empty box for an empty group).
template <class Box>
struct ThreeWayPartitionResult {
    std::uint32_t lo;
    std::uint32_t hi;
    Box groupBox[3];
};

namespace three_way_partition_detail {

enum Group : std::uint8_t { kLower = 0, kMiddle = 1, kUpper = 2 };

template <class Box, class Coord>
inline Group GroupOf(const Box& box, int axis, Coord mid) {
    if (box.max[axis] < mid) return kLower;
    if (box.min[axis] <= mid) return kMiddle;
    return kUpper;
}

// Blocks of the parallel form are a multiple of 64, so that no word of the middle-slot bit set spans
// two blocks: about four per thread, within these bounds.
inline constexpr std::uint32_t kSmallestBlock = 2048;
inline constexpr std::uint32_t kLargestBlock = 16384;

inline std::uint32_t BlockFor(std::uint32_t n, int threads) {
    const std::uint64_t share = std::uint64_t{n} / (4 * static_cast<std::uint64_t>(std::max(threads, 1)));
    const std::uint64_t clamped = std::clamp<std::uint64_t>(share, kSmallestBlock, kLargestBlock);
    return static_cast<std::uint32_t>(clamped / 64 * 64);
}

// The portable x86-64 baseline has no population count instruction; this stays inline.
inline std::uint32_t PopCount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

}  // namespace three_way_partition_detail

// PartitionSerially's loop written with the portable box union (a compare and move per coordinate).
template <class Box, class Object, class Coord>
ThreeWayPartitionResult<Box> PartitionSeriallyPortable(Box* boxes, Object* objects, std::uint32_t b,
                                                       std::uint32_t e, int axis, Coord mid) {
    // The loop works on locals only: stores into the box array could otherwise alias the result and
    // keep every update of the fences and group boxes in memory instead of registers.
    Box groupBox[3] = {Box::Empty(), Box::Empty(), Box::Empty()};
    std::uint32_t lo = b;
    std::uint32_t hi = e;
    std::uint32_t i = b;
    while (i < hi) {
        const Box candidate = boxes[i];
        if (candidate.max[axis] < mid) {
            groupBox[0].Add(candidate);
            std::swap(boxes[lo], boxes[i]);
            std::swap(objects[lo], objects[i]);
            ++lo;
            ++i;
        } else if (candidate.min[axis] <= mid) {
            groupBox[1].Add(candidate);
            ++i;
        } else {
            groupBox[2].Add(candidate);
            --hi;
            std::swap(boxes[hi], boxes[i]);
            std::swap(objects[hi], objects[i]);
        }
    }
    return ThreeWayPartitionResult<Box>{lo, hi, {groupBox[0], groupBox[1], groupBox[2]}};
}

#if defined(OZBL_PACKED_BOX_UNIONS)

namespace three_way_partition_detail {

using IntBox3 = NoxSDK::Math::boundingbox<int, 3>;

// Whether the processor has packed 32-bit minima and maxima (SSE4.1) and the build uses them
// (WideForms.h); asked once.
inline bool PackedBoxUnionsAvailable() {
    static const bool available = PackedBoxUnionsRun();
    return available;
}

// The box whose minima are lanes 0 to 2 of `minima` and whose maxima are lanes 1 to 3 of `maxima`.
__attribute__((target("sse4.1"))) inline IntBox3 PackedToBox(__m128i minima, __m128i maxima) {
    alignas(16) int low[4];
    alignas(16) int high[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(low), minima);
    _mm_store_si128(reinterpret_cast<__m128i*>(high), maxima);
    return IntBox3{{low[0], low[1], low[2]}, {high[1], high[2], high[3]}};
}

// The swap of boxes[to] and boxes[i] when boxes[i] is already held as its words 0 to 3 and 2 to 5:
// boxes[to] moves to i, and the held box is stored at `to` (the two stores agree on words 2 and 3).
__attribute__((target("sse4.1"))) inline void MoveBox(IntBox3* boxes, std::uint32_t to, std::uint32_t i,
                                                      __m128i minima, __m128i maxima) {
    boxes[i] = boxes[to];
    int* const words = reinterpret_cast<int*>(boxes + to);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), minima);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2), maxima);
}

}  // namespace three_way_partition_detail

// PartitionSerially's loop for boxes of three 32-bit integers, with each union in two packed
// instructions: words 0 to 3 of a box (its minima and max x) go into a running minimum, words 2 to
// 5 (min z and its maxima) into a running maximum; lane 3 of the one and lane 0 of the other are
// never read. Minima and maxima are exact, so the group boxes are those of the portable loop.
template <class Object>
__attribute__((target("sse4.1"))) ThreeWayPartitionResult<three_way_partition_detail::IntBox3>
PartitionSeriallyPacked(three_way_partition_detail::IntBox3* boxes, Object* objects, std::uint32_t b,
                        std::uint32_t e, int axis, int mid) {
    using Box = three_way_partition_detail::IntBox3;
    __m128i lowMin = _mm_set1_epi32(std::numeric_limits<int>::max());
    __m128i middleMin = lowMin;
    __m128i upperMin = lowMin;
    __m128i lowMax = _mm_set1_epi32(std::numeric_limits<int>::lowest());
    __m128i middleMax = lowMax;
    __m128i upperMax = lowMax;
    std::uint32_t lo = b;
    std::uint32_t hi = e;
    std::uint32_t i = b;
    while (i < hi) {
        const int* const words = reinterpret_cast<const int*>(boxes + i);
        const __m128i minima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        const __m128i maxima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2));
        if (words[3 + axis] < mid) {
            lowMin = _mm_min_epi32(lowMin, minima);
            lowMax = _mm_max_epi32(lowMax, maxima);
            three_way_partition_detail::MoveBox(boxes, lo, i, minima, maxima);
            std::swap(objects[lo], objects[i]);
            ++lo;
            ++i;
        } else if (words[axis] <= mid) {
            middleMin = _mm_min_epi32(middleMin, minima);
            middleMax = _mm_max_epi32(middleMax, maxima);
            ++i;
        } else {
            upperMin = _mm_min_epi32(upperMin, minima);
            upperMax = _mm_max_epi32(upperMax, maxima);
            --hi;
            three_way_partition_detail::MoveBox(boxes, hi, i, minima, maxima);
            std::swap(objects[hi], objects[i]);
        }
    }
    return ThreeWayPartitionResult<Box>{
        lo, hi, {three_way_partition_detail::PackedToBox(lowMin, lowMax), three_way_partition_detail::PackedToBox(middleMin, middleMax),
            three_way_partition_detail::PackedToBox(upperMin, upperMax)}};
}

#endif

// Partitions [b, e) of `boxes` and `objects` about `mid` on `axis`, box and object moving together,
// in the fixed swap order. Single-threaded. Boxes of three 32-bit integers are united with packed
// instructions where the processor has them, with the same result.
template <class Box, class Object, class Coord>
ThreeWayPartitionResult<Box> PartitionSerially(Box* boxes, Object* objects, std::uint32_t b, std::uint32_t e,
                                               int axis, Coord mid) {
#if defined(OZBL_PACKED_BOX_UNIONS)
    if constexpr (std::is_same_v<Box, three_way_partition_detail::IntBox3> && std::is_same_v<Coord, int>) {
        if (three_way_partition_detail::PackedBoxUnionsAvailable())
            return PartitionSeriallyPacked(boxes, objects, b, e, axis, mid);
    }
#endif
    return PartitionSeriallyPortable(boxes, objects, b, e, axis, mid);
}

// Step 1 of the parallel partition on [p, end) of `range`: the group of every box into `group`, and
// per group the number of boxes and the union of their boxes (one branch per group, as in the serial
// loop, so that the three unions stay in registers).
template <class Box, class Coord>
void ClassifyBlockPortable(const Box* range, std::uint8_t* group, std::uint32_t p, std::uint32_t end, int axis,
                           Coord mid, std::uint32_t* counts, Box* unions) {
    using namespace three_way_partition_detail;
    std::uint32_t c0 = 0;
    std::uint32_t c1 = 0;
    std::uint32_t c2 = 0;
    Box u0 = Box::Empty();
    Box u1 = Box::Empty();
    Box u2 = Box::Empty();
    for (; p != end; ++p) {
        const Box candidate = range[p];
        if (candidate.max[axis] < mid) {
            group[p] = kLower;
            ++c0;
            u0.Add(candidate);
        } else if (candidate.min[axis] <= mid) {
            group[p] = kMiddle;
            ++c1;
            u1.Add(candidate);
        } else {
            group[p] = kUpper;
            ++c2;
            u2.Add(candidate);
        }
    }
    counts[0] = c0;
    counts[1] = c1;
    counts[2] = c2;
    unions[0] = u0;
    unions[1] = u1;
    unions[2] = u2;
}

#if defined(OZBL_PACKED_BOX_UNIONS)

// ClassifyBlockPortable for boxes of three 32-bit integers, with the unions of the serial partition's
// packed form.
__attribute__((target("sse4.1"))) inline void ClassifyBlockPacked(const three_way_partition_detail::IntBox3* range,
                                                                  std::uint8_t* group, std::uint32_t p,
                                                                  std::uint32_t end, int axis, int mid,
                                                                  std::uint32_t* counts,
                                                                  three_way_partition_detail::IntBox3* unions) {
    using namespace three_way_partition_detail;
    std::uint32_t c[3] = {0, 0, 0};
    __m128i lowMin = _mm_set1_epi32(std::numeric_limits<int>::max());
    __m128i middleMin = lowMin;
    __m128i upperMin = lowMin;
    __m128i lowMax = _mm_set1_epi32(std::numeric_limits<int>::lowest());
    __m128i middleMax = lowMax;
    __m128i upperMax = lowMax;
    for (; p != end; ++p) {
        const int* const words = reinterpret_cast<const int*>(range + p);
        const __m128i minima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        const __m128i maxima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2));
        if (words[3 + axis] < mid) {
            group[p] = kLower;
            ++c[0];
            lowMin = _mm_min_epi32(lowMin, minima);
            lowMax = _mm_max_epi32(lowMax, maxima);
        } else if (words[axis] <= mid) {
            group[p] = kMiddle;
            ++c[1];
            middleMin = _mm_min_epi32(middleMin, minima);
            middleMax = _mm_max_epi32(middleMax, maxima);
        } else {
            group[p] = kUpper;
            ++c[2];
            upperMin = _mm_min_epi32(upperMin, minima);
            upperMax = _mm_max_epi32(upperMax, maxima);
        }
    }
    for (int g = 0; g < 3; ++g) counts[g] = c[g];
    unions[0] = PackedToBox(lowMin, lowMax);
    unions[1] = PackedToBox(middleMin, middleMax);
    unions[2] = PackedToBox(upperMin, upperMax);
}

#endif

// ClassifyBlockPortable's result, with packed unions for boxes of three 32-bit integers where the
// processor has them.
template <class Box, class Coord>
void ClassifyBlock(const Box* range, std::uint8_t* group, std::uint32_t p, std::uint32_t end, int axis, Coord mid,
                   std::uint32_t* counts, Box* unions) {
#if defined(OZBL_PACKED_BOX_UNIONS)
    if constexpr (std::is_same_v<Box, three_way_partition_detail::IntBox3> && std::is_same_v<Coord, int>) {
        if (three_way_partition_detail::PackedBoxUnionsAvailable())
            return ClassifyBlockPacked(range, group, p, end, axis, mid, counts, unions);
    }
#endif
    ClassifyBlockPortable(range, group, p, end, axis, mid, counts, unions);
}

// Working memory of the parallel partition over an array of `size` boxes and objects: per element a
// group, a source slot, a rank and a place for the box and the object in their final order.
// Partitions of disjoint ranges of the array may share one workspace at the same time: each uses
// only its range's slice.
template <class Box, class Object>
class ThreeWayPartitionWorkspace {
public:
    static constexpr std::size_t kBytesPerElement =
        sizeof(Box) + sizeof(Object) + 2 * sizeof(std::uint32_t) + sizeof(std::uint8_t);

    // Holds no memory (Valid() false) when `size` elements' worth cannot be had; throws nothing.
    // The memory is not initialised.
    explicit ThreeWayPartitionWorkspace(std::size_t elements) : size(elements) {
        if (elements == 0 || elements > ~std::size_t{0} / kBytesPerElement) return;
        // The plain array form, so that it pairs with delete[] wherever the program replaces the
        // array allocation functions.
        try {
            memory.reset(new unsigned char[elements * kBytesPerElement]);
        } catch (const std::bad_alloc&) {
            memory.reset();
        }
    }

    bool Valid() const { return memory != nullptr; }
    // The whole working memory, and its size in bytes (0 when there is none).
    void* Memory() const { return memory.get(); }
    std::size_t Bytes() const { return memory ? size * kBytesPerElement : 0; }
    std::size_t Size() const { return size; }
    // Gives up the working memory (Valid() false afterwards), to be freed by the caller.
    std::unique_ptr<unsigned char[]> TakeMemory() { return std::move(memory); }
    Box* Boxes() const { return reinterpret_cast<Box*>(memory.get()); }
    Object* Objects() const { return reinterpret_cast<Object*>(memory.get() + size * sizeof(Box)); }
    std::uint32_t* Sources() const {
        return reinterpret_cast<std::uint32_t*>(memory.get() + size * (sizeof(Box) + sizeof(Object)));
    }
    std::uint32_t* Ranks() const { return Sources() + size; }
    std::uint8_t* Groups() const { return reinterpret_cast<std::uint8_t*>(Ranks() + size); }

private:
    static_assert(sizeof(Box) % alignof(Object) == 0 && (sizeof(Box) + sizeof(Object)) % alignof(std::uint32_t) == 0);
    static_assert(alignof(Box) <= alignof(std::max_align_t) && alignof(Object) <= alignof(std::max_align_t));
    std::size_t size;
    std::unique_ptr<unsigned char[]> memory;
};

// The arrangement of PartitionSerially, computed with the threads of the current task arena: reads
// [b, e) of `boxes` and `objects` and writes the partitioned range to [b, e) of `outBoxes` and
// `outObjects` (other arrays of the same length), using the slice [b, e) of `workspace`'s
// bookkeeping (which covers the whole array). Returns with `moved` true. When its small bookkeeping
// cannot be allocated it partitions `boxes` and `objects` serially in place instead and returns
// with `moved` false, so it throws nothing of its own. `block` (a multiple of 64) is the unit of
// work; 0 chooses one from the range's size and the arena's threads. The loops run under `context`
// when one is given; a cancelled context leaves the output written only in part.
template <class Box, class Object, class Coord>
ThreeWayPartitionResult<Box> PartitionInto(Box* boxes, Object* objects, Box* outBoxes, Object* outObjects,
                                           std::uint32_t b, std::uint32_t e, int axis,
                                           Coord mid, const ThreeWayPartitionWorkspace<Box, Object>& workspace,
                                           bool& moved, std::uint32_t block = 0,
                                           tbb::task_group_context* context = nullptr) {
    using namespace three_way_partition_detail;
    const std::uint32_t n = e - b;
    if (block == 0) block = BlockFor(n, tbb::this_task_arena::max_concurrency());
    const std::uint32_t blocks = n == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{n} + block - 1) / block);
    const auto blockBegin = [block](std::uint32_t k) { return static_cast<std::uint32_t>(std::uint64_t{k} * block); };
    const auto blockEnd = [block, n](std::uint32_t k) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{k + 1} * block, n));
    };

    std::uint8_t* const group = workspace.Groups() + b;
    std::uint32_t* const source = workspace.Sources() + b;
    std::uint32_t* const ranks = workspace.Ranks() + b;
    Box* const outRange = outBoxes + b;
    Object* const outRangeObjects = outObjects + b;
    moved = false;

    // Bookkeeping per block and per word of 64 slots.
    const std::size_t words = (std::size_t{n} + 63) / 64;
    std::vector<std::uint64_t> middleBits;   // per word of T: which slots hold middle boxes
    std::vector<std::uint32_t> middleBefore; // per word of T: middle slots before it
    std::vector<std::uint32_t> counts;       // per block: lower, middle, upper boxes
    std::vector<std::uint32_t> slotCounts;   // per block of T: lower and middle slots
    std::vector<std::uint32_t> upperBefore;  // per block: upper boxes before it
    std::vector<Box> unions;                 // per block: the union of each group's boxes
    try {
        middleBits.resize(words);
        middleBefore.resize(words);
        counts.resize(std::size_t{blocks} * 3);
        slotCounts.resize(std::size_t{blocks} * 2);
        upperBefore.resize(std::size_t{blocks} + 1);
        unions.resize(std::size_t{blocks} * 3);
    } catch (const std::bad_alloc&) {
        return PartitionSerially(boxes, objects, b, e, axis, mid);
    }

    const Box* const range = boxes + b;
    const Object* const rangeObjects = objects + b;

    // Every loop runs under `context` when one is given, else under the caller's.
    const auto parallelFor = [context](std::uint32_t from, std::uint32_t to, std::uint32_t grain, auto&& body) {
        const tbb::blocked_range<std::uint32_t> pieces(from, to, grain);
        if (context != nullptr)
            tbb::parallel_for(pieces, body, tbb::auto_partitioner(), *context);
        else
            tbb::parallel_for(pieces, body, tbb::auto_partitioner());
    };
    const auto forEachBlock = [&](auto&& body) {
        parallelFor(0, blocks, 1, [&](const tbb::blocked_range<std::uint32_t>& r) {
            for (std::uint32_t k = r.begin(); k != r.end(); ++k) body(k);
        });
    };

    // 1. The group of every box, counted and united per block (one branch per group, as in the
    // serial loop, so that the three unions stay in registers).
    forEachBlock([&](std::uint32_t k) {
        ClassifyBlock(range, group, blockBegin(k), blockEnd(k), axis, mid, &counts[std::size_t{k} * 3],
                      &unions[std::size_t{k} * 3]);
    });
    // Turn the upper counts into counts of the upper boxes before each block.
    ThreeWayPartitionResult<Box> result{0, 0, {Box::Empty(), Box::Empty(), Box::Empty()}};
    std::uint64_t totals[3] = {0, 0, 0};
    for (std::uint32_t k = 0; k < blocks; ++k) {
        upperBefore[k] = static_cast<std::uint32_t>(totals[kUpper]);
        for (int g = 0; g < 3; ++g) {
            totals[g] += counts[std::size_t{k} * 3 + g];
            result.groupBox[g].Add(unions[std::size_t{k} * 3 + g]);
        }
    }
    upperBefore[blocks] = static_cast<std::uint32_t>(totals[kUpper]);
    const std::uint32_t upper = static_cast<std::uint32_t>(totals[kUpper]);
    const std::uint32_t lower = static_cast<std::uint32_t>(totals[kLower]);
    const std::uint32_t h = n - upper;
    // Upper boxes in [0, q).
    const auto upperBeforePosition = [&](std::uint32_t q) {
        const std::uint32_t k = q / block;
        std::uint32_t c = upperBefore[k];
        for (std::uint32_t p = blockBegin(k); p < q; ++p) c += group[p] == kUpper;
        return c;
    };

    // 2. The right part's non-upper boxes, ranked from the right end: rightRank[j] is the position of
    // the j-th. There are as many as there are upper boxes in the left part. They share `ranks` with
    // the list of middle slots of step 4, which has at most h entries.
    const std::uint32_t leftUpper = upperBeforePosition(h);
    std::uint32_t* const rightRank = ranks + (n - leftUpper);
    std::uint32_t* const middleSlots = ranks;
    forEachBlock([&](std::uint32_t k) {
        const std::uint32_t begin = std::max(blockBegin(k), h);
        const std::uint32_t end = blockEnd(k);
        if (begin >= end) return;
        // Start with the non-upper boxes in [end, n).
        std::uint32_t j = (n - end) - (upper - upperBefore[k + 1]);
        for (std::uint32_t p = end; p-- > begin;)
            if (group[p] != kUpper) rightRank[j++] = p;
    });

    // 3. T: source[t] is the box that settles in slot t; middle boxes of T are marked in middleBits,
    // and each block counts its lower and middle slots.
    forEachBlock([&](std::uint32_t k) {
        const std::uint32_t begin = blockBegin(k);
        const std::uint32_t end = std::min(blockEnd(k), h);
        std::uint32_t c[2] = {0, 0};
        std::uint32_t u = upperBefore[k];
        std::uint64_t bits = 0;
        for (std::uint32_t t = begin; t < end; ++t) {
            const std::uint32_t s = group[t] == kUpper ? rightRank[u++] : t;
            source[t] = s;
            const bool middle = group[s] == kMiddle;
            ++c[middle];
            bits |= std::uint64_t{middle} << (t & 63);
            if ((t & 63) == 63) {
                middleBits[t >> 6] = bits;
                bits = 0;
            }
        }
        if (begin < end && (end & 63) != 0) middleBits[(end - 1) >> 6] = bits;
        slotCounts[std::size_t{k} * 2 + 0] = c[0];
        slotCounts[std::size_t{k} * 2 + 1] = c[1];
    });
    // Lower and middle slots before each block.
    {
        std::uint32_t l = 0;
        std::uint32_t m = 0;
        for (std::uint32_t k = 0; k < blocks; ++k) {
            const std::uint32_t cl = slotCounts[std::size_t{k} * 2 + 0];
            const std::uint32_t cm = slotCounts[std::size_t{k} * 2 + 1];
            slotCounts[std::size_t{k} * 2 + 0] = l;
            slotCounts[std::size_t{k} * 2 + 1] = m;
            l += cl;
            m += cm;
        }
    }

    // 4. The lower group in the order of T; the middle slots of T listed in order (middleSlots[r] is
    // the slot of the r-th middle box), and the middle slots before each word of T.
    forEachBlock([&](std::uint32_t k) {
        const std::uint32_t begin = blockBegin(k);
        const std::uint32_t end = std::min(blockEnd(k), h);
        std::uint32_t l = slotCounts[std::size_t{k} * 2 + 0];
        std::uint32_t m = slotCounts[std::size_t{k} * 2 + 1];
        for (std::uint32_t t = begin; t < end; ++t) {
            if ((t & 63) == 0) middleBefore[t >> 6] = m;
            if ((middleBits[t >> 6] >> (t & 63)) & 1) {
                middleSlots[m++] = t;
            } else {
                const std::uint32_t s = source[t];
                outRange[l] = range[s];
                outRangeObjects[l] = rangeObjects[s];
                ++l;
            }
        }
    });

    // 5. The middle group, slot by slot, following each slot back to the middle box that ends in it.
    // Chains differ in length (on meshes, where the middle boxes come in clusters, a few hundred
    // steps), so the slots are handed out in small pieces.
    const auto middleBeforeSlot = [&](std::uint32_t t) {
        const std::uint64_t below = middleBits[t >> 6] & ((std::uint64_t{1} << (t & 63)) - 1);
        return middleBefore[t >> 6] + PopCount(below);
    };
    const auto isMiddle = [&](std::uint32_t t) { return ((middleBits[t >> 6] >> (t & 63)) & 1) != 0; };
    parallelFor(lower, h, 256, [&](const tbb::blocked_range<std::uint32_t>& r) {
        for (std::uint32_t t0 = r.begin(); t0 != r.end(); ++t0) {
            std::uint32_t t = t0;
            while (!isMiddle(t)) {
                // Slots (previous middle slot, t] are lower slots with the same count m of middle slots
                // before them; each step back goes m slots, until it reaches that middle slot or passes it.
                const std::uint32_t m = middleBeforeSlot(t);
                const std::uint32_t previous = middleSlots[m - 1];
                t -= (t - previous + m - 1) / m * m;
            }
            const std::uint32_t s = source[t];
            outRange[t0] = range[s];
            outRangeObjects[t0] = rangeObjects[s];
        }
    });
    // The upper group, box by box.
    forEachBlock([&](std::uint32_t k) {
        std::uint32_t u = upperBefore[k];
        for (std::uint32_t p = blockBegin(k), end = blockEnd(k); p < end; ++p) {
            if (group[p] != kUpper) continue;
            const std::uint32_t to = p > h ? p - 1 : (u == 0 ? n - 1 : rightRank[u - 1] - 1);
            ++u;
            outRange[to] = range[p];
            outRangeObjects[to] = rangeObjects[p];
        }
    });

    result.lo = b + lower;
    result.hi = b + h;
    moved = true;
    return result;
}

// PartitionSerially's arrangement in place, computed with the threads of the current task arena:
// PartitionInto the workspace's box and object arrays, then copied back.
template <class Box, class Object, class Coord>
ThreeWayPartitionResult<Box> PartitionInParallel(Box* boxes, Object* objects, std::uint32_t b, std::uint32_t e,
                                                 int axis, Coord mid,
                                                 const ThreeWayPartitionWorkspace<Box, Object>& workspace,
                                                 std::uint32_t block = 0,
                                                 tbb::task_group_context* context = nullptr) {
    bool moved = false;
    const auto result = PartitionInto(boxes, objects, workspace.Boxes(), workspace.Objects(), b, e, axis, mid,
                                      workspace, moved, block, context);
    if (!moved) return result;
    const std::uint32_t n = e - b;
    const std::uint32_t piece = three_way_partition_detail::kLargestBlock;
    const auto copy = [&](const tbb::blocked_range<std::uint32_t>& r) {
        const std::size_t begin = std::size_t{b} + r.begin();
        const std::size_t len = r.end() - r.begin();
        std::memcpy(static_cast<void*>(boxes + begin), workspace.Boxes() + begin, len * sizeof(Box));
        std::memcpy(static_cast<void*>(objects + begin), workspace.Objects() + begin, len * sizeof(Object));
    };
    const tbb::blocked_range<std::uint32_t> all(0, n, piece);
    if (context != nullptr)
        tbb::parallel_for(all, copy, tbb::auto_partitioner(), *context);
    else
        tbb::parallel_for(all, copy, tbb::auto_partitioner());
    return result;
}

}  // namespace MeshQueries::detail
