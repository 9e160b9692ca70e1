#pragma once
// The triangle mesh of the stand-in mesh library.
//
// A mesh holds shared vertex records, one feature with an ordered list of surfaces, and in each
// surface a linked list of triangles. Records never move while they exist: triangle handles and
// vertex pointers stay valid until the triangle or vertex is removed or the mesh is cleared.
// Every edit tells the attached callbacks of the events that fit it and clears the validity bits
// registered on the fields it invalidates:
//
//   edit                    events (MStlCallBackEventID)        validity fields cleared
//   MoveVertex              0 GeometryChanged                   Geometry
//   AddTriangle             0, 8 TopologyChanged                Geometry, Topology
//   RemoveTriangle          0, 8                                Geometry, Topology
//   AddSurface              14 SurfaceListChanged               Topology
//   RemoveSurface           14, and 0, 8 if it held triangles   Topology (+ Geometry if it held any)
//   Clear                   0, 8, 14                            Geometry, Topology, Appearance
//   SetName                 1 NameChanged                       Appearance
//   SetSurfaceColour/Hidden 2 AppearanceChanged                 Appearance
//   InvalidateField(f)      none                                f
//
// Reading a mesh from several threads at once is safe; an edit must not overlap any other access.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Mesh/IStlDependency.h"
#include "Platform/Mesh/MRegisteredHandle.h"
#include "Platform/Mesh/MStlCallback.h"
#include "Platform/Mesh/MStlHybrid.h"
#include "Platform/Mesh/MStlRecordChunks.h"
#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/MStlValidity.h"

// Summary figures of a mesh, kept up to date by its edits.
class MStlBaseProperties {
public:
    std::uint64_t GetNumTriangles() const { return numTriangles; }
    std::uint64_t GetNumVertices() const { return numVertices; }
    std::uint64_t GetNumSurfaces() const { return numSurfaces; }

private:
    friend class MStlBase;
    std::uint64_t numTriangles = 0;
    std::uint64_t numVertices = 0;
    std::uint64_t numSurfaces = 0;
};

// Hooks that let tests make a mesh misbehave on purpose. Unset hooks cost one branch.
struct MStlTestHooks {
    // Called with the name of the read ("GetNumberOfTriangles", "GetFirstTriangle") before it is
    // answered; it may throw to simulate a failing mesh library.
    std::function<void(const char* read)> onRead;
    // When set, GetNumberOfTriangles reports this instead of the real count.
    std::optional<std::uint64_t> reportedTriangleCount;
};

class MStlBase {
public:
    using TriangleElement = DLIST_ELEMENT<MStlTriangle>;

    explicit MStlBase(std::wstring name = L"");
    ~MStlBase();  // deletes the dependencies first, then detaches callbacks and validity bits
    MStlBase(const MStlBase&) = delete;
    MStlBase& operator=(const MStlBase&) = delete;

    // Reading.
    std::uint64_t GetNumberOfTriangles() const;  // the triangles of the feature's surfaces
    const MStlBaseProperties& GetProperties() const { return properties; }
    const MStlFeature* GetFeature() const { return &feature; }
    const std::wstring& GetName() const { return name; }
    std::size_t GetNumberOfVertices() const { return properties.numVertices; }
    MStlHybrid::MState GetHybridState() const {
        const std::uint64_t word = hybridSwitches.load(std::memory_order_acquire);
        return (word >> kSwitchCountShift) != 0 ? static_cast<MStlHybrid::MState>(word & kSwitchStateMask)
                                                : MStlHybrid::Idle;
    }
    MStlHandle GetHandle() const { return MStlHandle(registration); }

    // Editing. Vertices and surfaces must belong to this mesh; otherwise std::invalid_argument.
    MStlVertex* AddVertex(std::int32_t x, std::int32_t y, std::int32_t z);  // no event: nothing uses it yet
    void MoveVertex(MStlVertex* vertex, std::int32_t x, std::int32_t y, std::int32_t z);
    MStlSurface* AddSurface(std::wstring surfaceName);
    void RemoveSurface(MStlSurface* surface);  // removes its triangles with it
    // Appends a triangle to the end of the surface's list.
    TriangleElement* AddTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c);
    // Removes a triangle of `surface` (precondition: the element is in that surface's list).
    void RemoveTriangle(MStlSurface* surface, TriangleElement* triangle);
    void Clear();  // removes every triangle, vertex and surface
    void SetName(std::wstring newName);
    void SetSurfaceColour(MStlSurface* surface, std::uint32_t colour);
    void SetSurfaceHidden(MStlSurface* surface, bool hidden);
    void InvalidateField(ValidityField field);  // clears the registered bits, raises no event
    MStlSurface* GetSurface(std::size_t i) { return feature.surfaces[i].get(); }

    // Room for bulk loading, so that importers do not grow the record chunks step by step.
    void ReserveVertices(std::size_t n);
    void ReserveTriangles(std::size_t n);

    // Validity registry, callbacks and dependency slots.
    MStlValidity& GetValidity() const { return validity; }
    // The slot array is part of the mesh's cache state, so it may grow on a const mesh.
    std::vector<IStlDependency*>& GetDependencySlots() const { return dependencies; }
    std::size_t GetNumberOfCallbacks() const;  // attached callbacks

    MStlTestHooks& TestHooks() const { return hooks; }

private:
    friend class MStlCallback;
    friend class MStlSurface;
    friend class MStlHybridTemporaryStateSwitch;
    friend class MStlBulkLoader;

    void Notify(std::initializer_list<MStlCallBackEventID> events);
    void Attach(MStlCallback* callback);
    void Detach(MStlCallback* callback);
    bool Owns(const MStlVertex* v) const;
    bool Owns(const MStlSurface* s) const;
    void Unlink(TriangleElement* e, MStlSurface* s);
    // Links a new triangle at the end of the surface and counts it; no checks, no notification.
    TriangleElement* AppendTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c);
    void ReadHook(const char* read) const {
        if (hooks.onRead) hooks.onRead(read);
    }

    std::wstring name;
    MStlBaseProperties properties;
    MStlFeature feature;
    // Element and vertex records live in chunks so that their addresses never change; removed
    // records go to free lists and are reused.
    MStlRecordChunks<TriangleElement> elements;
    std::vector<TriangleElement*> freeElements;
    MStlRecordChunks<MStlVertex> vertices;
    // Attached callbacks. A callback that detaches while events are delivered leaves a null slot,
    // removed once delivery ends, so that delivery can go on by index.
    std::vector<MStlCallback*> callbacks;
    mutable std::mutex callbackMutex;
    int deliveryDepth = 0;
    mutable MStlValidity validity;
    mutable std::vector<IStlDependency*> dependencies;
    mutable MStlTestHooks hooks;
    MRegisteredID<MStlBase>* registration;
    // The switches holding the mesh in a hybrid state: their number above kSwitchCountShift, the
    // state they hold in the low bits. With none held the mesh is Idle. One word, so that many
    // threads querying one mesh take and drop their switches with a single atomic operation each.
    static constexpr int kSwitchCountShift = 8;
    static constexpr std::uint64_t kSwitchStateMask = 0xff;
    std::atomic<std::uint64_t> hybridSwitches{0};
};
