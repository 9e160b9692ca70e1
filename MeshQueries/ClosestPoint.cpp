#include "MeshQueries/ClosestPoint.h"

#include <memory>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedClosestPointMesh.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries {

const char* TriangleFeatureName(TriangleFeature feature) {
    switch (feature) {
        case TriangleFeature::Face: return "face";
        case TriangleFeature::Edge01: return "edge01";
        case TriangleFeature::Edge12: return "edge12";
        case TriangleFeature::Edge20: return "edge20";
        case TriangleFeature::Vertex0: return "vertex0";
        case TriangleFeature::Vertex1: return "vertex1";
        case TriangleFeature::Vertex2: return "vertex2";
    }
    return "?";
}

std::optional<ClosestPoint> FindClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                             const std::array<float, 3>& position, double maxDistance) {
    if (!detail::HasTriangles(mesh)) return std::nullopt;
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    return detail::QueryClosestPoint(detail::PrepareClosestPointMesh(mesh, maxDistance), position);
}

}  // namespace MeshQueries
