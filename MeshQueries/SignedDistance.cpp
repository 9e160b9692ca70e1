#include "MeshQueries/SignedDistance.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "MeshQueries/detail/search/CoherentPointLoop.h"
#include "MeshQueries/PreparedClosestPointMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries {

std::optional<double> GetSignedDistance(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        const std::array<float, 3>& position, double maxDistance, SignMethod method) {
    if (!detail::HasTriangles(mesh)) return std::nullopt;
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    return detail::QuerySignedDistance(detail::PrepareSignMesh(mesh, maxDistance, method), position);
}

void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                        std::span<const std::array<float, 3>> positions, double maxDistance,
                        std::span<std::optional<double>> results, SignMethod method) {
    if (results.size() != positions.size())
        throw std::invalid_argument("GetSignedDistances: results and positions differ in length");
    if (!detail::HasTriangles(mesh)) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(mesh, maxDistance, method);
    detail::ForEachPointCoherently(positions,
                                   [&](std::size_t i) { results[i] = detail::QuerySignedDistance(prepared, positions[i]); });
}

}  // namespace MeshQueries
