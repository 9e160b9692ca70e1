#pragma once
// The one way to obtain an up-to-date triangle tree of a mesh.

#include <memory>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/M3DTriangleTreeProperty.h"
#include "MeshQueries/ThreadSafeProperty.h"
#include "Platform/Mesh/IStlDependency.h"
#include "Platform/Mesh/StlHandle.h"

class MStlBase;

namespace MeshQueries {

using TriangleTreeThreadSafeProperty =
    ThreadSafeProperty<M3DTriangleTreeProperty, NoxMesh::StlBase::Handle::StlConstHandle>;

// The mesh's dependency entry that holds the property, under the empty name.
using TriangleTreeDependencyWrapper =
    NoxMesh::StlBase::Handle::StlConstDependencyWrapper<std::shared_ptr<TriangleTreeThreadSafeProperty>,
                                                        NoxMesh::StlBase::Handle::StlBasePolicy>;

// The mesh's wrapper for the property type, or null when there is none and `create` is false. With
// `create` it makes the wrapper (owned by the mesh from then on) and grows the slot array to hold
// it. The caller holds the shared lock: as a writer when it may create. Throws std::logic_error,
// naming the slot, when `create` is set and the slot holds a dependency of another type; that
// dependency stays where it is.
TriangleTreeDependencyWrapper* GetDependencyWrapper(MStlBase* mesh, bool create);

// The property stored on the mesh, or null; creates nothing. The caller holds the shared lock.
TriangleTreeThreadSafeProperty* FindTriangleTreeProperty(const MStlBase* mesh);

// The mesh's tree record, built or rebuilt first if the mesh changed since the last build. Creates
// the property on the mesh at the first query. Precondition: `mesh` is not null, has triangles, and
// neither changes nor is destroyed during the call. The pointer is good until the mesh changes or
// the record is released (ReleaseCachedQueryData); use it at once, or hold ShareTriangleTree's
// share instead. Any number of threads may call this on the same or different meshes; an error of the
// build is rethrown, with its own type, to every caller that waited for that build. Throws
// std::logic_error when the property's dependency slot holds a dependency of another type. `call`,
// the exported call that asks, may have a build it waits for stopped (ThreadSafeProperty), which
// then throws OperationCancelled; null, as for the three point operations: it cannot.
M3DTriangleTree* GetTriangleTree(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                 detail::CallControl* call = nullptr);

// GetTriangleTree, with a share of the record: it stays readable for as long as the share is held,
// even when ReleaseCachedQueryData lets go of it meanwhile (it is not refilled while shared, short
// of a change of the mesh). What every exported query holds while it reads the tree. Same rules
// otherwise.
std::shared_ptr<const M3DTriangleTree> ShareTriangleTree(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                         detail::CallControl* call = nullptr);

}  // namespace MeshQueries
