#pragma once
/// @file
/// Fills a mesh that nobody observes yet (no callbacks, no validity bits, no dependencies), such as
/// one an importer has just created, without the per-edit membership checks and notifications.

#include <cstddef>
#include <new>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Platform/Mesh/MStlBase.h"

/// Adds vertices and triangles to a new mesh quickly. Nothing else may use the mesh while it is
/// loaded; the loader's own calls are made from one thread (the run forms fill their records on
/// the threads of the caller's task arena).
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

    /// Adds `n` vertices in a row, the same records as `n` AddVertex calls in order, and returns the
    /// first (null for none); vertex i is at `coordinates(i)`, an object with x, y and z in integer
    /// units (an MStlVertex). `coordinates` is called once per vertex, from several threads at once.
    /// Throws std::bad_alloc.
    template <class Coordinates>
    MStlVertex* AddVertices(std::size_t n, const Coordinates& coordinates) {
        MStlVertex* first = mesh.AllocateVertexRun(n);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) ::new (static_cast<void*>(first + i)) MStlVertex(coordinates(i));
        });
        return first;
    }

    /// Appends `n` triangles to the end of the surface, the same list as `n` AddTriangle calls in
    /// order on a mesh without removed triangles; `corners(i, out)` sets out[0..2] to the corners
    /// of triangle i (vertices of the mesh, not checked). `corners` is called once per triangle,
    /// from several threads at once. Throws std::bad_alloc.
    template <class Corners>
    void AddTriangles(MStlSurface* surface, std::size_t n, const Corners& corners) {
        MStlBase::TriangleElement* previous = nullptr;
        MStlBase::TriangleElement* first = mesh.AllocateTriangleRun(surface, n, previous);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                MStlVertex* c[3];
                corners(i, c);
                auto* e = ::new (static_cast<void*>(first + i)) MStlBase::TriangleElement{};
                e->prev = i == 0 ? previous : first + (i - 1);
                e->next = i + 1 == n ? nullptr : first + (i + 1);
                e->data = MStlTriangle(c[0], c[1], c[2]);
            }
        });
    }

private:
    static constexpr std::size_t kGrain = 4096;
    MStlBase& mesh;
};
