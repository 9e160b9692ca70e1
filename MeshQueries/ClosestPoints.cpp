#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/detail/ClosestPointQuery.h"
#include "MeshQueries/detail/CoherentPointLoop.h"
#include "MeshQueries/detail/PreparedClosestPointMesh.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries {

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results) {
    if (results.size() != positions.size()) {
        throw std::invalid_argument("FindClosestPoints: results and positions differ in length");
    }
    if (positions.empty()) return;  // nothing to ask: no tree is built for it
    if (!detail::HasTriangles(mesh)) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    const detail::PreparedClosestPointMesh prepared = detail::PrepareClosestPointMesh(mesh, maxDistance);

    // Neighbouring points (in a coarse Morton order) are answered together, so that they share the
    // tree's upper levels in cache, and each starts from its predecessor's answer, which is usually
    // close by (WarmSquaredBound says why the answer stays the same).
    detail::ForEachRunCoherently(positions, [&](std::size_t first, std::span<const std::uint32_t> run) {
        const MStlTriangle* previous = nullptr;
        for (const std::uint32_t k : run) {
            const std::size_t i = first + k;
            const double bound = detail::WarmSquaredBound(prepared, positions[i], previous);
            results[i] = detail::QueryClosestPoint(prepared, positions[i], bound, &previous);
        }
    });
}

}  // namespace MeshQueries
