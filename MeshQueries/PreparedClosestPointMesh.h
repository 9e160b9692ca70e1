#pragma once
// Getting a mesh ready for closest-point queries: its tree, its numbering, the unit and the bound.

#include "MeshQueries/ClosestPointQuery.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries::detail {

// False for a null mesh and for one whose properties record no triangles: such a mesh answers
// nothing, and is neither switched nor indexed.
bool HasTriangles(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

// Reads IE and forms the squared bound as GetDistanceToStl does, and obtains the tree and the
// numbering (building them if needed). The caller holds the mesh in hybrid state 0 for as long as
// it queries the result.
PreparedClosestPointMesh PrepareClosestPointMesh(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                 double maxDistance);

}  // namespace MeshQueries::detail
