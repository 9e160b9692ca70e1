#pragma once
// Building a mesh's triangle tree: gathering its triangles surface by surface, computing their boxes
// and constructing the tree over them.

#include <functional>

#include "MeshQueries/BuildCheckpoint.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/SurfaceList.h"
#include "Platform/Mesh/BoundingBox.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

using TriangleBoxFunction =
    std::function<NoxSDK::Math::boundingbox<int, 3>(const NoxMesh::StlBase::Handle::Triangle&)>;

// The mesh's non-empty surfaces in iterator order, hidden ones included, closed by a null entry.
SurfaceList MakeSurfaceList(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

// Refills `tree` from `mesh`: its mesh handle, its object array and its object tree. Runs the
// rebuild under an isolated task-group context of its own, in the current task arena. Throws what
// the mesh library, an allocation, the construction or `checkpoint` throws; the tree must then not
// be searched.
void FillTriangleTree(M3DTriangleTree& tree, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                      const BuildCheckpoint& checkpoint = {});

// The rebuild itself: clears the object array, moves `boxFunction` into the tree's accessor (leaving
// it empty), gathers the triangles of `surfaces` with their boxes and, after `checkpoint`,
// constructs the tree.
void BuildObjectTree(detail::TriangleObjectTree& tree, TriangleBoxFunction& boxFunction,
                     const detail::TriangleObjectTree::TreeParams& params, const SurfaceList& surfaces,
                     const BuildCheckpoint& checkpoint = {});

}  // namespace MeshQueries
