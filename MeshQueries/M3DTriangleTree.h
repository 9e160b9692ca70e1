#pragma once
// The triangle tree of one mesh, as its property caches it.

#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

// The leaf size of every triangle tree.
inline constexpr std::uint64_t kTriangleTreeMaxLeafSize = 4;

// Filled by each build; `mesh` is the mesh the tree was last built from (null before the first build).
struct M3DTriangleTree {
    NoxMesh::StlBase::Handle::StlConstHandle mesh;
    detail::TriangleObjectTree::TreeParams params{kTriangleTreeMaxLeafSize};
    detail::TriangleObjectTree objectTree;
};

}  // namespace MeshQueries
