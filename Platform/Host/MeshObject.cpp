/*
 * Builds a mesh object and lends out pointers to its mesh and transform; a later SetTransform
 * shows through the latter.
 */
#include "Platform/Host/MeshObject.h"

namespace Vantor {

MeshObject::MeshObject(std::wstring objectName, std::unique_ptr<MStlBase> m)
    : BaseObject(std::move(objectName)), mesh(std::move(m)) {}

MeshObject::~MeshObject() = default;

DataPolymorphism::StlRepresentation MeshObject::GetStlRepresentation() const {
    return DataPolymorphism::StlRepresentation{mesh.get(), &transform};
}

}  // namespace Vantor
