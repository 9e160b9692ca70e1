/*
 * Answers signed distances for one position or many by preparing the mesh for the chosen sign rule
 * and passing each position to the shared signed query. The batch forms resolve the rule and the
 * search bound once, then use that prepared state for every point. Float and double batches share
 * one template, and a mesh entry that tests false gives empty answers without any preparation.
 */
#include "MeshQueries/SignedDistance.h"

#include <algorithm>

#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

std::optional<double> GetSignedDistance(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        const std::array<float, 3>& position, double maxDistance, SignMethod method) {
    const detail::MeshEntry entry("GetSignedDistance", mesh);
    if (!entry) return std::nullopt;
    // Preparation runs before the position is looked at, so SignMethod::Normal on an open mesh
    // throws even when the position is not finite and would otherwise get an empty answer.
    return detail::QuerySignedDistance(detail::PrepareSignMesh(entry, maxDistance, method), position);
}

void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                        std::span<const std::array<float, 3>> positions, double maxDistance,
                        std::span<std::optional<double>> results, SignMethod method) {
    // Forwards to the overload that takes a callback, with an empty one, so both forms run the
    // same loop.
    GetSignedDistances(mesh, positions, maxDistance, results, method, BatchProgressCallback());
}

namespace {

template <class Coordinate>
void SignedDistancesOf(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<Coordinate, 3>> positions, double maxDistance,
                       std::span<std::optional<double>> results, SignMethod method,
                       const BatchProgressCallback& progress) {
    // Both lengths go into the entry, ahead of the first write to `results`.
    const detail::MeshEntry entry("GetSignedDistances", positions.size(), results.size(), mesh);
    if (!entry) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        // Auto is settled here for the whole batch: a closed, consistently oriented mesh takes the
        // normal rule, any other the winding rule.
        const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(entry, maxDistance, method, &call);
        detail::ForEachPointCoherently(positions, &call, [&](std::size_t i) {
            // Index i ties the answer to its position whatever the visiting order, and `prepared`
            // is only read.
            results[i] = detail::QuerySignedDistance(prepared, positions[i]);
        });
    });
}

}  // namespace

void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                        std::span<const std::array<float, 3>> positions, double maxDistance,
                        std::span<std::optional<double>> results, SignMethod method,
                        const BatchProgressCallback& progress) {
    SignedDistancesOf(mesh, positions, maxDistance, results, method, progress);
}

std::optional<double> GetSignedDistance(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        std::span<const double, 3> position, double maxDistance, SignMethod method) {
    const detail::MeshEntry entry("GetSignedDistance", mesh);
    if (!entry) return std::nullopt;
    // Copying the three doubles into an array picks the double overload of the query, so the
    // coordinates are not narrowed to float first.
    return detail::QuerySignedDistance(detail::PrepareSignMesh(entry, maxDistance, method),
                                       std::array<double, 3>{position[0], position[1], position[2]});
}

void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                        std::span<const std::array<double, 3>> positions, double maxDistance,
                        std::span<std::optional<double>> results, SignMethod method,
                        const BatchProgressCallback& progress) {
    SignedDistancesOf(mesh, positions, maxDistance, results, method, progress);
}

}  // namespace MeshQueries
