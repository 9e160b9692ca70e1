/*
 * Edits a triangle mesh and keeps its counters, validity bits and listeners in step. A checked
 * edit first rejects arguments the mesh does not own, then changes the records and counts,
 * invalidates the affected validity fields and finally calls Notify, so a callback sees the
 * finished state with stale bits already cleared. Adding a vertex and allocating bulk runs stop
 * after the counts. Triangle elements circulate between the surface lists and a free list, from
 * which single additions are served first. Callback slots are shared between attaching, detaching
 * and delivery under one mutex, with a depth counter that postpones compaction.
 */
#include "Platform/Mesh/MStlBase.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

namespace {

// Registry records of meshes. A record outlives its mesh (its object is nulled) so that handles
// kept anywhere read null instead of dangling; records are never freed. The registry itself is
// never destroyed either: a mesh with static storage (a program's cache of meshes, say) may be
// destroyed at exit after the registry's own static destruction would have run.
MRegisteredID<MStlBase>* NewRegistration(MStlBase* mesh) {
    // Both objects are allocated once and deliberately not deleted, and initialisation of
    // function-local statics is itself thread-safe, so meshes may be constructed on several
    // threads.
    static std::mutex* const mutex = new std::mutex;
    static std::deque<MRegisteredID<MStlBase>>* const records = new std::deque<MRegisteredID<MStlBase>>;
    std::lock_guard lock(*mutex);
    // A deque keeps references to its elements valid when it grows at the end, so the returned
    // address can be stored in handles for good; a vector would move the records.
    MRegisteredID<MStlBase>& r = records->emplace_back();
    r.object = mesh;
    // The size is read after the insertion, so the first mesh gets serial 1 and the third gets 3.
    // The lock must span both steps to keep serials unique.
    r.serial = records->size();
    return &r;
}

}  // namespace

MStlBase::MStlBase(std::wstring meshName) : name(std::move(meshName)), registration(NewRegistration(this)) {}

// Dependencies go first, while callbacks, validity bits and the registry record still work,
// because their destructors may use them.
MStlBase::~MStlBase() {
    // A dependency's destructor may destroy callbacks and validity bits of this mesh, or look at
    // the slots: each slot is emptied before its entry is deleted, and the size is read anew.
    for (std::size_t i = 0; i < dependencies.size(); ++i) delete std::exchange(dependencies[i], nullptr);
    dependencies.clear();
    {
        std::lock_guard lock(callbackMutex);
        // The mesh does not own its callbacks: it only cuts their back pointers, so that none
        // keeps pointing at a destroyed mesh.
        for (MStlCallback* c : callbacks)
            if (c) c->mesh = nullptr;
        callbacks.clear();
    }
    registration->object = nullptr;
    // The validity fields detach their remaining bits as they are destroyed.
}

std::uint64_t MStlBase::GetNumberOfTriangles() const {
    ReadHook("GetNumberOfTriangles");
    // The override changes only the answer given here; the counter in the properties stays the
    // real one.
    if (hooks.reportedTriangleCount) return *hooks.reportedTriangleCount;
    return properties.numTriangles;
}

std::size_t MStlBase::GetNumberOfCallbacks() const {
    std::lock_guard lock(callbackMutex);
    // Slots emptied by a detach during delivery stay in the vector for a while and must not be
    // counted.
    return static_cast<std::size_t>(std::count_if(callbacks.begin(), callbacks.end(), [](auto* c) { return c != nullptr; }));
}

MStlVertex* MStlBase::AddVertex(std::int32_t x, std::int32_t y, std::int32_t z) {
    MStlVertex* v = vertices.Emplace();
    *v = MStlVertex{x, y, z};
    ++properties.numVertices;
    return v;
}

void MStlBase::MoveVertex(MStlVertex* vertex, std::int32_t x, std::int32_t y, std::int32_t z) {
    if (!Owns(vertex)) throw std::invalid_argument("MStlBase::MoveVertex: the vertex is not one of this mesh");
    *vertex = MStlVertex{x, y, z};
    // Triangles refer to vertices by pointer, so their shape changes but no list does: Geometry
    // alone is invalidated.
    validity.Invalidate(ValidityField::Geometry);
    Notify({MStlCallBackEventID::GeometryChanged});
}

MStlSurface* MStlBase::AddSurface(std::wstring surfaceName) {
    feature.surfaces.push_back(std::unique_ptr<MStlSurface>(new MStlSurface(this, std::move(surfaceName))));
    ++properties.numSurfaces;
    validity.Invalidate(ValidityField::Topology);
    Notify({MStlCallBackEventID::SurfaceListChanged});
    return feature.surfaces.back().get();
}

void MStlBase::RemoveSurface(MStlSurface* surface) {
    if (!Owns(surface)) throw std::invalid_argument("MStlBase::RemoveSurface: the surface is not one of this mesh");
    // This is read now because the surface no longer exists when the events are chosen.
    const bool heldTriangles = surface->count > 0;
    for (TriangleElement* e = surface->first; e != nullptr;) {
        TriangleElement* next = e->next;
        // The element keeps its old links here; AppendTriangle resets it before reuse.
        freeElements.push_back(e);
        e = next;
    }
    // The count must be subtracted before the erase below, which destroys the surface.
    properties.numTriangles -= surface->count;
    --properties.numSurfaces;
    auto& list = feature.surfaces;
    // The search result needs no check, since Owns has already found this surface in the list.
    list.erase(std::find_if(list.begin(), list.end(), [surface](const auto& s) { return s.get() == surface; }));
    validity.Invalidate(ValidityField::Topology);
    if (heldTriangles) {
        validity.Invalidate(ValidityField::Geometry);
        Notify({MStlCallBackEventID::GeometryChanged, MStlCallBackEventID::TopologyChanged,
                MStlCallBackEventID::SurfaceListChanged});
    } else {
        Notify({MStlCallBackEventID::SurfaceListChanged});
    }
}

MStlBase::TriangleElement* MStlBase::AddTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c) {
    if (!Owns(surface)) throw std::invalid_argument("MStlBase::AddTriangle: the surface is not one of this mesh");
    if (!Owns(a) || !Owns(b) || !Owns(c))
        throw std::invalid_argument("MStlBase::AddTriangle: a corner is not a vertex of this mesh");
    // All arguments are checked by now, so a rejected call leaves the mesh unchanged.
    TriangleElement* e = AppendTriangle(surface, a, b, c);
    validity.Invalidate(ValidityField::Geometry);
    validity.Invalidate(ValidityField::Topology);
    Notify({MStlCallBackEventID::GeometryChanged, MStlCallBackEventID::TopologyChanged});
    return e;
}

MStlBase::TriangleElement* MStlBase::AppendTriangle(MStlSurface* surface, MStlVertex* a, MStlVertex* b, MStlVertex* c) {
    TriangleElement* e;
    if (freeElements.empty()) {
        e = elements.Emplace();
    } else {
        // The element freed last is reused first. It is reset to a default value because it may
        // still carry links from a removed surface.
        e = freeElements.back();
        freeElements.pop_back();
        *e = TriangleElement{};
    }
    e->data.corners[0] = a;
    e->data.corners[1] = b;
    e->data.corners[2] = c;
    // The new element takes the old tail as its predecessor before the tail is replaced. In an
    // empty surface that is null, and the element becomes both first and last.
    e->prev = surface->last;
    if (surface->last) surface->last->next = e; else surface->first = e;
    surface->last = e;
    ++surface->count;
    ++properties.numTriangles;
    return e;
}

MStlVertex* MStlBase::AllocateVertexRun(std::size_t n) {
    MStlVertex* first = vertices.AllocateRun(n);
    properties.numVertices += n;
    return first;
}

MStlBase::TriangleElement* MStlBase::AllocateTriangleRun(MStlSurface* surface, std::size_t n,
                                                         TriangleElement*& previous) {
    // This must be saved before the tail is overwritten, and it is set even when n is 0, in which
    // case the list stays as it was.
    previous = surface->last;
    if (n == 0) return nullptr;
    TriangleElement* first = elements.AllocateRun(n);
    if (surface->last) surface->last->next = first; else surface->first = first;
    // The run is contiguous, so its tail follows by arithmetic: with n = 3 added to a surface of 5
    // triangles, last becomes first + 2 and the count 8. The list must not be walked until the
    // elements are constructed.
    surface->last = first + (n - 1);
    surface->count += n;
    properties.numTriangles += n;
    return first;
}

void MStlBase::RemoveTriangle(MStlSurface* surface, TriangleElement* triangle) {
    if (!Owns(surface)) throw std::invalid_argument("MStlBase::RemoveTriangle: the surface is not one of this mesh");
    // A full membership test would walk the list; these checks catch a foreign or free element and
    // an element of another list at either end.
    const bool linked = triangle != nullptr && elements.Contains(triangle) &&
                        (triangle->prev != nullptr ? triangle->prev->next == triangle : surface->first == triangle) &&
                        (triangle->next != nullptr ? triangle->next->prev == triangle : surface->last == triangle);
    if (!linked) throw std::invalid_argument("MStlBase::RemoveTriangle: the triangle is not in that surface");
    // Unlink lowers the surface's count, while the mesh-wide count is lowered here.
    Unlink(triangle, surface);
    freeElements.push_back(triangle);
    --properties.numTriangles;
    validity.Invalidate(ValidityField::Geometry);
    validity.Invalidate(ValidityField::Topology);
    Notify({MStlCallBackEventID::GeometryChanged, MStlCallBackEventID::TopologyChanged});
}

void MStlBase::Unlink(TriangleElement* e, MStlSurface* s) {
    if (e->prev) e->prev->next = e->next; else s->first = e->next;
    if (e->next) e->next->prev = e->prev; else s->last = e->prev;
    // With null links, a removed element could only pass RemoveTriangle's check as the sole entry
    // of a list, so removing it twice is refused.
    e->next = e->prev = nullptr;
    --s->count;
}

void MStlBase::Clear() {
    feature.surfaces.clear();
    elements.Clear();
    // The free list points into the storage just cleared; keeping it would let AppendTriangle hand
    // out dead elements. Name, callbacks and dependencies survive a clear.
    freeElements.clear();
    vertices.Clear();
    properties = MStlBaseProperties{};
    validity.Invalidate(ValidityField::Geometry);
    validity.Invalidate(ValidityField::Topology);
    validity.Invalidate(ValidityField::Appearance);
    Notify({MStlCallBackEventID::GeometryChanged, MStlCallBackEventID::TopologyChanged,
            MStlCallBackEventID::SurfaceListChanged});
}

void MStlBase::SetName(std::wstring newName) {
    name = std::move(newName);
    validity.Invalidate(ValidityField::Appearance);
    Notify({MStlCallBackEventID::NameChanged});
}

void MStlBase::SetSurfaceColour(MStlSurface* surface, std::uint32_t colour) {
    if (!Owns(surface)) throw std::invalid_argument("MStlBase::SetSurfaceColour: the surface is not one of this mesh");
    surface->colour = colour;
    validity.Invalidate(ValidityField::Appearance);
    Notify({MStlCallBackEventID::AppearanceChanged});
}

void MStlBase::SetSurfaceHidden(MStlSurface* surface, bool hidden) {
    if (!Owns(surface)) throw std::invalid_argument("MStlBase::SetSurfaceHidden: the surface is not one of this mesh");
    surface->hidden = hidden;
    validity.Invalidate(ValidityField::Appearance);
    Notify({MStlCallBackEventID::AppearanceChanged});
}

void MStlBase::InvalidateField(ValidityField field) { validity.Invalidate(field); }

void MStlBase::ReserveVertices(std::size_t n) { vertices.Reserve(n); }
void MStlBase::ReserveTriangles(std::size_t n) { elements.Reserve(n); }

bool MStlBase::Owns(const MStlVertex* v) const { return v != nullptr && vertices.Contains(v); }

bool MStlBase::Owns(const MStlSurface* s) const {
    const auto& list = feature.surfaces;
    // Only addresses are compared, so s is never read through. The cost grows with the number of
    // surfaces.
    return s != nullptr && std::any_of(list.begin(), list.end(), [s](const auto& p) { return p.get() == s; });
}

void MStlBase::Attach(MStlCallback* callback) {
    std::lock_guard lock(callbackMutex);
    callbacks.push_back(callback);
    callback->mesh = this;
}

void MStlBase::Detach(MStlCallback* callback) {
    std::lock_guard lock(callbackMutex);
    auto it = std::find(callbacks.begin(), callbacks.end(), callback);
    if (it == callbacks.end()) return;
    // Erasing during delivery would shift later slots: with A, B, C attached and A detaching at
    // index 0, B would move to 0 and be skipped when the loop goes on to 1. A null keeps the
    // positions.
    if (deliveryDepth > 0) *it = nullptr; else callbacks.erase(it);
    callback->mesh = nullptr;
}

void MStlBase::Notify(std::initializer_list<MStlCallBackEventID> events) {
    // The lock is not held while a callback runs: it may detach itself or others, be destroyed, or
    // attach new callbacks (those hear from the next edit on). Slots are read by index.
    std::size_t count;
    {
        std::lock_guard lock(callbackMutex);
        if (callbacks.empty()) return;
        ++deliveryDepth;
        // Fixing the count here leaves callbacks attached during delivery out of all events of
        // this edit, not just the current one.
        count = callbacks.size();
    }
    // The destructor also runs when a callback throws, so the depth always comes back down. A
    // callback may edit the mesh and start a nested delivery; only the outermost one compacts the
    // slots, as outer loops still rely on their indices.
    struct EndDelivery {
        MStlBase& mesh;
        ~EndDelivery() {
            std::lock_guard lock(mesh.callbackMutex);
            if (--mesh.deliveryDepth == 0) std::erase(mesh.callbacks, nullptr);
        }
    } endDelivery{*this};
    // Each event goes round all callbacks before the next one starts.
    for (MStlCallBackEventID event : events) {
        for (std::size_t i = 0; i < count; ++i) {
            MStlCallback* c;
            {
                std::lock_guard lock(callbackMutex);
                // The slot is read anew for every event, so a callback that detached during the
                // first event is not called for the second.
                c = callbacks[i];
            }
            if (c != nullptr && c->IsEventEnabled(event)) c->OnStlEvent(event, this);
        }
    }
}
