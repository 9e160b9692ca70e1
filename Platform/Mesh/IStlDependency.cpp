/*
 * Supplies the default behaviour of mesh dependencies and numbers their types from one
 * mutex-guarded table.
 */
#include "Platform/Mesh/IStlDependency.h"

#include <mutex>
#include <string>
#include <unordered_map>

IStlDependency::~IStlDependency() = default;

void IStlDependency::UpdateBoundingBox(int&, int&, int&, int&, int&, int&, const MMTransform*) {}

namespace NoxMesh::StlBase::Handle::detail {

std::uint64_t DependencyTypeIndex(const char* typeName) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::uint64_t> indices;
    std::lock_guard lock(mutex);
    // The size is taken before insertion: first name 0, second 1; known names keep theirs.
    return indices.try_emplace(typeName, indices.size()).first->second;
}

}  // namespace NoxMesh::StlBase::Handle::detail
