#include "MeshQueries/GetTriangleTree.h"

#include <stdexcept>
#include <string>

#include <tbb/spin_rw_mutex.h>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

namespace {

using NoxMesh::StlBase::Handle::GetDepTypeIndex;

// The only name this library stores a property under.
const std::wstring& PropertyName() {
    static const std::wstring empty;
    return empty;
}

// Reads the slot array directly; creates nothing.
TriangleTreeDependencyWrapper* FindWrapper(const MStlBase* mesh) {
    const std::uint64_t index = GetDepTypeIndex<TriangleTreeDependencyWrapper>(mesh);
    const std::vector<IStlDependency*>& slots = mesh->GetDependencySlots();
    if (index >= slots.size() || slots[index] == nullptr) return nullptr;
    return dynamic_cast<TriangleTreeDependencyWrapper*>(slots[index]);
}

bool IsPropertyPresent(const MStlBase* mesh) {
    const TriangleTreeDependencyWrapper* wrapper = FindWrapper(mesh);
    return wrapper != nullptr && wrapper->exist(PropertyName());
}

}  // namespace

TriangleTreeDependencyWrapper* GetDependencyWrapper(MStlBase* mesh, bool create) {
    if (TriangleTreeDependencyWrapper* existing = FindWrapper(mesh)) return existing;
    if (!create) return nullptr;
    const std::uint64_t index = GetDepTypeIndex<TriangleTreeDependencyWrapper>(mesh);
    std::vector<IStlDependency*>& slots = mesh->GetDependencySlots();
    // A dependency of another type in the slot belongs to someone else; putting the wrapper in its
    // place would leak it and pull it from under its owner.
    if (index < slots.size() && slots[index] != nullptr)
        throw std::logic_error("Dependency slot " + std::to_string(index) +
                               " of the mesh holds a dependency of another type than the triangle tree wrapper");
    // Grow the array before making the wrapper, so that nothing is left unowned if growing fails.
    if (index >= slots.size()) slots.resize(index + 1, nullptr);
    auto* wrapper = new TriangleTreeDependencyWrapper(mesh);
    slots[index] = wrapper;
    return wrapper;
}

TriangleTreeThreadSafeProperty* FindTriangleTreeProperty(const MStlBase* mesh) {
    TriangleTreeDependencyWrapper* wrapper = FindWrapper(mesh);
    if (wrapper == nullptr || !wrapper->exist(PropertyName())) return nullptr;
    return wrapper->get(PropertyName()).get();
}

M3DTriangleTree* GetTriangleTree(const NoxMesh::StlBase::Handle::StlConstHandle& handle) {
    // The mesh library keeps its dependency slots as mutable cache state of a const mesh.
    MStlBase* mesh = const_cast<MStlBase*>(handle.GetStl());
    TriangleTreeThreadSafeProperty* property = nullptr;
    {
        tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), /*write=*/false);
        if (!IsPropertyPresent(mesh)) {
            // The upgrade may let another thread in before this one becomes the writer, so presence is
            // tested again in full, whatever the upgrade reports: exactly one property per mesh.
            lock.upgrade_to_writer();
            if (!IsPropertyPresent(mesh)) {
                auto created = std::make_shared<TriangleTreeThreadSafeProperty>(handle);
                GetDependencyWrapper(mesh, true)->put(PropertyName(), created);
            }
            lock.downgrade_to_reader();
        }
        property = GetDependencyWrapper(mesh, true)->get(PropertyName()).get();
        if (property->GetProperty().IsValid()) return property->GetProperty().GetTree();
    }
    // Never wait for a build while holding the lock: the build takes it to publish its outcome.
    property->EnsureValidInArena();
    return property->GetProperty().GetTree();
}

}  // namespace MeshQueries
