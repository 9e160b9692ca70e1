#pragma once
// The host zorbel plays: one active document holding the meshes (visible, identity transform) and
// the landmark points, with the undo manager the operations hand their actions to.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Host/Document.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"

class MStlBase;

namespace Zorbel {

class HostScene {
public:
    // Makes the scene's document the active one; the destructor clears it again.
    explicit HostScene(std::int32_t ie);
    ~HostScene();
    HostScene(const HostScene&) = delete;
    HostScene& operator=(const HostScene&) = delete;

    // Loads a mesh file (STL, PLY, OBJ or OFF) as the next mesh (index = number of meshes before).
    // Throws StlIo::StlImportError or MeshFiles::MeshFileError naming the file and the problem.
    Vantor::MeshObject& LoadMesh(const std::filesystem::path& path);
    Vantor::MeshObject& AddMesh(std::wstring name, std::unique_ptr<MStlBase> mesh);
    UIZorbelPointBase& AddPoint(const std::array<float, 3>& position);

    const std::vector<Vantor::MeshObject*>& Meshes() const { return meshes; }
    const std::vector<UIZorbelPointBase*>& Points() const { return points; }
    // The mesh index of a followed object, or -1 for none (or an object that is no mesh here).
    std::int64_t MeshIndexOf(const NAF::IObject* object) const;
    // Mesh index as CSV field: the index, or empty for none.
    std::string MeshField(const NAF::IObject* object) const;

    Vantor::Document& Document() { return document; }
    NMF::Undo::UndoManager& Undo() { return document.GetUndoManager(); }
    std::int32_t Ie() const { return ie; }

private:
    std::int32_t ie;
    Vantor::Document document;
    std::vector<Vantor::MeshObject*> meshes;
    std::vector<UIZorbelPointBase*> points;
};

}  // namespace Zorbel
