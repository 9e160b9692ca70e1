#pragma once
// A surface of a mesh (an ordered triangle list with a name and a colour), the mesh's feature (its
// ordered list of surfaces) and the iterator over a feature's surfaces.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Mesh/MStlTriangle.h"

class MStlBase;

class MStlSurface {
public:
    MStlSurface(const MStlSurface&) = delete;
    MStlSurface& operator=(const MStlSurface&) = delete;

    std::uint64_t GetNumberOfTriangles() const { return count; }
    // First element of the triangle list, or null for an empty surface. Follow `next` for the rest.
    const DLIST_ELEMENT<MStlTriangle>* GetFirstTriangle() const;
    const DLIST_ELEMENT<MStlTriangle>* GetLastTriangle() const { return last; }

    const std::wstring& GetName() const { return name; }
    std::uint32_t GetColour() const { return colour; }
    bool IsHidden() const { return hidden; }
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

// The geometric feature of a mesh: its surfaces in order. Every triangle of the mesh lies in exactly
// one surface of the feature.
class MStlFeature {
public:
    std::size_t GetNumberOfSurfaces() const { return surfaces.size(); }
    const MStlSurface* GetSurface(std::size_t i) const { return surfaces[i].get(); }

private:
    friend class MStlBase;
    friend class MStlIteratorFeatureSurfaceConst;
    std::vector<std::unique_ptr<MStlSurface>> surfaces;
};

// Walks the surfaces of a feature in order. With `includeHidden` false, hidden surfaces are skipped.
class MStlIteratorFeatureSurfaceConst {
public:
    static MStlIteratorFeatureSurfaceConst Begin(const MStlFeature* feature, bool includeHidden);
    static MStlIteratorFeatureSurfaceConst End(const MStlFeature* feature, bool includeHidden);

    const MStlSurface& operator*() const { return *feature->surfaces[index]; }
    const MStlSurface* operator->() const { return feature->surfaces[index].get(); }
    MStlIteratorFeatureSurfaceConst& operator++();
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
