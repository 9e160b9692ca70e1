#pragma once
/// @file
/// A surface of a mesh (an ordered triangle list with a name and a colour), the mesh's feature (its
/// ordered list of surfaces) and the iterator over a feature's surfaces. Reading from many threads
/// is safe while the mesh is not edited; surfaces are changed through MStlBase.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Mesh/MStlTriangle.h"

class MStlBase;

/// A surface of a mesh: a named, coloured, ordered list of triangles. Owned by its mesh.
class MStlSurface {
public:
    MStlSurface(const MStlSurface&) = delete;
    MStlSurface& operator=(const MStlSurface&) = delete;

    /// Number of triangles in the list.
    std::uint64_t GetNumberOfTriangles() const { return count; }
    /// First element of the triangle list, or null for an empty surface. Follow `next` for the
    /// rest. A test hook of the mesh may make it throw.
    const DLIST_ELEMENT<MStlTriangle>* GetFirstTriangle() const;
    /// Last element of the triangle list, or null for an empty surface.
    const DLIST_ELEMENT<MStlTriangle>* GetLastTriangle() const { return last; }

    /// The surface's name.
    const std::wstring& GetName() const { return name; }
    /// The surface's colour, as set by MStlBase::SetSurfaceColour.
    std::uint32_t GetColour() const { return colour; }
    /// Whether the surface is hidden.
    bool IsHidden() const { return hidden; }
    /// The mesh the surface belongs to.
    const MStlBase* GetMesh() const { return mesh; }

private:
    friend class MStlBase;
    MStlSurface(MStlBase* owner, std::wstring surfaceName) : mesh(owner), name(std::move(surfaceName)) {}

    MStlBase* mesh;
    std::wstring name;
    std::uint32_t colour = 0xffffffu;
    bool hidden = false;
    DLIST_ELEMENT<MStlTriangle>* first = nullptr;
    DLIST_ELEMENT<MStlTriangle>* last = nullptr;
    std::uint64_t count = 0;
};

/// The geometric feature of a mesh: its surfaces in order. Every triangle of the mesh lies in
/// exactly one surface of the feature.
class MStlFeature {
public:
    /// Number of surfaces.
    std::size_t GetNumberOfSurfaces() const { return surfaces.size(); }
    /// The i-th surface (precondition: i < GetNumberOfSurfaces()).
    const MStlSurface* GetSurface(std::size_t i) const { return surfaces[i].get(); }

private:
    friend class MStlBase;
    friend class MStlIteratorFeatureSurfaceConst;
    std::vector<std::unique_ptr<MStlSurface>> surfaces;
};

/// Walks the surfaces of a feature in order. With `includeHidden` false, hidden surfaces are skipped.
class MStlIteratorFeatureSurfaceConst {
public:
    /// At the first surface (the first shown one, unless `includeHidden`).
    static MStlIteratorFeatureSurfaceConst Begin(const MStlFeature* feature, bool includeHidden);
    /// Past the last surface.
    static MStlIteratorFeatureSurfaceConst End(const MStlFeature* feature, bool includeHidden);

    /// The current surface (precondition: not at the end).
    const MStlSurface& operator*() const { return *feature->surfaces[index]; }
    /// The current surface (precondition: not at the end).
    const MStlSurface* operator->() const { return feature->surfaces[index].get(); }
    /// Moves to the next surface (skipping hidden ones unless `includeHidden`).
    MStlIteratorFeatureSurfaceConst& operator++();
    /// Same feature and position.
    friend bool operator==(const MStlIteratorFeatureSurfaceConst& a, const MStlIteratorFeatureSurfaceConst& b) {
        return a.feature == b.feature && a.index == b.index;
    }

private:
    MStlIteratorFeatureSurfaceConst(const MStlFeature* f, std::size_t i, bool hidden)
        : feature(f), index(i), includeHidden(hidden) {}
    void SkipHidden();

    const MStlFeature* feature;
    std::size_t index;
    bool includeHidden;
};
