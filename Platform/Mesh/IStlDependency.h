#pragma once
/// @file
/// Dependency slots: objects that other libraries attach to a mesh. The mesh owns them and deletes
/// them, through the virtual destructor, when it is destroyed.
///
/// Threading: slots and the entries of a wrapper are read and changed under the process-wide lock
/// (MeshQueries::ThreadSafePropertyBase::GetSharedMutex), changes as a writer.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>

class MStlBase;

/// A rigid transform: rotation rows then translation, applied as R * p + t.
struct MMTransform {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  ///< rows of [R | t]
};

/// Something another library attaches to a mesh, owned by the mesh.
class IStlDependency {
public:
    virtual ~IStlDependency();
    /// Lets a dependency widen the box of its mesh, in integer units (in the frame that `transform`
    /// maps to, if any). The default leaves the box as it is.
    virtual void UpdateBoundingBox(int& minX, int& minY, int& minZ, int& maxX, int& maxY, int& maxZ,
                                   const MMTransform* transform);
};

namespace NoxMesh::StlBase::Handle {

/// Internals of the handles.
namespace detail {
/// One index per type name, handed out in order of first request, the same in every module of the
/// process. Thread-safe. Throws std::bad_alloc.
std::uint64_t DependencyTypeIndex(const char* typeName);
}  // namespace detail

/// Slot index of the dependency type T, fixed for the life of the process. Thread-safe.
template <class T>
std::uint64_t GetDepTypeIndex(const MStlBase* /*mesh*/) {
    static const std::uint64_t index = detail::DependencyTypeIndex(typeid(T).name());
    return index;
}

/// A dependency that maps wide-string names to values of type T.
template <class T, class Policy>
class StlConstDependencyWrapper : public IStlDependency {
public:
    /// An empty wrapper for the mesh `owner`.
    explicit StlConstDependencyWrapper(MStlBase* owner) : mesh(owner) {}

    /// Whether there is an entry named `name`.
    bool exist(const std::wstring& name) const { return entries.find(name) != entries.end(); }
    /// Sets the entry named `name` (replacing any). Throws std::bad_alloc.
    void put(const std::wstring& name, T value) { entries.insert_or_assign(name, std::move(value)); }
    /// The entry named `name`. Throws std::out_of_range when there is no entry of that name.
    T& get(const std::wstring& name) {
        auto it = entries.find(name);
        if (it == entries.end()) throw std::out_of_range("StlConstDependencyWrapper: no entry of that name");
        return it->second;
    }
    /// Number of entries.
    std::size_t size() const { return entries.size(); }
    /// The mesh the wrapper belongs to.
    MStlBase* GetMesh() const { return mesh; }

private:
    MStlBase* mesh;
    std::map<std::wstring, T> entries;
};

}  // namespace NoxMesh::StlBase::Handle
