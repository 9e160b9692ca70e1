#pragma once
/// @file
/// A document object that owns a triangle mesh, placed in the document by a rigid transform.

#include <memory>
#include <string>

#include "Platform/Host/BaseObject.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Platform/Host/RigidTransform.h"
#include "Platform/Mesh/MStlBase.h"

namespace Vantor {

/// A document object owning a mesh whose frame the object's transform maps into the document.
/// Threading: as for every document object; its mesh may be read from many threads at once.
class MeshObject : public BaseObject, public NAF::IObject, public DataPolymorphism::IHasStlRepresentation {
public:
    /// An object named `name` owning `mesh` (may be null), with the identity transform.
    MeshObject(std::wstring name, std::unique_ptr<MStlBase> mesh);
    ~MeshObject() override;

    /// The object's name.
    std::wstring GetObjectName() const override { return GetName(); }
    /// `stl` is the mesh (null after ReleaseMesh); `context` is this object's transform record,
    /// valid as long as the object.
    DataPolymorphism::StlRepresentation GetStlRepresentation() const override;

    /// The mesh, or null.
    MStlBase* GetMesh() const { return mesh.get(); }
    /// Gives up the mesh; the object has none afterwards.
    std::unique_ptr<MStlBase> ReleaseMesh() { return std::move(mesh); }
    /// Replaces the mesh (the old one is destroyed). No call may run on the old mesh then.
    void SetMesh(std::unique_ptr<MStlBase> m) { mesh = std::move(m); }
    /// The transform from the mesh's frame to the document's, in the host's length unit.
    const RigidTransform& GetTransform() const { return transform; }
    /// Places the mesh in the document. Not while a query on this object runs.
    void SetTransform(const RigidTransform& t) { transform = t; }

private:
    std::unique_ptr<MStlBase> mesh;
    RigidTransform transform;
};

}  // namespace Vantor
