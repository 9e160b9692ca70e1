#include "MeshQueries/InsideTest.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "MeshQueries/detail/search/CoherentPointLoop.h"
#include "MeshQueries/PreparedClosestPointMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries {

bool IsInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position,
              SignMethod method) {
    if (!detail::HasTriangles(mesh)) return false;
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    return detail::QueryInside(detail::PrepareSignMesh(mesh, std::numeric_limits<double>::infinity(), method), position);
}

void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
               std::span<bool> results, SignMethod method) {
    if (results.size() != positions.size())
        throw std::invalid_argument("AreInside: results and positions differ in length");
    if (!detail::HasTriangles(mesh)) {
        std::fill(results.begin(), results.end(), false);
        return;
    }
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    const detail::PreparedSignMesh prepared =
        detail::PrepareSignMesh(mesh, std::numeric_limits<double>::infinity(), method);
    detail::ForEachRunCoherently(positions, [&](std::size_t first, std::span<const std::uint32_t> order) {
        detail::QueryInsideTogether(prepared, positions, first, order, results);
    });
}

}  // namespace MeshQueries
