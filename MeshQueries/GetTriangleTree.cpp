/*
 * Ties the generic mesh-property helpers to the triangle tree's property type. Two functions look
 * up the stored property as it stands; the other two have it brought up to date first and differ
 * only in what they take from it.
 */
#include "MeshQueries/GetTriangleTree.h"

#include "MeshQueries/MeshPropertyLookup.h"

namespace MeshQueries {

TriangleTreeDependencyWrapper* GetDependencyWrapper(MStlBase* mesh, bool create) {
    return GetPropertyWrapper<M3DTriangleTreeProperty>(mesh, create);
}

TriangleTreeThreadSafeProperty* FindTriangleTreeProperty(const MStlBase* mesh) {
    return FindMeshProperty<M3DTriangleTreeProperty>(mesh);
}

M3DTriangleTree* GetTriangleTree(const NoxMesh::StlBase::Handle::StlConstHandle& handle, detail::CallControl* call) {
    return WithValidMeshProperty<M3DTriangleTreeProperty>(
        handle, [](const TriangleTreeThreadSafeProperty::PropertyType& property) { return property.GetTree(); }, call);
}

std::shared_ptr<const M3DTriangleTree> ShareTriangleTree(const NoxMesh::StlBase::Handle::StlConstHandle& handle,
                                                         detail::CallControl* call) {
    // The share is taken inside the callback, not from a returned raw pointer, which a release
    // could already have invalidated.
    return WithValidMeshProperty<M3DTriangleTreeProperty>(
        handle, [](const TriangleTreeThreadSafeProperty::PropertyType& property) { return property.ShareTree(); }, call);
}

}  // namespace MeshQueries
