#include "MeshQueries/M3DTriangleTreeProperty.h"

#include "MeshQueries/TriangleTreeBuild.h"
#include "Platform/Mesh/MStlBase.h"

namespace MeshQueries {

M3DTriangleTreePropertyBase::~M3DTriangleTreePropertyBase() = default;

template <class Handle>
M3DTriangleTreeProperty<Handle>::M3DTriangleTreeProperty(const Handle& meshHandle)
    : MStlCallback(nullptr), mesh(meshHandle), validity(nullptr, nullptr), triangleTree(nullptr) {
    // The mesh library treats its registry, callbacks and caches as mutable state of a const mesh.
    MStlBase* target = const_cast<MStlBase*>(mesh.GetStl());
    target->GetValidity().Register(validity, ValidityField::Geometry, nullptr);
    _Initialise(target);
    _EnableEvent(MStlCallBackEventID::GeometryChanged);
    _EnableEvent(MStlCallBackEventID::TopologyChanged);
    _EnableEvent(MStlCallBackEventID::SurfaceListChanged);
    validity.Invalidate();
}

// Members go in reverse order: the tree record, then the validity bit (leaving the registry), then
// the callback base (detaching from the mesh).
template <class Handle>
M3DTriangleTreeProperty<Handle>::~M3DTriangleTreeProperty() = default;

template <class Handle>
void M3DTriangleTreeProperty<Handle>::BuildTriangleTree(const BuildCheckpoint& checkpoint) {
    // Not make_shared: the share count stays off the record's own cache lines.
    if (!triangleTree) triangleTree = std::shared_ptr<M3DTriangleTree>(std::make_unique<M3DTriangleTree>());
    FillTriangleTree(*triangleTree, mesh, checkpoint);
}

template <class Handle>
std::shared_ptr<const M3DTriangleTree> M3DTriangleTreeProperty<Handle>::TakeRecord() {
    validity.Invalidate();
    return std::move(triangleTree);
}

template <class Handle>
std::uint64_t M3DTriangleTreeProperty<Handle>::RecordBytes() const {
    return triangleTree ? triangleTree->objectTree.Bytes().Total() : 0;
}

template <class Handle>
void M3DTriangleTreeProperty<Handle>::OnStlEvent(MStlCallBackEventID, MStlBase*) {
    triangleTree.reset();
    validity.Invalidate();
}

template class M3DTriangleTreeProperty<NoxMesh::StlBase::Handle::StlConstHandle>;

}  // namespace MeshQueries
