#pragma once
// The scan of a small leaf's triangles, shared by the walk over the tree's records and the walk
// over its wide view: every triangle measured, in index order, and offered to the walk, which
// decides by its own rule whether it becomes the best.

#include <cstddef>
#include <cstdint>

#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"
#include "MeshQueries/detail/search/IndexedLeafScan.h"
#include "MeshQueries/detail/tree/Prefetch.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries::detail {

// Whether a walk over `objects` requests its leaves' memory when it meets them rather than when it
// scans them. That saves a wait per leaf where the records are far in memory (a million
// triangles: 7 to 12% faster) but costs instructions for leaves that are then not entered, which
// is all it does where they fit the caches (100,000 triangles: 3% slower; no difference measured
// at 200,000 to 400,000).
inline bool RequestsLeaves(const TriangleHandleArray& objects) {
    return objects.size() >= (std::size_t{1} << 19);
}

// Starts loading the memory that measuring the triangles of [begin, end) reads: the triangle
// records through their handles, then the corners through the records.
inline void RequestTriangleRecords(const NoxMesh::StlBase::Handle::Triangle* objects, std::uint64_t begin,
                                   std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) PrefetchTriangleRecord(objects[i].triangle);
}

inline void RequestCorners(const NoxMesh::StlBase::Handle::Triangle* objects, std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) PrefetchTriangleCorners(*objects[i].triangle);
}

// Starts loading the corner copy of the leaf [begin, end): its values lie together, one line per
// 32 of them.
inline void RequestCopiedCorners(const CornerCopy::Value* corners, std::uint64_t begin, std::uint64_t end) {
    PrefetchLines(CornerCopy::LeafValues(corners, begin), CornerCopy::LeafValues(corners, end));
}

// Measures the squared distance from `P` to every triangle of the leaf [begin, end) of `objects`
// and calls offer(d, i) for each, i rising. With `corners` (the tree's corner copy) and `boxMin`
// (the leaf's box minimum) the copied triangles are measured from the copy, the others through
// their records; otherwise all through their records. `requested`: the memory the scan reads was
// asked for when the leaf was met, so it is not asked for again. With kWideTriangles up to
// kWideTriangleLanes triangles are measured at once (the same bits as one by one).
template <bool kWideTriangles, class Offer>
inline void ScanLeafTriangles(const Point3& P, const NoxMesh::StlBase::Handle::Triangle* objects,
                              const CornerCopy::Value* corners, const std::int32_t (*boxMin)[3], std::uint64_t begin,
                              std::uint64_t end, bool requested, Offer&& offer) {
    if (corners != nullptr && boxMin != nullptr) {
        // The leaf's corners from the copy; the objects that are not in it through their records.
        if (!requested) RequestCopiedCorners(corners, begin, end);
        const CornerCopy::Value* const leaf = CornerCopy::LeafValues(corners, begin);
        const std::uint64_t m = end - begin;
        if constexpr (kWideTriangles) {
            for (std::uint64_t j = 0; j < m; j += kWideTriangleLanes) {
                const unsigned count = m - j < kWideTriangleLanes ? unsigned(m - j) : kWideTriangleLanes;
                double d[kWideTriangleLanes];
                SquaredDistancesToCopiedTrianglesWide(P, leaf, m, j, *boxMin, objects + begin, count, d);
                for (unsigned k = 0; k < count; ++k) offer(d[k], begin + j + k);
            }
        } else {
            for (std::uint64_t j = 0; j < m; ++j) {
                const double d = CornerCopy::IsCopied(leaf, j) ? SquaredDistanceToCopiedTriangle(P, leaf, m, j, *boxMin)
                                                               : MeasureTriangle(P, objects[begin + j]);
                offer(d, begin + j);
            }
        }
        return;
    }
    if (!requested) {
        // The triangle records of a leaf, then their corners, are requested together before any
        // is measured.
        RequestTriangleRecords(objects, begin, end);
        RequestCorners(objects, begin, end);
    }
    if constexpr (kWideTriangles) {
        // Up to four triangles measured at once, then taken in index order as one by one.
        for (std::uint64_t i = begin; i < end; i += kWideTriangleLanes) {
            const unsigned count = end - i < kWideTriangleLanes ? unsigned(end - i) : kWideTriangleLanes;
            double d[kWideTriangleLanes];
            SquaredDistancesToTrianglesWide(P, objects + i, count, d);
            for (unsigned k = 0; k < count; ++k) offer(d[k], i + k);
        }
    } else {
        for (std::uint64_t i = begin; i < end; ++i) offer(MeasureTriangle(P, objects[i]), i);
    }
}

}  // namespace MeshQueries::detail
