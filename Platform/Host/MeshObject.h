#pragma once
// A document object that owns a triangle mesh, placed in the document by a rigid transform.

#include <memory>
#include <string>

#include "Platform/Host/BaseObject.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Platform/Host/RigidTransform.h"
#include "Platform/Mesh/MStlBase.h"

namespace Vantor {

class MeshObject : public BaseObject, public NAF::IObject, public DataPolymorphism::IHasStlRepresentation {
public:
    MeshObject(std::wstring name, std::unique_ptr<MStlBase> mesh);
    ~MeshObject() override;

    std::wstring GetObjectName() const override { return GetName(); }
    // stl is the mesh (null after ReleaseMesh); context is this object's transform record.
    DataPolymorphism::StlRepresentation GetStlRepresentation() const override;

    MStlBase* GetMesh() const { return mesh.get(); }
    std::unique_ptr<MStlBase> ReleaseMesh() { return std::move(mesh); }
    void SetMesh(std::unique_ptr<MStlBase> m) { mesh = std::move(m); }
    const RigidTransform& GetTransform() const { return transform; }
    void SetTransform(const RigidTransform& t) { transform = t; }

private:
    std::unique_ptr<MStlBase> mesh;
    RigidTransform transform;
};

}  // namespace Vantor
