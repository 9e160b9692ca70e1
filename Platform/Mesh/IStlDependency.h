#pragma once
// Dependency slots: objects that other libraries attach to a mesh. The mesh owns them and deletes
// them, through the virtual destructor, when it is destroyed.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>

class MStlBase;

// A rigid transform: rotation rows then translation, applied as R * p + t.
struct MMTransform {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

class IStlDependency {
public:
    virtual ~IStlDependency();
    // Lets a dependency widen the box of its mesh (in the frame that `transform` maps to, if any).
    // The default leaves the box as it is.
    virtual void UpdateBoundingBox(int& minX, int& minY, int& minZ, int& maxX, int& maxY, int& maxZ,
                                   const MMTransform* transform);
};

namespace NoxMesh::StlBase::Handle {

namespace detail {
// One index per type name, handed out in order of first request, the same in every module of the
// process.
std::uint64_t DependencyTypeIndex(const char* typeName);
}  // namespace detail

// Slot index of the dependency type T, fixed for the life of the process.
template <class T>
std::uint64_t GetDepTypeIndex(const MStlBase* /*mesh*/) {
    static const std::uint64_t index = detail::DependencyTypeIndex(typeid(T).name());
    return index;
}

// A dependency that maps wide-string names to values of type T.
template <class T, class Policy>
class StlConstDependencyWrapper : public IStlDependency {
public:
    explicit StlConstDependencyWrapper(MStlBase* owner) : mesh(owner) {}

    bool exist(const std::wstring& name) const { return entries.find(name) != entries.end(); }
    void put(const std::wstring& name, T value) { entries.insert_or_assign(name, std::move(value)); }
    // Throws std::out_of_range when there is no entry of that name.
    T& get(const std::wstring& name) {
        auto it = entries.find(name);
        if (it == entries.end()) throw std::out_of_range("StlConstDependencyWrapper: no entry of that name");
        return it->second;
    }
    std::size_t size() const { return entries.size(); }
    MStlBase* GetMesh() const { return mesh; }

private:
    MStlBase* mesh;
    std::map<std::wstring, T> entries;
};

}  // namespace NoxMesh::StlBase::Handle
