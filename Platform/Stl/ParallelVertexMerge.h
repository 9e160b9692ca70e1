#pragma once
/// @file
/// Merging equal integer corners into shared vertices on many threads, with the same result as
/// merging them one by one in order: vertices are numbered in the order of their first use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace StlIo::detail {

/// The corners of a mesh's triangles, merged.
struct MergedCorners {
    std::size_t vertexCount = 0;                           ///< distinct corners
    std::unique_ptr<std::uint32_t[]> vertexOfCorner;       ///< per corner: its vertex
    std::unique_ptr<std::uint32_t[]> firstCornerOfVertex;  ///< per vertex: the first corner at it
};

/// Merges corners with equal coordinates (integer units). Vertex v is the v-th distinct
/// coordinate triple in the order of `corners`, so vertex numbers grow with their first corners.
/// Runs on the threads of the caller's task arena; the result does not depend on their number.
/// Precondition: fewer than 2^32 corners. Throws std::bad_alloc.
MergedCorners MergeCorners(std::span<const std::array<std::int32_t, 3>> corners);

}  // namespace StlIo::detail
