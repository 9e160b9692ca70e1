#pragma once
// A mesh taking part in a comparison: checked, held readable and with its triangle tree at hand.

#include <stdexcept>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/MeshReadHold.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries::detail {

class ComparedMesh {
public:
    // Throws std::invalid_argument for a null mesh or one without triangles; what a build throws.
    // Without `withTree` the mesh is only checked and held (for the side whose points are taken).
    explicit ComparedMesh(const NoxMesh::StlBase::Handle::StlConstHandle& handle, bool withTree = true)
        : mesh(Checked(handle)), hold(handle.GetStl()), tree(withTree ? GetTriangleTree(handle) : nullptr) {}

    // Precondition: made with its tree.
    const M3DTriangleTree& Tree() const { return *tree; }
    const NoxMesh::StlBase::Handle::StlConstHandle& Handle() const { return mesh; }

private:
    static NoxMesh::StlBase::Handle::StlConstHandle Checked(const NoxMesh::StlBase::Handle::StlConstHandle& handle) {
        if (!handle) throw std::invalid_argument("no mesh to compare");
        if (handle->GetProperties().GetNumTriangles() == 0) throw std::invalid_argument("mesh has no triangles");
        return handle;
    }

    NoxMesh::StlBase::Handle::StlConstHandle mesh;
    MeshReadHold hold;
    const M3DTriangleTree* tree;
};

}  // namespace MeshQueries::detail
