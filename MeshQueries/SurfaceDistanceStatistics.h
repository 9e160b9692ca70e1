#pragma once
// Area-weighted statistics of the distance from one mesh's surface to another mesh.

#include <cstdint>

#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

/// Statistics of dist(p, B) over the points p of A's surface, each point weighted by the area it
/// stands for. Distances in the host's length unit, area in its square.
struct SurfaceDistanceStatistics {
    double mean = 0.0;    ///< area-weighted mean distance
    double rms = 0.0;     ///< square root of the area-weighted mean squared distance
    double median = 0.0;  ///< smallest sampled distance with at least half of the area at or below it
    double p95 = 0.0;     ///< the same for 95% of the area
    double max = 0.0;     ///< largest sampled distance (a lower bound of the Hausdorff distance)
    double area = 0.0;    ///< A's area, the total weight
    std::uint64_t samples = 0;
};

/// Samples A's surface deterministically and measures every sample against B. Each triangle of
/// area α gets k^2 samples, the centres of its regular subdivision with k parts per edge, k the
/// smallest integer with k^2 >= α * samplesPerArea (at least 1, at most 1024), each weighing α/k^2.
/// So a triangle is sampled at least once and the density is at least `samplesPerArea` per square
/// length unit. Sums run in a fixed order and quantiles come from sorted samples: the result does
/// not depend on the threads of the caller's task arena, on which it runs.
///
/// Throws std::invalid_argument when a mesh is null or has no triangles, or when `samplesPerArea`
/// is negative or not finite; std::length_error when more than 2^32 samples would be needed; and
/// what a tree build or an allocation throws. Neither mesh may change during the call.
SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       double samplesPerArea);

}  // namespace MeshQueries
