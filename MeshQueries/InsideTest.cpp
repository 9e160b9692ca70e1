/*
 * Answers whether points lie inside a mesh, one at a time or in batches, from float or double
 * coordinates. Each query first makes a mesh entry, which settles whether there is anything to
 * ask, then prepares the sign data and reads the answer from it. The batch forms all end in one
 * template, which prepares once for all points.
 */
#include "MeshQueries/InsideTest.h"

#include <algorithm>
#include <limits>

#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

bool IsInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position,
              SignMethod method) {
    const detail::MeshEntry entry("IsInside", mesh);
    if (!entry) return false;
    // The infinite bound sets no distance limit, so a point far from the surface still gets its
    // sign.
    return detail::QueryInside(detail::PrepareSignMesh(entry, std::numeric_limits<double>::infinity(), method), position);
}

void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
               std::span<bool> results, SignMethod method) {
    AreInside(mesh, positions, results, method, BatchProgressCallback());
}

namespace {

template <class Coordinate>
void AreInsideOf(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<Coordinate, 3>> positions,
                 std::span<bool> results, SignMethod method, const BatchProgressCallback& progress) {
    const detail::MeshEntry entry("AreInside", positions.size(), results.size(), mesh);
    // A mesh without triangles still has every result written, so the caller's old values don't
    // pass for answers.
    if (!entry) {
        std::fill(results.begin(), results.end(), false);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        // Prepared before the loop and shared by all its runs; `call` goes along so that
        // cancelling also reaches a first build.
        const detail::PreparedSignMesh prepared =
            detail::PrepareSignMesh(entry, std::numeric_limits<double>::infinity(), method, &call);
        // Points in a run follow `order`, not necessarily input order, so the full spans are
        // passed on and each answer lands at its position's own index.
        detail::ForEachRunCoherently(
            positions, &call, [&](std::size_t first, std::span<const std::uint32_t> order, detail::WarmStartHint&) {
                detail::QueryInsideTogether(prepared, positions, first, order, results);
            });
    });
}

}  // namespace

void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
               std::span<bool> results, SignMethod method, const BatchProgressCallback& progress) {
    AreInsideOf(mesh, positions, results, method, progress);
}

bool IsInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const double, 3> position,
              SignMethod method) {
    const detail::MeshEntry entry("IsInside", mesh);
    if (!entry) return false;
    // Copied as doubles, without narrowing to float.
    return detail::QueryInside(detail::PrepareSignMesh(entry, std::numeric_limits<double>::infinity(), method),
                               std::array<double, 3>{position[0], position[1], position[2]});
}

void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<double, 3>> positions,
               std::span<bool> results, SignMethod method, const BatchProgressCallback& progress) {
    AreInsideOf(mesh, positions, results, method, progress);
}

}  // namespace MeshQueries
