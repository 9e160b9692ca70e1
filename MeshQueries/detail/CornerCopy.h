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
#include <memory>
#include <new>

namespace MeshQueries::detail {

// The integer corners of an object, for the corner copy. Specialised for the objects that have
// them with kAvailable = true, `static CornerCopy::Corners Of(const Object&)` and
// `static void Prefetch(const Object&, int step)` (step 0 the object's record, step 1 what it
// points to).
template <class Object>
struct CornerCopyCorners {
    static constexpr bool kAvailable = false;
};

class CornerCopy {
public:
    using Value = std::uint16_t;
    using Corners = std::array<std::array<std::int32_t, 3>, 3>;

    // Values per object: three corners of three coordinates.
    static constexpr unsigned kValues = 9;
    // An object's first value when its corners are not in the copy.
    static constexpr Value kNotCopied = 0;
    // Trees of fewer objects get no copy: below this their records mostly stay in the caches, and
    // the copy's memory and build time would buy nothing.
    static constexpr std::uint64_t kDefaultMinObjects = std::uint64_t{1} << 19;
    // Values allocated past the last object, so that four lanes may be read from any object on.
    static constexpr std::uint64_t kPadding = 4;

    CornerCopy() = default;
    CornerCopy(const CornerCopy&) = delete;
    CornerCopy& operator=(const CornerCopy&) = delete;

    // Frees the copy.
    void Clear() {
        values.reset();
        objects = 0;
    }

    // Allocates an unfilled copy for `n` objects when n >= MinObjects(), replacing any earlier one;
    // returns whether there is one. Without memory for it there is none: the copy only saves time,
    // a search without it finds the same. Call only while no search reads the tree.
    bool Allocate(std::uint64_t n) {
        Clear();
        if (n == 0 || n < minObjects) return false;
        values.reset(new (std::nothrow) Value[n * kValues + kPadding]);
        if (values == nullptr) return false;
        // The padding is read into lanes that are never used; it is set so that it is defined.
        for (std::uint64_t k = 0; k < kPadding; ++k) values[n * kValues + k] = kNotCopied;
        objects = n;
        return true;
    }

    // The values, or null when there is no copy.
    const Value* Values() const { return values.get(); }
    Value* MutableValues() { return values.get(); }
    std::uint64_t Objects() const { return objects; }
    bool Empty() const { return values == nullptr; }

    // Bytes held, counted into the tree's memory.
    std::size_t Bytes() const {
        return values == nullptr ? 0 : static_cast<std::size_t>(objects * kValues + kPadding) * sizeof(Value);
    }

    // The smallest tree that gets a copy (kDefaultMinObjects unless set; tests and benchmarks set
    // it to compare trees with the copy and without it). Takes effect at the next construction.
    std::uint64_t MinObjects() const { return minObjects; }
    void SetMinObjects(std::uint64_t n) { minObjects = n; }

    // The first of the values of the leaf that starts at object `begin`.
    static const Value* LeafValues(const Value* values, std::uint64_t begin) { return values + kValues * begin; }

    // Writes the values of the leaf [begin, end) whose box has the minimum `boxMin`, object j's
    // corners given by `cornersOf(j)` for j in [begin, end).
    template <class CornersOf>
    static void WriteLeaf(Value* values, std::uint64_t begin, std::uint64_t end, const std::int32_t (&boxMin)[3],
                          const CornersOf& cornersOf) {
        const std::uint64_t m = end - begin;
        Value* const leaf = values + kValues * begin;
        for (std::uint64_t j = 0; j < m; ++j) {
            const Corners corners = cornersOf(begin + j);
            Value encoded[kValues];
            bool fits = true;
            for (unsigned c = 0; c < kValues; ++c) {
                const std::int64_t offset = std::int64_t{corners[c / 3][c % 3]} - std::int64_t{boxMin[c % 3]};
                if (offset <= 0 || offset > 0xFFFF) {
                    fits = false;
                    encoded[c] = kNotCopied;
                } else {
                    encoded[c] = static_cast<Value>(offset);
                }
            }
            if (!fits) encoded[0] = kNotCopied;
            for (unsigned c = 0; c < kValues; ++c) leaf[c * m + j] = encoded[c];
        }
    }

    // Whether object j of a leaf of m objects whose values start at `leaf` is in the copy.
    static bool IsCopied(const Value* leaf, std::uint64_t j) { return leaf[j] != kNotCopied; }

    // Coordinate `axis` of corner `corner` of object j of such a leaf (a copied one), exactly.
    static std::int32_t Coordinate(const Value* leaf, std::uint64_t m, std::uint64_t j, int corner, int axis,
                                   const std::int32_t (&boxMin)[3]) {
        return static_cast<std::int32_t>(std::int64_t{boxMin[axis]} + leaf[(corner * 3 + axis) * m + j]);
    }

private:
    std::unique_ptr<Value[]> values;
    std::uint64_t objects = 0;
    std::uint64_t minObjects = kDefaultMinObjects;
};

}  // namespace MeshQueries::detail
