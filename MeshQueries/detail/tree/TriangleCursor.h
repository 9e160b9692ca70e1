#pragma once
// A position in a mesh's triangle lists, walked surface by surface.

#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// `surfaceSlot` points into a null-terminated list of surfaces that each hold at least one triangle;
// `element` is the current element of that surface's triangle list. A cursor that has run out has a
// null `element`; at the regular end `surfaceSlot` also stands on the closing null entry.
struct TriangleCursor {
    const DLIST_ELEMENT<MStlTriangle>* element = nullptr;
    const MStlSurface* const* surfaceSlot = nullptr;

    // A cursor at the first triangle of the list that starts at `surfaces`.
    static TriangleCursor Begin(const MStlSurface* const* surfaces) {
        return {*surfaces != nullptr ? (*surfaces)->GetFirstTriangle() : nullptr, surfaces};
    }
    // The cursor after the last triangle, given the closing null entry of the list.
    static TriangleCursor End(const MStlSurface* const* closingEntry) { return {nullptr, closingEntry}; }

    bool AtEnd() const { return element == nullptr; }
    NoxMesh::StlBase::Handle::Triangle Handle() const { return NoxMesh::StlBase::Handle::Triangle(element); }

    // Moves to the next triangle, passing from the last triangle of one surface to the first of the
    // next. Precondition: not AtEnd(). A cursor with an element stands on a real surface, so the
    // surface slot never moves past the closing null entry.
    void Advance() {
        element = element->GetNext();
        if (element == nullptr) {
            ++surfaceSlot;
            if (*surfaceSlot != nullptr) element = (*surfaceSlot)->GetFirstTriangle();
        }
    }

    friend bool operator==(const TriangleCursor&, const TriangleCursor&) = default;
};

}  // namespace MeshQueries::detail
