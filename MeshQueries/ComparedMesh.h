#pragma once
// A mesh taking part in a comparison: checked, held readable and with its triangle tree at hand.

#include <stdexcept>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/PreparedMesh.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries::detail {

// The comparison's form of the query entry: a mesh without triangles is an error, not an empty
// answer.
class ComparedMesh {
public:
    // Throws std::invalid_argument for a null mesh or one without triangles; what a build throws.
    // Without `withTree` the mesh is only checked and held (for the side whose points are taken).
    // The tree is built for `call` when given, with its wide view: a comparison searches it for
    // every sample of the other surface.
    explicit ComparedMesh(const NoxMesh::StlBase::Handle::StlConstHandle& handle, bool withTree = true,
                          CallControl* call = nullptr)
        : entry("comparison", Checked(handle)), tree(withTree ? &entry.TreeWithWideView(call) : nullptr) {}

    // Precondition: made with its tree.
    const M3DTriangleTree& Tree() const { return *tree; }
    const NoxMesh::StlBase::Handle::StlConstHandle& Handle() const { return entry.Handle(); }

private:
    static const NoxMesh::StlBase::Handle::StlConstHandle& Checked(const NoxMesh::StlBase::Handle::StlConstHandle& handle) {
        if (!handle) throw std::invalid_argument("no mesh to compare");
        if (handle->GetProperties().GetNumTriangles() == 0) throw std::invalid_argument("mesh has no triangles");
        return handle;
    }

    MeshEntry entry;
    const M3DTriangleTree* tree;
};

}  // namespace MeshQueries::detail
