#pragma once
// A small host document for the point utilities' tests: flat triangle meshes at given heights and
// landmark points above them, with exact distances (a point at height z is |z - h| from the plane
// at height h as long as it lies over the triangle's interior).

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Host/Document.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"

namespace ozbl_test {

// One large triangle in the plane z = height (host units), around the z axis.
inline std::unique_ptr<MStlBase> MakePlaneTriangle(double height) {
    auto mesh = std::make_unique<MStlBase>(L"plane");
    const std::int32_t ie = MUnit::GetIE();
    const auto z = static_cast<std::int32_t>(std::lround(height * ie));
    MStlSurface* surface = mesh->AddSurface(L"surface");
    MStlVertex* a = mesh->AddVertex(-100 * ie, -100 * ie, z);
    MStlVertex* b = mesh->AddVertex(100 * ie, -100 * ie, z);
    MStlVertex* c = mesh->AddVertex(0, 100 * ie, z);
    mesh->AddTriangle(surface, a, b, c);
    return mesh;
}

// The document under test, made the active one for the fixture's lifetime.
class Scene {
public:
    Scene() { Vantor::SetActiveDocument(&document); }
    ~Scene() { Vantor::SetActiveDocument(nullptr); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Vantor::MeshObject* AddPlane(double height, bool visible = true) {
        return AddObject(std::make_unique<Vantor::MeshObject>(L"plane", MakePlaneTriangle(height)), visible);
    }

    template <class T>
    T* AddObject(std::unique_ptr<T> object, bool visible = true) {
        T* raw = document.Add(std::move(object));
        raw->SetVisible(visible);
        return raw;
    }

    UIZorbelPointBase* AddPoint(float z, NAF::IObject* follows = nullptr) {
        auto* point = document.Add(std::make_unique<UIZorbelPointBase>(L"landmark", std::array<float, 3>{0.0f, 0.0f, z}));
        point->SetFollowPositionObject(follows);
        return point;
    }

    Vantor::Document document;
    NMF::Undo::UndoManager& undo = document.GetUndoManager();
};

}  // namespace ozbl_test
