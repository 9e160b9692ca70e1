/*
 * Sets the integer unit and the active document for the process, and numbers meshes and points by
 * the order in which they are added. Both settings are global, so scenes should not overlap in
 * time.
 */
#include "tools/zorbel/HostScene.h"

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "tools/meshfiles/MeshFileImport.h"

namespace Zorbel {

HostScene::HostScene(std::int32_t integerUnits) : ie(integerUnits) {
    MUnit::SetIE(ie);
    Vantor::SetActiveDocument(&document);
}

// Keeps the global pointer from outliving the document it points to.
HostScene::~HostScene() { Vantor::SetActiveDocument(nullptr); }

Vantor::MeshObject& HostScene::LoadMesh(const std::filesystem::path& path) {
    return AddMesh(path.filename().wstring(), MeshFiles::ImportMeshFile(path, ie));
}

Vantor::MeshObject& HostScene::AddMesh(std::wstring name, std::unique_ptr<MStlBase> mesh) {
    // The document takes ownership; `meshes` keeps a plain pointer, whose place is the mesh's
    // index.
    Vantor::MeshObject* object = document.Add(std::make_unique<Vantor::MeshObject>(std::move(name), std::move(mesh)));
    meshes.push_back(object);
    return *object;
}

UIZorbelPointBase& HostScene::AddPoint(const std::array<float, 3>& position) {
    const std::wstring name = L"P" + std::to_wstring(points.size());
    UIZorbelPointBase* point = document.Add(std::make_unique<UIZorbelPointBase>(name, position));
    points.push_back(point);
    return *point;
}

std::int64_t HostScene::MeshIndexOf(const NAF::IObject* object) const {
    if (object == nullptr) return -1;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        // Compares identity, so two meshes of the same name stay distinct.
        if (static_cast<const NAF::IObject*>(meshes[i]) == object) return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::string HostScene::MeshField(const NAF::IObject* object) const {
    const std::int64_t index = MeshIndexOf(object);
    return index < 0 ? std::string() : std::to_string(index);
}

}  // namespace Zorbel
