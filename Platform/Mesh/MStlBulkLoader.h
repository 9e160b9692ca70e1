#pragma once
// Fills a mesh that nobody observes yet (no callbacks, no validity bits, no dependencies), such as
// one an importer has just created, without the per-edit membership checks and notifications.

#include <stdexcept>

#include "Platform/Mesh/MStlBase.h"

class MStlBulkLoader {
public:
    // Throws std::logic_error when the mesh already has observers.
    explicit MStlBulkLoader(MStlBase& target) : mesh(target) {
        if (mesh.GetNumberOfCallbacks() != 0) throw std::logic_error("MStlBulkLoader: the mesh is observed");
    }

    MStlVertex* AddVertex(std::int32_t x, std::int32_t y, std::int32_t z) { return mesh.AddVertex(x, y, z); }
    // The surface and the corners must belong to the mesh.
    void AddTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c) {
        mesh.AppendTriangle(surface, a, b, c);
    }

private:
    MStlBase& mesh;
};
