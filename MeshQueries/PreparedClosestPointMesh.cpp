/*
 * Gathers what closest-point queries on one mesh need, namely the tree, the triangle numbering,
 * the integer unit and the squared distance bound.
 */
#include "MeshQueries/PreparedClosestPointMesh.h"

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {

bool HasTriangles(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    return mesh.GetStl() != nullptr && mesh->GetProperties().GetNumTriangles() != 0;
}

PreparedClosestPointMesh PrepareClosestPointMesh(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                 double maxDistance) {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = ToIntegerUnitLength(maxDistance, ie);
    const M3DTriangleTree* tree = GetTriangleTree(mesh);
    const M3DTriangleNumbering* numbering = &GetTriangleNumbering(mesh);
    // Squaring drops the sign, so bounds of -2 and 2 act alike, and a bound of 0 stays 0.
    return {tree, numbering, ie, bound * bound};
}

}  // namespace MeshQueries::detail
