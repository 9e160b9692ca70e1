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
// positions), on whichever thread builds that leaf (CornerCopyWriter.h); only for trees of at least MinObjects()
// objects. Held by the tree record beside the large-leaf index, cleared at the start of every
// construction and freed with the tree. Read-only afterwards: any number of searches may read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

    // Writes the values of the leaf [begin, end) of `objects` (the tree's object array, in its final
    // order) whose box has the minimum `boxMin`, the corners given by CornerCopyCorners<Object>.
    // Compiled once, in CornerCopy.cpp, for the objects that have such corners.
    template <class Object>
    static void WriteLeaf(Value* values, std::uint64_t begin, std::uint64_t end, const std::int32_t (&boxMin)[3],
                          const Object* objects);

    // Whether object j of a leaf of m objects whose values start at `leaf` is in the copy.
    static bool IsCopied(const Value* leaf, std::uint64_t j) { return leaf[j] != kNotCopied; }

    // Coordinate `axis` of corner `corner` of object j of such a leaf (a copied one), exactly.
    static std::int32_t Coordinate(const Value* leaf, std::uint64_t m, std::uint64_t j, int corner, int axis,
                                   const std::int32_t (&boxMin)[3]) {
        return static_cast<std::int32_t>(std::int64_t{boxMin[axis]} + leaf[(corner * 3 + axis) * m + j]);
    }

private:
    std::unique_ptr<Value[]> values;
    std::uint64_t objects = 0;   // objects in the copy; 0 when there is none
    std::uint64_t capacity = 0;  // objects the memory holds
    std::uint64_t minObjects = kDefaultMinObjects;
    bool fresh = false;
};

}  // namespace MeshQueries::detail
