#pragma once
/// @file
/// Merging equal integer corners into shared vertices on many threads, with the same result as
/// merging them one by one in order: vertices are numbered in the order of their first use.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "Platform/Stl/CornerHash.h"

namespace StlIo::detail {

/// The corners of a mesh's triangles, merged.
struct MergedCorners {
    std::size_t vertexCount = 0;                           ///< distinct corners
    std::unique_ptr<std::uint32_t[]> vertexOfCorner;       ///< per corner: its vertex
    std::unique_ptr<std::uint32_t[]> firstCornerOfVertex;  ///< per vertex: the first corner at it
};

/// The merge's working records and loops.
namespace merge {

/// No corner.
inline constexpr std::uint32_t kNone = 0xffffffffu;

/// A corner in its hash bucket.
struct BucketEntry {
    std::int32_t x;       ///< integer units
    std::int32_t y;       ///< integer units
    std::int32_t z;       ///< integer units
    std::uint32_t corner; ///< the corner's number
};

/// A slot of a bucket's own hash table: a coordinate triple and the first corner found at it.
struct Slot {
    std::int32_t x = 0;            ///< integer units
    std::int32_t y = 0;            ///< integer units
    std::int32_t z = 0;            ///< integer units
    std::uint32_t leader = kNone;  ///< the first corner at (x, y, z); kNone for an empty slot
};

/// body(c) for every chunk number c below `chunks`, on the threads of the current arena.
template <class Body>
void ForEachChunk(std::size_t chunks, const Body& body) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) body(c);
    });
}

}  // namespace merge

/// Merges the `n` corners, corner i at `cornerAt(i)` (an std::array<std::int32_t, 3>, integer
/// units; called a few times per corner, from several threads at once), by equal coordinates.
/// Vertex v is the v-th distinct coordinate triple in corner order, so vertex numbers grow with
/// their first corners. Runs on the threads of the caller's task arena; the result does not depend
/// on their number. Precondition: n < 2^32. Throws std::bad_alloc.
//
// Each fixed chunk of corners is merged on its own first. Its first corners of each triple then go
// by the top bits of their hash into buckets, each bucket keeping them in corner order (a stable
// counting sort over the chunks). Equal corners share a bucket, so each bucket finds, on its own
// and with a table that fits in cache, the first corner of each triple over all chunks. Numbering
// those first corners in corner order then gives every vertex the number that merging one corner
// after the other would give it.
template <class CornerAt>
MergedCorners MergeCorners(std::size_t n, const CornerAt& cornerAt) {
    MergedCorners merged;
    if (n == 0) return merged;

    // About 4096 corners per bucket, and at most 256 chunks of corners (or chunks of 32768).
    const int bucketBits = std::clamp(int(std::bit_width(n / 4096)), 0, 12);
    const std::size_t buckets = std::size_t{1} << bucketBits;
    const std::size_t chunkSize = std::max<std::size_t>(32768, (n + 255) / 256);
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    const auto bucketOf = [bucketBits](const std::array<std::int32_t, 3>& c) -> std::size_t {
        return bucketBits == 0 ? 0 : HashCorner(c[0], c[1], c[2]) >> (64 - bucketBits);
    };
    const auto chunkBegin = [&](std::size_t c) { return c * chunkSize; };
    const auto chunkEnd = [&](std::size_t c) { return std::min(n, (c + 1) * chunkSize); };

    // First each chunk merges its own corners (neighbouring facets of a file share most corners),
    // with a table that stays in cache: leaderOf[i] becomes the chunk's first corner at i's triple,
    // and the chunk's first corners are counted per bucket.
    auto leaderOf = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    std::vector<std::uint32_t> offsets(chunks * buckets, 0);
    tbb::enumerable_thread_specific<std::vector<merge::Slot>> tables;
    // Finds the slot of triple p in `table` (a power of two long), empty or holding p.
    const auto slotOf = [](std::vector<merge::Slot>& table, const std::array<std::int32_t, 3>& p) -> merge::Slot& {
        const std::size_t mask = table.size() - 1;
        for (std::size_t s = HashCorner(p[0], p[1], p[2]) & mask;; s = (s + 1) & mask) {
            merge::Slot& slot = table[s];
            if (slot.leader == merge::kNone || (slot.x == p[0] && slot.y == p[1] && slot.z == p[2])) return slot;
        }
    };
    merge::ForEachChunk(chunks, [&](std::size_t c) {
        std::vector<merge::Slot>& table = tables.local();
        table.assign(std::bit_ceil(2 * (chunkEnd(c) - chunkBegin(c))), merge::Slot{});
        std::uint32_t* count = &offsets[c * buckets];
        for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) {
            const std::array<std::int32_t, 3> p = cornerAt(i);
            merge::Slot& slot = slotOf(table, p);
            if (slot.leader == merge::kNone) {
                slot = merge::Slot{p[0], p[1], p[2], static_cast<std::uint32_t>(i)};
                ++count[bucketOf(p)];
            }
            leaderOf[i] = slot.leader;
        }
    });
    // Where each chunk's first corners of each bucket go: running offsets, bucket by bucket and
    // within a bucket chunk by chunk.
    std::vector<std::uint32_t> bucketStart(buckets + 1);
    std::uint32_t running = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucketStart[b] = running;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t count = offsets[c * buckets + b];
            offsets[c * buckets + b] = running;
            running += count;
        }
    }
    bucketStart[buckets] = running;

    {
        auto entries = std::make_unique_for_overwrite<merge::BucketEntry[]>(running);
        merge::ForEachChunk(chunks, [&](std::size_t c) {
            std::uint32_t* next = &offsets[c * buckets];
            for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) {
                if (leaderOf[i] != i) continue;
                const std::array<std::int32_t, 3> p = cornerAt(i);
                entries[next[bucketOf(p)]++] = merge::BucketEntry{p[0], p[1], p[2], static_cast<std::uint32_t>(i)};
            }
        });
        // Each chunk's first corners, bucket by bucket in corner order, get the first corner of
        // all at their triple (which lies in their chunk or an earlier one).
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buckets, 1), [&](const tbb::blocked_range<std::size_t>& r) {
            std::vector<merge::Slot>& table = tables.local();
            for (std::size_t b = r.begin(); b != r.end(); ++b) {
                const std::uint32_t begin = bucketStart[b], end = bucketStart[b + 1];
                table.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * std::size_t(end - begin))), merge::Slot{});
                for (std::uint32_t k = begin; k != end; ++k) {
                    const merge::BucketEntry& e = entries[k];
                    merge::Slot& slot = slotOf(table, {e.x, e.y, e.z});
                    if (slot.leader == merge::kNone) slot = merge::Slot{e.x, e.y, e.z, e.corner};
                    leaderOf[e.corner] = slot.leader;
                }
            }
        });
    }
    // The other corners take their chunk's first corner's leader. A chunk's first corner now holds
    // itself or a corner of an earlier chunk; any other corner still holds an earlier corner of its
    // own chunk, one of the chunk's first corners, which this loop does not write.
    merge::ForEachChunk(chunks, [&](std::size_t c) {
        for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) {
            const std::uint32_t local = leaderOf[i];
            if (local != i && local >= chunkBegin(c)) leaderOf[i] = leaderOf[local];
        }
    });

    // Vertex numbers: first corners counted chunk by chunk, then numbered in order.
    std::vector<std::size_t> firstVertex(chunks + 1, 0);
    merge::ForEachChunk(chunks, [&](std::size_t c) {
        std::size_t leaders = 0;
        for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) leaders += leaderOf[i] == i;
        firstVertex[c + 1] = leaders;
    });
    for (std::size_t c = 0; c < chunks; ++c) firstVertex[c + 1] += firstVertex[c];
    merged.vertexCount = firstVertex[chunks];
    merged.firstCornerOfVertex = std::make_unique_for_overwrite<std::uint32_t[]>(merged.vertexCount);
    auto vertexOfLeader = std::make_unique_for_overwrite<std::uint32_t[]>(n);  // set for first corners only
    merge::ForEachChunk(chunks, [&](std::size_t c) {
        std::size_t v = firstVertex[c];
        for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) {
            if (leaderOf[i] != i) continue;
            vertexOfLeader[i] = static_cast<std::uint32_t>(v);
            merged.firstCornerOfVertex[v++] = static_cast<std::uint32_t>(i);
        }
    });
    // Each corner takes its first corner's vertex; the leader array becomes the vertex array.
    merge::ForEachChunk(chunks, [&](std::size_t c) {
        for (std::size_t i = chunkBegin(c); i != chunkEnd(c); ++i) leaderOf[i] = vertexOfLeader[leaderOf[i]];
    });
    merged.vertexOfCorner = std::move(leaderOf);
    return merged;
}

}  // namespace StlIo::detail
