#pragma once
// Finding, creating and validating a cached property on a mesh: the lookup behind GetTriangleTree,
// written once for every property type that lives in the mesh's dependency slots.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/ThreadSafeProperty.h"
#include "Platform/Mesh/IStlDependency.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

// The guarded property of type Property on a mesh, and the mesh's dependency entry that holds it
// under the empty name. Each property type has a slot of its own.
template <template <class> class Property>
using MeshProperty = ThreadSafeProperty<Property, NoxMesh::StlBase::Handle::StlConstHandle>;

template <template <class> class Property>
using MeshPropertyWrapper = NoxMesh::StlBase::Handle::StlConstDependencyWrapper<std::shared_ptr<MeshProperty<Property>>,
                                                                                NoxMesh::StlBase::Handle::StlBasePolicy>;

namespace property_lookup_detail {

// The only name this library stores a property under.
inline const std::wstring& PropertyName() {
    static const std::wstring empty;
    return empty;
}

// Reads the slot array directly; creates nothing.
template <class Wrapper>
Wrapper* FindWrapper(const MStlBase* mesh) {
    const std::uint64_t index = NoxMesh::StlBase::Handle::GetDepTypeIndex<Wrapper>(mesh);
    const std::vector<IStlDependency*>& slots = mesh->GetDependencySlots();
    if (index >= slots.size() || slots[index] == nullptr) return nullptr;
    return dynamic_cast<Wrapper*>(slots[index]);
}

template <class Wrapper>
bool IsPropertyPresent(const MStlBase* mesh) {
    const Wrapper* wrapper = FindWrapper<Wrapper>(mesh);
    return wrapper != nullptr && wrapper->exist(PropertyName());
}

}  // namespace property_lookup_detail

// The mesh's wrapper for the property type, or null when there is none and `create` is false. With
// `create` it makes the wrapper (owned by the mesh from then on) and grows the slot array to hold
// it. The caller holds the shared lock: as a writer when it may create. Throws std::logic_error,
// naming the slot, when `create` is set and the slot holds a dependency of another type; that
// dependency stays where it is.
template <template <class> class Property>
MeshPropertyWrapper<Property>* GetPropertyWrapper(MStlBase* mesh, bool create) {
    using Wrapper = MeshPropertyWrapper<Property>;
    if (Wrapper* existing = property_lookup_detail::FindWrapper<Wrapper>(mesh)) return existing;
    if (!create) return nullptr;
    const std::uint64_t index = NoxMesh::StlBase::Handle::GetDepTypeIndex<Wrapper>(mesh);
    std::vector<IStlDependency*>& slots = mesh->GetDependencySlots();
    // A dependency of another type in the slot belongs to someone else; putting the wrapper in its
    // place would leak it and pull it from under its owner.
    if (index < slots.size() && slots[index] != nullptr)
        throw std::logic_error("Dependency slot " + std::to_string(index) +
                               " of the mesh holds a dependency of another type than the property's wrapper");
    // Grow the array before making the wrapper, so that nothing is left unowned if growing fails.
    if (index >= slots.size()) slots.resize(index + 1, nullptr);
    auto* wrapper = new Wrapper(mesh);
    slots[index] = wrapper;
    return wrapper;
}

// The property stored on the mesh, or null; creates nothing. The caller holds the shared lock.
template <template <class> class Property>
MeshProperty<Property>* FindMeshProperty(const MStlBase* mesh) {
    using namespace property_lookup_detail;
    auto* wrapper = FindWrapper<MeshPropertyWrapper<Property>>(mesh);
    if (wrapper == nullptr || !wrapper->exist(PropertyName())) return nullptr;
    return wrapper->get(PropertyName()).get();
}

// Finds the mesh's property (creating it under the writer lock at the first query), makes sure it
// is valid (running or joining its one build, in its own arena, when it is not) and returns
// `read(property)`, read under the shared lock as a reader while the property is valid. A `read`
// that shares the record (ShareTree, ShareRecord) keeps it readable whatever happens to the property
// afterwards, short of a change of the mesh; a plain pointer is good only until the mesh changes or
// the record is released. Precondition: `mesh` is not null and neither
// changes nor is destroyed during the call. Any number of threads may call this at once; the error
// of a build is rethrown, with its own type, to every caller that waited for that build; a slot
// that holds a dependency of another type gives std::logic_error. `call`, the exported call that
// asks, may have a build it waits for stopped (ThreadSafeProperty); null: it cannot.
template <template <class> class Property, class Read>
auto WithValidMeshProperty(const NoxMesh::StlBase::Handle::StlConstHandle& handle, Read read,
                           detail::CallControl* call = nullptr) {
    using namespace property_lookup_detail;
    using Wrapper = MeshPropertyWrapper<Property>;
    // The mesh library keeps its dependency slots as mutable cache state of a const mesh.
    MStlBase* mesh = const_cast<MStlBase*>(handle.GetStl());
    MeshProperty<Property>* property = nullptr;
    {
        tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), /*write=*/false);
        if (!IsPropertyPresent<Wrapper>(mesh)) {
            // The upgrade may let another thread in before this one becomes the writer, so presence is
            // tested again in full, whatever the upgrade reports: exactly one property per mesh.
            lock.upgrade_to_writer();
            if (!IsPropertyPresent<Wrapper>(mesh)) {
                auto created = std::make_shared<MeshProperty<Property>>(handle);
                GetPropertyWrapper<Property>(mesh, true)->put(PropertyName(), created);
            }
            lock.downgrade_to_reader();
        }
        property = GetPropertyWrapper<Property>(mesh, true)->get(PropertyName()).get();
        if (property->GetProperty().IsValid()) return read(property->GetProperty());
    }
    // Never wait for a build while holding the lock: the build takes it to publish its outcome. The
    // record is read under the lock, and only while valid: a release (ReleaseCachedQueryData) may
    // have let go of it since the build, and then this call builds again.
    for (;;) {
        property->EnsureValidInArena(call);
        tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), /*write=*/false);
        if (property->GetProperty().IsValid()) return read(property->GetProperty());
    }
}

}  // namespace MeshQueries
