#pragma once
// A spatially coherent visiting order for many query points: their Morton (Z-order) codes,
// computed and sorted in parallel.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// Spreads the low 21 bits of v two bits apart (bit i goes to bit 3i).
inline std::uint64_t SpreadBits3(std::uint64_t v) {
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffULL;
    v = (v | v << 16) & 0x1f0000ff0000ffULL;
    v = (v | v << 8) & 0x100f00f00f00f00fULL;
    v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
    v = (v | v << 2) & 0x1249249249249249ULL;
    return v;
}

// The indices of `points` sorted by the Morton code of each point on a 2^21 grid over the points'
// bounding box, ties in index order. Points with a NaN or infinite coordinate go where the grid's
// clamp puts them; the order only has to be good for the cache, any order gives the same answers.
// Runs in parallel in the current arena; throws OperationCancelled when its task group is cancelled
// (so do the two below).
std::vector<std::uint32_t> MortonOrder(std::span<const std::array<float, 3>> points);
// As MortonOrder on a coarser grid (2^10 cells along each axis, ties in index order), sorted by
// a radix sort, several times faster: for orders that only serve the cache. At most 2^32 points.
std::vector<std::uint32_t> CoarseMortonOrder(std::span<const std::array<float, 3>> points);
// The same for points in double precision (points on a mesh's surface in its integer unit, or
// query positions given in double).
std::vector<std::uint32_t> MortonOrder(std::span<const Point3> points);
std::vector<std::uint32_t> CoarseMortonOrder(std::span<const Point3> points);

}  // namespace MeshQueries::detail
