#pragma once
/// @file
/// Fills a mesh that nobody observes yet (no callbacks, no validity bits, no dependencies), such as
/// one an importer has just created, without the per-edit membership checks and notifications.

#include <stdexcept>

#include "Platform/Mesh/MStlBase.h"

/// Adds vertices and triangles to a new mesh quickly. Single-threaded: nothing else may use the
/// mesh while it is loaded.
class MStlBulkLoader {
public:
    /// A loader for `target`. Throws std::logic_error when the mesh already has observers.
    explicit MStlBulkLoader(MStlBase& target) : mesh(target) {
        if (mesh.GetNumberOfCallbacks() != 0) throw std::logic_error("MStlBulkLoader: the mesh is observed");
    }

    /// Adds a vertex at (x, y, z), integer units. Throws std::bad_alloc.
    MStlVertex* AddVertex(std::int32_t x, std::int32_t y, std::int32_t z) { return mesh.AddVertex(x, y, z); }
    /// Appends a triangle to the surface; the surface and the corners must belong to the mesh (not
    /// checked). Throws std::bad_alloc.
    void AddTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c) {
        mesh.AppendTriangle(surface, a, b, c);
    }

private:
    MStlBase& mesh;
};
