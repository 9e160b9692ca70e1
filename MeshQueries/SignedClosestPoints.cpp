/*
 * Answers the signed distance and the closest-point record of a position from one tree search.
 * Each call first wraps the mesh in an entry, then prepares the sign data and triangle numbering,
 * and then queries position by position. The batch forms prepare once and share that state
 * read-only between points, while the single forms prepare for their one point. Float and double
 * positions run through the same templates.
 */
#include "MeshQueries/SignedClosestPoints.h"

#include <algorithm>

#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

namespace {

// A mesh prepared for both queries: its sign record and rule, and its numbering.
struct PreparedSignedClosestMesh {
    // Both parts are built from the same prepared mesh, so one search result can be handed to
    // either.
    detail::PreparedSignMesh sign;
    detail::PreparedClosestPointMesh closest;
};

// The sign part comes first, so SignMethod::Normal on a mesh that is not closed and oriented
// throws before the numbering is asked for. A null `call` is what the single queries pass.
PreparedSignedClosestMesh Prepare(const detail::MeshEntry& entry, double maxDistance, SignMethod method,
                                  detail::CallControl* call) {
    const detail::PreparedSignMesh sign = detail::PrepareSignMesh(entry, maxDistance, method, call);
    // The numbering is held by address, not copied, so the prepared value must not outlive it.
    return {sign, {sign, &entry.Numbering(call)}};
}

// The answer for one position: the search the signed distance makes (the whole bound, no warm
// start), then the side and the record of the triangle it found. The record is the closest-point
// query's, whose searches find the same triangle however they start. Allocates nothing, takes no lock.
template <class Coordinate>
std::optional<SignedClosestPoint> Query(const PreparedSignedClosestMesh& mesh, const std::array<Coordinate, 3>& position) {
    // Tested before the conversion, so that NaN or infinity never reaches the search.
    if (!detail::IsFinite(position)) return std::nullopt;
    const detail::Point3 point = ToIntegerUnitPoint(position, mesh.sign.ie);
    const detail::ClosestTriangleResult closest = detail::FindClosestTriangle(*mesh.sign.tree, point, mesh.sign.squaredBound);
    // `best` points at a slot of the tree's object array: it is null when the search found nothing
    // within the bound, and the slot itself is tested too before the triangle is read.
    if (closest.best == nullptr || !*closest.best) return std::nullopt;
    // Both halves read the same search result. Deciding the side may settle on another nearby
    // triangle, but that choice stays local, so the record still describes the one found here.
    // With a unit factor of 1000 and a squared distance of 4000000, the magnitude is 2000 / 1000 =
    // 2, negated when inside.
    SignedClosestPoint answer{detail::SignedDistanceGivenClosest(mesh.sign, point, closest),
                              detail::ClosestPointRecordOf(mesh.closest, point, closest)};
    detail::FillNormal(answer.closest, **closest.best);
    return answer;
}

}  // namespace

std::optional<SignedClosestPoint> GetSignedClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                        const std::array<float, 3>& position, double maxDistance,
                                                        SignMethod method) {
    const detail::MeshEntry entry("GetSignedClosestPoint", mesh);
    if (!entry) return std::nullopt;
    return Query(Prepare(entry, maxDistance, method, nullptr), position);
}

void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                            std::span<const std::array<float, 3>> positions, double maxDistance,
                            std::span<std::optional<SignedClosestPoint>> results, SignMethod method) {
    // The empty callback selects the overload with six arguments, so this does not call itself.
    GetSignedClosestPoints(mesh, positions, maxDistance, results, method, BatchProgressCallback());
}

namespace {

template <class Coordinate>
void SignedClosestPointsOf(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                           std::span<const std::array<Coordinate, 3>> positions, double maxDistance,
                           std::span<std::optional<SignedClosestPoint>> results, SignMethod method,
                           const BatchProgressCallback& progress) {
    const detail::MeshEntry entry("GetSignedClosestPoints", positions.size(), results.size(), mesh);
    if (!entry) {
        // Every slot is overwritten, so no answer from an earlier use of the caller's buffer
        // remains.
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        // Progress is set before the preparation, which receives the same `call` and may have to
        // build the mesh's records.
        call.SetProgress(progress, positions.size());
        const PreparedSignedClosestMesh prepared = Prepare(entry, maxDistance, method, &call);
        // Each step writes only the slot of its own index, so the answers do not depend on the
        // order in which points are visited.
        detail::ForEachPointCoherently(positions, &call,
                                       [&](std::size_t i) { results[i] = Query(prepared, positions[i]); });
    });
}

}  // namespace

void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                            std::span<const std::array<float, 3>> positions, double maxDistance,
                            std::span<std::optional<SignedClosestPoint>> results, SignMethod method,
                            const BatchProgressCallback& progress) {
    SignedClosestPointsOf(mesh, positions, maxDistance, results, method, progress);
}

std::optional<SignedClosestPoint> GetSignedClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                        std::span<const double, 3> position, double maxDistance,
                                                        SignMethod method) {
    const detail::MeshEntry entry("GetSignedClosestPoint", mesh);
    if (!entry) return std::nullopt;
    // The span is copied into an array because the template deduces its coordinate type from
    // std::array.
    return Query(Prepare(entry, maxDistance, method, nullptr), std::array<double, 3>{position[0], position[1], position[2]});
}

void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                            std::span<const std::array<double, 3>> positions, double maxDistance,
                            std::span<std::optional<SignedClosestPoint>> results, SignMethod method,
                            const BatchProgressCallback& progress) {
    SignedClosestPointsOf(mesh, positions, maxDistance, results, method, progress);
}

}  // namespace MeshQueries
