#pragma once
/// @file
/// Vertex and triangle records of the mesh library, and the intrusive list element that holds a
/// triangle inside a surface's triangle list. Plain records: read them from any thread while the
/// mesh is not edited.

#include <cstdint>

/// A vertex of a mesh: coordinates in the mesh's integer unit. Triangles share vertex records, so
/// moving a vertex moves every triangle that uses it.
struct MStlVertex {
    std::int32_t x = 0;  ///< x, integer units
    std::int32_t y = 0;  ///< y, integer units
    std::int32_t z = 0;  ///< z, integer units
};

/// A triangle: its three corners, in order, as pointers to the mesh's shared vertex records.
class MStlTriangle {
public:
    /// A triangle without corners (as in an unused list element).
    MStlTriangle() = default;
    /// A triangle with corners a, b, c, in that order.
    MStlTriangle(const MStlVertex* a, const MStlVertex* b, const MStlVertex* c) : corners{a, b, c} {}

    /// Corner i (0, 1 or 2).
    const MStlVertex& GetVertex(int i) const { return *corners[i]; }
    /// The record of corner i (0, 1 or 2).
    const MStlVertex* GetVertexPtr(int i) const { return corners[i]; }

private:
    friend class MStlBase;
    const MStlVertex* corners[3] = {nullptr, nullptr, nullptr};
};

/// Element of a doubly linked list that owns its payload. The mesh allocates the elements; a
/// surface links them in its order. `next` is null after the last element.
template <class T>
struct DLIST_ELEMENT {
    DLIST_ELEMENT* next = nullptr;  ///< the following element, null after the last
    DLIST_ELEMENT* prev = nullptr;  ///< the preceding element, null before the first
    T data{};                       ///< the payload

    /// The following element, or null.
    DLIST_ELEMENT* GetNext() const { return next; }
    /// The preceding element, or null.
    DLIST_ELEMENT* GetPrev() const { return prev; }
    /// The payload.
    T& GetData() { return data; }
    /// The payload.
    const T& GetData() const { return data; }
};

/// Handles of the mesh library.
namespace NoxMesh::StlBase::Handle {

/// Handle of one triangle: a single pointer to the triangle record inside its list element. Valid
/// while the triangle is in its mesh.
struct Triangle {
    const MStlTriangle* triangle = nullptr;  ///< the triangle record; null for no triangle

    /// No triangle.
    Triangle() = default;
    /// The triangle record `t`.
    explicit Triangle(const MStlTriangle* t) : triangle(t) {}
    /// The triangle held by list element `e`.
    explicit Triangle(const DLIST_ELEMENT<MStlTriangle>* e) : triangle(&e->data) {}

    /// True when the handle names a triangle.
    explicit operator bool() const { return triangle != nullptr; }
    /// The triangle record.
    const MStlTriangle* operator->() const { return triangle; }
    /// The triangle record.
    const MStlTriangle& operator*() const { return *triangle; }
    /// Same triangle record.
    friend bool operator==(const Triangle&, const Triangle&) = default;
};

static_assert(sizeof(Triangle) == sizeof(void*));

}  // namespace NoxMesh::StlBase::Handle
