#pragma once
// Vertex and triangle records of the mesh library, and the intrusive list element that holds a
// triangle inside a surface's triangle list.

#include <cstdint>

// A vertex of a mesh: coordinates in the mesh's integer unit. Triangles share vertex records, so
// moving a vertex moves every triangle that uses it.
struct MStlVertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
};

// A triangle: its three corners, in order, as pointers to the mesh's shared vertex records.
class MStlTriangle {
public:
    MStlTriangle() = default;
    MStlTriangle(const MStlVertex* a, const MStlVertex* b, const MStlVertex* c) : corners{a, b, c} {}

    const MStlVertex& GetVertex(int i) const { return *corners[i]; }
    const MStlVertex* GetVertexPtr(int i) const { return corners[i]; }

private:
    friend class MStlBase;
    const MStlVertex* corners[3] = {nullptr, nullptr, nullptr};
};

// Element of a doubly linked list that owns its payload. The mesh allocates the elements; a
// surface links them in its order. `next` is null after the last element.
template <class T>
struct DLIST_ELEMENT {
    DLIST_ELEMENT* next = nullptr;
    DLIST_ELEMENT* prev = nullptr;
    T data{};

    DLIST_ELEMENT* GetNext() const { return next; }
    DLIST_ELEMENT* GetPrev() const { return prev; }
    T& GetData() { return data; }
    const T& GetData() const { return data; }
};

namespace NoxMesh::StlBase::Handle {

// Handle of one triangle: a single pointer to the triangle record inside its list element.
struct Triangle {
    const MStlTriangle* triangle = nullptr;

    Triangle() = default;
    explicit Triangle(const MStlTriangle* t) : triangle(t) {}
    explicit Triangle(const DLIST_ELEMENT<MStlTriangle>* e) : triangle(&e->data) {}

    explicit operator bool() const { return triangle != nullptr; }
    const MStlTriangle* operator->() const { return triangle; }
    const MStlTriangle& operator*() const { return *triangle; }
    friend bool operator==(const Triangle&, const Triangle&) = default;
};

static_assert(sizeof(Triangle) == sizeof(void*));

}  // namespace NoxMesh::StlBase::Handle
