#include <algorithm>
#include <memory>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/detail/ClosestPointQuery.h"
#include "MeshQueries/detail/MortonOrder.h"
#include "MeshQueries/detail/PreparedClosestPointMesh.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries {

namespace {

// Points are ordered and answered this many at a time, which bounds the order's memory and keeps
// its indices in 32 bits; a chunk is far larger than what neighbouring queries share in cache.
constexpr std::size_t kChunkPoints = std::size_t{1} << 22;

// Neighbouring points in Morton order go to one task together, so that they share the tree's
// upper levels in cache.
constexpr std::size_t kGrainPoints = 64;

}  // namespace

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results) {
    if (results.size() != positions.size()) {
        throw std::invalid_argument("FindClosestPoints: results and positions differ in length");
    }
    if (!detail::HasTriangles(mesh)) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    const MStlHybridTemporaryStateSwitch stateSwitch(const_cast<MStlBase*>(mesh.GetStl()), MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());
    const detail::PreparedClosestPointMesh prepared = detail::PrepareClosestPointMesh(mesh, maxDistance);

    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const auto chunk = positions.subspan(first, count);
        const auto answers = results.subspan(first, count);
        const std::vector<std::uint32_t> order = detail::MortonOrder(chunk);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrainPoints),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t k = r.begin(); k != r.end(); ++k) {
                                  const std::uint32_t i = order[k];
                                  answers[i] = detail::QueryClosestPoint(prepared, chunk[i]);
                              }
                          });
    }
}

}  // namespace MeshQueries
