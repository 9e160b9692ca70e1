#pragma once
// Handle to a constant mesh: an (empty) access policy followed by the mesh pointer.

class MStlBase;

namespace NoxMesh::StlBase::Handle {

struct StlBasePolicy {};

template <class Policy>
class StlConstImpl {
public:
    StlConstImpl() = default;
    explicit StlConstImpl(const MStlBase* m) : mesh(m) {}

    const MStlBase* GetStl() const { return mesh; }
    const MStlBase* operator->() const { return mesh; }
    explicit operator bool() const { return mesh != nullptr; }
    friend bool operator==(const StlConstImpl& a, const StlConstImpl& b) { return a.mesh == b.mesh; }

private:
    Policy policy{};
    const MStlBase* mesh = nullptr;
};

using StlConstHandle = StlConstImpl<StlBasePolicy>;
static_assert(sizeof(StlConstHandle) == 2 * sizeof(void*));

}  // namespace NoxMesh::StlBase::Handle
