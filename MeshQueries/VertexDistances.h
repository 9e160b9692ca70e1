#pragma once
/// @file
/// Distances from the vertices of one mesh to another mesh, for colouring a mesh by its distance to
/// another. Exported from the shared library.

#include <vector>

#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/RigidTransform.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The distance from each vertex of `table` (typically the table of another mesh) to the nearest
/// point of `mesh`, in the host's length unit: the exact distance in the integer unit divided by
/// MUnit::GetIE(). Result i belongs to `table.vertices[i]`. The vertices are measured in double
/// precision, as the integers they are, on the threads of the caller's task arena; the result does
/// not depend on them. Builds `mesh`'s triangle tree if needed and holds `mesh` in the
/// triangle-list state for the call. Throws std::invalid_argument when `mesh` is null or has no
/// triangles, and what a tree build or an allocation throws; OperationCancelled when the task group
/// the caller runs in is cancelled before every vertex is measured. Neither mesh may change during
/// the call. Any number of threads may call it at once, on the same or different meshes.
OZBL_EXPORT std::vector<double> GetVertexDistances(const MeshVertexTable& table,
                                                   const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

/// GetVertexDistances with a progress callback, told the vertices measured so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT std::vector<double> GetVertexDistances(const MeshVertexTable& table,
                                                   const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                   const BatchProgressCallback& progress);

/// GetVertexDistances of the table's mesh (A) against `mesh` (B) placed in A's frame by `bToA` (the
/// point x of B's frame at bToA(x); see HausdorffOptions::bToA): each vertex is measured at its
/// place in B's frame (RigidTransform's rotation transposed, in double), its distance off by at
/// most the placement's rounding. The identity gives the answers without a motion, to the last bit.
OZBL_EXPORT std::vector<double> GetVertexDistances(const MeshVertexTable& table,
                                                   const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                   const RigidTransform& bToA,
                                                   const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
