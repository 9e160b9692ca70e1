#pragma once
// Distances from the vertices of one mesh to another mesh.

#include <vector>

#include "MeshQueries/MeshVertexTable.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

/// The distance from each vertex of `table` (typically the table of another mesh) to the nearest
/// point of `mesh`, in the host's length unit: the exact distance in the integer unit divided by
/// MUnit::GetIE(). Result i belongs to `table.vertices[i]`. The vertices are measured in double
/// precision, as the integers they are, on the threads of the caller's task arena; the result does
/// not depend on them. Builds `mesh`'s triangle tree if needed and holds `mesh` in the
/// triangle-list state for the call. Throws std::invalid_argument when `mesh` is null or has no
/// triangles, and what a tree build throws. Neither mesh may change during the call.
std::vector<double> GetVertexDistances(const MeshVertexTable& table, const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

}  // namespace MeshQueries
