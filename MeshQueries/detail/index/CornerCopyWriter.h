#pragma once
// The corner copy's writer for a construction: it fills the copy leaf by leaf as the leaves are
// made, one writer per thread.

#include <cstdint>

#include "MeshQueries/detail/index/CornerCopy.h"

namespace MeshQueries::detail {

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
        CornerCopy::WriteLeaf(values, leaf.begin, leaf.end, leaf.boxMin, objects);
    }

    Leaf leaves[kRing]{};
    std::uint64_t added = 0;  // leaves added since the last Flush
};

}  // namespace MeshQueries::detail
