#pragma once
/// @file
/// Area-weighted statistics of the distance from one mesh's surface to another mesh. Exported from
/// the shared library.

#include <cstdint>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/RigidTransform.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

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
    std::uint64_t samples = 0;  ///< how many points of A's surface were measured against B
};

/// Samples A's surface deterministically and measures every sample against B. The samples are
/// spread systematically by area: with W A's area, count = round(W * samplesPerArea) (at least 1)
/// samples of weight W / count each, sample j at the area position (j + 1/2) W / count along A's
/// triangles in mesh order, so that a triangle gets as many as its share of the area holds (none
/// for a triangle much smaller than W / count). A sample on a triangle of A whose corners are those
/// of a triangle of B (the same integer coordinates, in any order) lies in B and is at distance
/// exactly 0, unmeasured: a mesh against itself gives 0 for every figure. A triangle with m samples holds them at centres of
/// its regular subdivision with k parts per edge (k^2 >= m), spread evenly. `samplesPerArea` is per
/// square length unit; 0 asks for a million samples over the surface. Sums run in a fixed order
/// and quantiles come from sorted samples: the result does not depend on the threads of the
/// caller's task arena, on which it runs. A surface without area (only degenerate triangles) is
/// sampled once per triangle at its centre, each sample weighing the same.
///
/// Throws std::invalid_argument when a mesh is null or has no triangles, or when `samplesPerArea`
/// is negative or not finite; std::length_error when more than 2^32 - 1 samples would be needed;
/// and what a tree build or an allocation throws; OperationCancelled when the task group the caller
/// runs in is cancelled before the statistics are complete. Neither mesh may change during the
/// call. Builds B's triangle tree if needed and holds both meshes in hybrid state 0 for the call;
/// any number of threads may call it at once, on the same or different meshes.
OZBL_EXPORT SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                                   const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                                   double samplesPerArea);

/// GetSurfaceDistanceStatistics with a progress callback, told the triangles of A sampled so far;
/// its ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                                   const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                                   double samplesPerArea,
                                                                   const BatchProgressCallback& progress);

/// GetSurfaceDistanceStatistics of A against B placed in A's frame by `bToA` (the point x of B's
/// frame at bToA(x); see HausdorffOptions::bToA): each sample of A is measured at its place in B's
/// frame, its distance off by at most the placement's rounding. The identity gives the answers
/// without a motion, to the last bit.
OZBL_EXPORT SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                                   const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                                   double samplesPerArea, const RigidTransform& bToA,
                                                                   const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
