#pragma once
/// @file
/// The triangle mesh of the stand-in mesh library.
///
/// A mesh holds shared vertex records, one feature with an ordered list of surfaces, and in each
/// surface a linked list of triangles. Records never move while they exist: triangle handles and
/// vertex pointers stay valid until the triangle or vertex is removed or the mesh is cleared.
/// Coordinates are signed 32-bit integers in the mesh's integer unit (MUnit::GetIE() per host
/// length unit). Every edit tells the attached callbacks of the events that fit it and clears the
/// validity bits registered on the fields it invalidates:
///
/// | edit | events (MStlCallBackEventID) | validity fields cleared |
/// |---|---|---|
/// | MoveVertex | 0 GeometryChanged | Geometry |
/// | AddTriangle | 0, 8 TopologyChanged | Geometry, Topology |
/// | RemoveTriangle | 0, 8 | Geometry, Topology |
/// | AddSurface | 14 SurfaceListChanged | Topology |
/// | RemoveSurface | 14, and 0, 8 if it held triangles | Topology (+ Geometry if it held any) |
/// | Clear | 0, 8, 14 | Geometry, Topology, Appearance |
/// | SetName | 1 NameChanged | Appearance |
/// | SetSurfaceColour, SetSurfaceHidden | 2 AppearanceChanged | Appearance |
/// | InvalidateField(f) | none | f |
///
/// Threading: reading a mesh from several threads at once is safe; an edit must not overlap any
/// other access.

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

/// Summary figures of a mesh, kept up to date by its edits.
class MStlBaseProperties {
public:
    /// Number of triangles in all surfaces.
    std::uint64_t GetNumTriangles() const { return numTriangles; }
    /// Number of vertex records.
    std::uint64_t GetNumVertices() const { return numVertices; }
    /// Number of surfaces.
    std::uint64_t GetNumSurfaces() const { return numSurfaces; }

private:
    friend class MStlBase;
    std::uint64_t numTriangles = 0;
    std::uint64_t numVertices = 0;
    std::uint64_t numSurfaces = 0;
};

/// Hooks that let tests make a mesh misbehave on purpose. Unset hooks cost one branch. Set them
/// before other threads read the mesh.
struct MStlTestHooks {
    /// Called with the name of the read ("GetNumberOfTriangles", "GetFirstTriangle") before it is
    /// answered; it may throw to simulate a failing mesh library.
    std::function<void(const char* read)> onRead;
    /// When set, GetNumberOfTriangles reports this instead of the real count.
    std::optional<std::uint64_t> reportedTriangleCount;
};

/// A triangle mesh: vertices, surfaces with triangle lists, change callbacks, validity bits and
/// dependency slots (see the file's description for edits, events and threading).
class MStlBase {
public:
    /// The list element holding one triangle of a surface.
    using TriangleElement = DLIST_ELEMENT<MStlTriangle>;

    /// An empty mesh named `name`, registered so that handles to it can tell when it is gone.
    explicit MStlBase(std::wstring name = L"");
    /// Deletes the dependencies first, then detaches callbacks and validity bits, then clears its
    /// registry record (handles read null afterwards).
    ~MStlBase();
    MStlBase(const MStlBase&) = delete;
    MStlBase& operator=(const MStlBase&) = delete;

    /// Number of triangles of the feature's surfaces (or what a test hook reports). A test hook
    /// may make it throw.
    std::uint64_t GetNumberOfTriangles() const;
    /// The summary figures.
    const MStlBaseProperties& GetProperties() const { return properties; }
    /// The feature: the surfaces in order.
    const MStlFeature* GetFeature() const { return &feature; }
    /// The mesh's name.
    const std::wstring& GetName() const { return name; }
    /// Number of vertex records.
    std::size_t GetNumberOfVertices() const { return properties.numVertices; }
    /// The state the held switches ask for, or MStlHybrid::Idle when none is held. Any thread.
    MStlHybrid::MState GetHybridState() const {
        const std::uint64_t word = hybridSwitches.load(std::memory_order_acquire);
        return (word >> kSwitchCountShift) != 0 ? static_cast<MStlHybrid::MState>(word & kSwitchStateMask)
                                                : MStlHybrid::Idle;
    }
    /// A registered handle to this mesh; it reads null once the mesh is destroyed.
    MStlHandle GetHandle() const { return MStlHandle(registration); }

    // Editing. Vertices and surfaces must belong to this mesh; otherwise std::invalid_argument.
    // Every edit may also throw std::bad_alloc, and passes on what a callback throws.

    /// Adds a vertex at (x, y, z) in integer units. No event: nothing uses it yet.
    MStlVertex* AddVertex(std::int32_t x, std::int32_t y, std::int32_t z);
    /// Moves a vertex of this mesh (and every triangle using it) to (x, y, z).
    void MoveVertex(MStlVertex* vertex, std::int32_t x, std::int32_t y, std::int32_t z);
    /// Adds an empty surface at the end of the feature's list.
    MStlSurface* AddSurface(std::wstring surfaceName);
    /// Removes a surface of this mesh, and its triangles with it.
    void RemoveSurface(MStlSurface* surface);
    /// Appends a triangle with corners a, b, c (vertices of this mesh) to the end of the surface's
    /// list, and returns its element.
    TriangleElement* AddTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c);
    /// Removes a triangle of `surface`; std::invalid_argument unless the element is linked in that
    /// surface's list.
    void RemoveTriangle(MStlSurface* surface, TriangleElement* triangle);
    /// Removes every triangle, vertex and surface.
    void Clear();
    /// Renames the mesh.
    void SetName(std::wstring newName);
    /// Sets a surface's colour, a packed value the mesh only stores (0xffffff for a new surface).
    void SetSurfaceColour(MStlSurface* surface, std::uint32_t colour);
    /// Hides or shows a surface.
    void SetSurfaceHidden(MStlSurface* surface, bool hidden);
    /// Clears the validity bits registered on `field`, raises no event.
    void InvalidateField(ValidityField field);
    /// The i-th surface, for editing (precondition: i < the number of surfaces).
    MStlSurface* GetSurface(std::size_t i) { return feature.surfaces[i].get(); }

    /// Makes room for `n` more vertices at once, so that importers do not grow the storage step by step.
    void ReserveVertices(std::size_t n);
    /// Makes room for `n` more triangles at once.
    void ReserveTriangles(std::size_t n);

    /// The mesh's validity registry, where caches register their bits.
    MStlValidity& GetValidity() const { return validity; }
    /// The dependency slots, indexed by NoxMesh::StlBase::Handle::GetDepTypeIndex. The slot array
    /// is part of the mesh's cache state, so it may grow on a const mesh; change it only under the
    /// process-wide lock (MeshQueries::ThreadSafePropertyBase::GetSharedMutex) as a writer.
    std::vector<IStlDependency*>& GetDependencySlots() const { return dependencies; }
    /// Number of attached callbacks.
    std::size_t GetNumberOfCallbacks() const;

    /// The test hooks of this mesh.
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
    // Storage for `n` new vertices in a row, counted but not constructed (MStlBulkLoader fills them).
    MStlVertex* AllocateVertexRun(std::size_t n);
    // Storage for `n` new list elements in a row at the end of the surface, counted, the surface's
    // ends and the link from its old last element set, but not constructed (MStlBulkLoader
    // constructs them with their links; `previous` is the element before the run, null when the
    // surface was empty). Free elements are not reused.
    TriangleElement* AllocateTriangleRun(MStlSurface* surface, std::size_t n, TriangleElement*& previous);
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
