#pragma once
// The object tree over the triangles of one mesh.

#include <vector>

#include "MeshQueries/ObjectTreeDefaultAccessor.h"
#include "MeshQueries/detail/M3DObjectTree.h"
#include "Platform/Mesh/BoundingBox.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

using TriangleBox = NoxSDK::Math::boundingbox<int, 3>;
using TriangleObjectTreeParams =
    M3DObjectTreeParams<NoxMesh::StlBase::Handle::Triangle, int, 3,
                        MeshQueries::ObjectTreeDefaultAccessor<NoxMesh::StlBase::Handle::Triangle, TriangleBox>,
                        std::vector<NoxMesh::StlBase::Handle::Triangle>>;
using TriangleObjectTree = M3DObjectTree<TriangleObjectTreeParams>;

// Compiled once, in TriangleObjectTree.cpp.
extern template class M3DObjectTree<TriangleObjectTreeParams>;

}  // namespace MeshQueries::detail
