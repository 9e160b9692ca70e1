#pragma once
// A mesh's distinct vertices and its triangles as corner indices into them.

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

/// The triangles of a mesh as index triples into its distinct vertices.
///
/// Triangles are in mesh order (ForEachMeshTriangle): surface by surface in the feature's order
/// (hidden surfaces included), each surface's list from first to last. Vertices are the distinct vertex records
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

/// Makes the vertex table of `mesh`. Reads the mesh only; the mesh must not change during the call.
/// Runs its sorting on the threads of the caller's task arena; the result does not depend on them.
/// Throws std::length_error for a mesh with 2^32 or more distinct vertices, and what allocation throws.
MeshVertexTable GetMeshVertexTable(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

}  // namespace MeshQueries
