#include <algorithm>
#include <span>
#include <stdexcept>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results) {
    FindClosestPoints(mesh, positions, maxDistance, results, BatchProgressCallback());
}

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results, const BatchProgressCallback& progress) {
    if (positions.empty() && results.empty()) {
        if (!mesh) throw std::invalid_argument("FindClosestPoints: no mesh");
        return;  // nothing to ask: no tree is built for it
    }
    const detail::MeshEntry entry("FindClosestPoints", positions.size(), results.size(), mesh);
    if (!entry) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        const detail::PreparedClosestPointMesh prepared = detail::PrepareClosestPointMesh(entry, maxDistance, &call);
        // Neighbouring points (in a coarse Morton order) are answered together, so that they share
        // the tree's upper levels in cache, and each starts from its predecessor's answer, which is
        // usually close by (WarmSquaredBound says why the answer stays the same).
        detail::ForEachRunCoherently(
            positions, &call,
            [&](std::size_t first, std::span<const std::uint32_t> run, detail::WarmStartHint& previous) {
                for (std::size_t n = 0; n < run.size(); ++n) {
                    // The points and their answers lie scattered in input order: the next point's
                    // position and answer slot are requested while this one is searched, which takes
                    // far longer.
                    if (n + 1 < run.size()) {
                        const std::size_t j = first + run[n + 1];
                        __builtin_prefetch(&positions[j]);
                        // An answer spans up to three cache lines.
                        __builtin_prefetch(&results[j], 1);
                        __builtin_prefetch(reinterpret_cast<const char*>(&results[j]) + 64, 1);
                        __builtin_prefetch(reinterpret_cast<const char*>(&results[j] + 1) - 1, 1);
                    }
                    const std::size_t i = first + run[n];
                    const double bound = detail::WarmSquaredBound(prepared, positions[i], previous);
                    results[i] = detail::QueryClosestPoint(prepared, positions[i], bound, &previous);
                }
            });
    });
}

}  // namespace MeshQueries
