#pragma once
/// @file
/// A mesh's distinct vertices and its triangles as corner indices into them: what a host needs to
/// draw per-vertex values (GetVertexDistances) on the mesh. Exported from the shared library.

#include <array>
#include <cstdint>
#include <vector>

#include "MeshQueries/OperationCancelled.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The triangles of a mesh as index triples into its distinct vertices.
///
/// Triangles are in mesh order: surface by surface in the order of the feature's surface iterator
/// (hidden surfaces included), each surface's list from first to last, so triangle i is the one
/// that ClosestPoint::triangle calls i. Vertices are the distinct vertex records
/// those triangles use, in the order they are first met walking the triangles corner by corner.
/// Coordinates are read through the records (the mesh's integer unit), so the table is good as
/// long as the mesh does not change.
struct MeshVertexTable {
    /// The distinct vertex records, in the order first met.
    std::vector<const MStlVertex*> vertices;
    /// Each triangle's three corners, in the triangle's own order, as indices into `vertices`.
    std::vector<std::array<std::uint32_t, 3>> triangles;
    /// Each triangle's handle, in the same order as `triangles`.
    std::vector<NoxMesh::StlBase::Handle::Triangle> handles;
};

/// Makes the vertex table of `mesh` (empty for a mesh without triangles). Reads the mesh only,
/// holding it in hybrid state 0 for the call; the mesh must not change during the call, and the
/// table's pointers and handles are good only while it stays unchanged. Runs its sorting on the
/// threads of the caller's task arena; the result does not depend on them. Any number of threads
/// may make tables of the same or different meshes at once. Throws std::invalid_argument for a
/// null mesh, std::length_error for a mesh with 2^32 or more distinct vertices, and what the mesh
/// library or an allocation throws; OperationCancelled when the task group the caller runs in is
/// cancelled before the table is complete.
OZBL_EXPORT MeshVertexTable GetMeshVertexTable(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

}  // namespace MeshQueries
