#pragma once
// Every triangle of a mesh, in mesh order.

#include <cstdint>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries {

/// Calls `visit(index, triangle)` for every triangle of `mesh` in mesh order: surface by surface in
/// the order of the feature's surface iterator (hidden surfaces included, empty ones contributing
/// nothing), and within a surface along its triangle list from the first element. `index` counts
/// from 0 in that order, and `triangle` is the `NoxMesh::StlBase::Handle::Triangle` of the element.
/// This is the order in which a build of the mesh's triangle tree gathers the triangles, so
/// "triangle i of the mesh" means the same everywhere. Reads the mesh only; the mesh must not change during the walk. Throws what `visit` throws.
template <class Visitor>
void ForEachMeshTriangle(const MStlBase& mesh, Visitor&& visit) {
    std::uint64_t index = 0;
    const MStlFeature* feature = mesh.GetFeature();
    const auto end = MStlIteratorFeatureSurfaceConst::End(feature, true);
    for (auto surface = MStlIteratorFeatureSurfaceConst::Begin(feature, true); surface != end; ++surface) {
        for (const auto* element = surface->GetFirstTriangle(); element != nullptr; element = element->GetNext())
            visit(index++, NoxMesh::StlBase::Handle::Triangle(element));
    }
}

}  // namespace MeshQueries
