#pragma once
/// @file
/// Handle to a constant mesh: an (empty) access policy followed by the mesh pointer.

class MStlBase;

namespace NoxMesh::StlBase::Handle {

/// The access policy of a plain mesh handle (empty).
struct StlBasePolicy {};

/// A handle to a constant mesh: two machine words, copied by value. It does not keep the mesh
/// alive; use it only while the mesh exists. Read from any thread.
template <class Policy>
class StlConstImpl {
public:
    /// A handle to no mesh.
    StlConstImpl() = default;
    /// A handle to `m`.
    explicit StlConstImpl(const MStlBase* m) : mesh(m) {}

    /// The mesh, or null.
    const MStlBase* GetStl() const { return mesh; }
    /// The mesh.
    const MStlBase* operator->() const { return mesh; }
    /// True when the handle names a mesh.
    explicit operator bool() const { return mesh != nullptr; }
    /// Same mesh.
    friend bool operator==(const StlConstImpl& a, const StlConstImpl& b) { return a.mesh == b.mesh; }

private:
    Policy policy{};
    const MStlBase* mesh = nullptr;
};

/// The handle through which meshes are passed to the library's queries.
using StlConstHandle = StlConstImpl<StlBasePolicy>;
static_assert(sizeof(StlConstHandle) == 2 * sizeof(void*));

}  // namespace NoxMesh::StlBase::Handle
