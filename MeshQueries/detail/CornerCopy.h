#pragma once
// A compact copy of the objects' integer corners, in the object tree's object order.
//
// A search that reaches a leaf measures its triangles; through the object array each one costs
// three dependent loads (the handle, the triangle record, its vertex records), scattered over the
// mesh's memory. The copy keeps each object's corners in one 24-byte record at the object's index,
// so a leaf's corners lie next to each other: corner 0 as it is, corners 1 and 2 as 16-bit offsets
// from it. The coordinates it gives back are exactly the object's own, so everything measured from
// them is too. An object whose offsets do not fit (a huge triangle, coordinates near the ends of
// the integer range) is marked instead, and its corners are read through the object as before.
//
// Built at the end of each construction, from the objects in their final order; held by the tree
// record, rebuilt into the same memory by its next construction, and freed with it. Read-only afterwards: any number of searches may read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace MeshQueries::detail {

// The integer corners of an object, for the corner copy. Specialised for the objects that have
// them with kAvailable = true, `static std::array<std::array<std::int32_t, 3>, 3> Of(const Object&)`
// and `static void Prefetch(const Object&, int step)` (see CornerCopy::Build).
template <class Object>
struct CornerCopyCorners {
    static constexpr bool kAvailable = false;
};

class CornerCopy {
public:
    using Corners = std::array<std::array<std::int32_t, 3>, 3>;

    // One object's corners: corner 0, then corners 1 and 2 as offsets from it, axis by axis.
    // `offsets[0] == kNotCopied` marks an object whose corners are not in the copy.
    struct Record {
        std::int32_t base[3];
        std::int16_t offsets[6];
    };
    static_assert(sizeof(Record) == 24);

    static constexpr std::int16_t kNotCopied = std::numeric_limits<std::int16_t>::min();

    // Objects below this count get no copy: their trees fit in the caches anyway.
    static constexpr std::uint64_t kMinObjects = 1000;

    // Fills the copy for `n` objects, `cornersOf(i)` giving object i's corners, in parallel in the
    // caller's task arena. Replaces any earlier copy, reusing its memory when it is large enough
    // and not more than twice that (a mesh that changes is rebuilt into the same tree record, as
    // the node pool's pages are reused); passes on allocation failures (the copy is then empty).
    // `prefetch(i)` is called ahead of `cornersOf(i)`, in two steps (`prefetch(i, 0)` well
    // ahead, `prefetch(i, 1)` closer), so that an object's scattered records arrive in time.
    template <class CornersOf, class Prefetch>
    void Build(std::uint64_t n, const CornersOf& cornersOf, const Prefetch& prefetch) {
        count = 0;
        if (n < kMinObjects) {
            Release();
            return;
        }
        if (capacity < n || capacity / 2 > n) {
            Release();
            records.reset(new Record[n]);
            capacity = n;
        }
        Record* const out = records.get();
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, 4096), [&](const tbb::blocked_range<std::uint64_t>& r) {
            constexpr std::uint64_t kFar = 16, kNear = 8;
            for (std::uint64_t i = r.begin(); i < r.end(); ++i) {
                if (i + kFar < r.end()) prefetch(i + kFar, 0);
                if (i + kNear < r.end()) prefetch(i + kNear, 1);
                out[i] = Encode(cornersOf(i));
            }
        });
        count = n;
    }

    // Empties the copy, keeping its memory for the next Build.
    void Clear() { count = 0; }

    // Empties the copy and frees its memory.
    void Release() {
        records.reset();
        count = 0;
        capacity = 0;
    }

    // The records, one per object in the tree's order; null when there is no copy.
    const Record* Records() const { return count != 0 ? records.get() : nullptr; }
    std::uint64_t Size() const { return count; }
    // The memory held, in use or kept for the next Build.
    std::size_t Bytes() const { return capacity * sizeof(Record); }

    static Record Encode(const Corners& corners) {
        Record record{};
        bool fits = true;
        for (int a = 0; a < 3; ++a) {
            record.base[a] = corners[0][a];
            for (int k = 1; k < 3; ++k) {
                const std::int64_t offset = std::int64_t{corners[k][a]} - std::int64_t{corners[0][a]};
                if (offset <= kNotCopied || offset > std::numeric_limits<std::int16_t>::max()) {
                    fits = false;
                } else {
                    record.offsets[(k - 1) * 3 + a] = static_cast<std::int16_t>(offset);
                }
            }
        }
        if (!fits) record.offsets[0] = kNotCopied;
        return record;
    }

    static bool IsCopied(const Record& record) { return record.offsets[0] != kNotCopied; }

    // Corner k's coordinate on axis a of a copied record, as the integer the object holds.
    static std::int32_t Coordinate(const Record& record, int k, int a) {
        return k == 0 ? record.base[a] : record.base[a] + std::int32_t{record.offsets[(k - 1) * 3 + a]};
    }

private:
    std::unique_ptr<Record[]> records;
    std::uint64_t count = 0;     // records in use
    std::uint64_t capacity = 0;  // records allocated
};

}  // namespace MeshQueries::detail
