#pragma once
/// @file
/// Closest points over a scene of meshes: for a point, which of several meshes is nearest, and the
/// closest point on it, in one query that looks only at the meshes whose boxes lie near the point.
/// Exported from the shared library; the precision is that of GetDistanceToStl (README.md,
/// "Precision of the answers").
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not finite,
/// get no answer (an empty optional; a mesh without triangles in the list is passed over).

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "MeshQueries/ClosestPoint.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The nearest mesh of a list and the closest point on it.
struct ClosestMeshPoint {
    /// The mesh's index in the list given.
    std::size_t mesh;
    /// FindClosestPoint's answer for that mesh, field for field and bit for bit; its distance is
    /// what GetDistanceToStl answers for the mesh.
    ClosestPoint closest;
};

/// The nearest of `meshes` to `position` (host length unit, the meshes' common frame) strictly
/// within |maxDistance|: the mesh whose FindClosestPoint distance is smallest, the lowest index among
/// meshes at exactly the same distance (the first listed, as RelinkToClosestObjects decides), with
/// its answer. Empty when no mesh lies within the bound, for a position that is not finite and for
/// a list without meshes that have triangles (meshes without triangles are passed over; a mesh
/// listed twice answers as the first of its places).
///
/// The meshes are looked at in the order of their bounding boxes' distance from the point, through
/// a small tree over the boxes built for the call, and only while a box lies no farther than the
/// best distance found: a point near a few of a hundred meshes costs about what those few cost.
/// Each mesh is held in hybrid state 0 for the call, and its triangle tree and numbering are built
/// on first use. Same errors and threading rules as FindClosestPoint; a null handle anywhere in the
/// list is std::invalid_argument.
OZBL_EXPORT std::optional<ClosestMeshPoint> FindClosestPointAmong(
    std::span<const NoxMesh::StlBase::Handle::StlConstHandle> meshes, const std::array<float, 3>& position,
    double maxDistance);

/// FindClosestPointAmong for every position, results[i] answering positions[i]; each answer is
/// identical to the single query's, whatever the thread count. The points are visited in a
/// spatially coherent order, in parallel on the threads of the caller's task arena (limit them by
/// calling from inside a smaller arena). `results` must be as long as `positions`
/// (std::invalid_argument otherwise). Works through the points in chunks of 2^22, allocating 20
/// bytes per point of a chunk for its visiting order. Same errors and threading rules as the single
/// query, and OperationCancelled when the task group the caller runs in is cancelled before the
/// call has answered every point (also during a first build of a mesh's records, when no other
/// caller waits for that build); on an exception the results are unspecified.
OZBL_EXPORT void FindClosestPointAmong(std::span<const NoxMesh::StlBase::Handle::StlConstHandle> meshes,
                                       std::span<const std::array<float, 3>> positions, double maxDistance,
                                       std::span<std::optional<ClosestMeshPoint>> results);

/// The batch FindClosestPointAmong with a progress callback, told the points answered so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void FindClosestPointAmong(std::span<const NoxMesh::StlBase::Handle::StlConstHandle> meshes,
                                       std::span<const std::array<float, 3>> positions, double maxDistance,
                                       std::span<std::optional<ClosestMeshPoint>> results,
                                       const BatchProgressCallback& progress);

}  // namespace MeshQueries
