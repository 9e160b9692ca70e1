/*
 * Sorts points into outside, inside, on the surface or undefined by combining a distance test with
 * an inside test. Both entry points first make a MeshEntry, which rejects a null mesh and holds
 * the mesh readable, and then prepare the sign data with the tolerance as its distance bound. A
 * point within the bound is on the surface whatever the inside test says. The batch form fills an
 * array of inside answers run by run, then turns each into a side.
 */
#include "MeshQueries/PointClassification.h"

#include <algorithm>
#include <memory>

#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

namespace {

// The side of a position, given whether it is inside as the inside test says.
Side SideOf(const detail::PreparedSignMesh& mesh, const std::array<float, 3>& position, bool inside) {
    // The order matters: a position that is not finite must not reach the distance test, and a
    // surface hit overrides the inside answer.
    if (!detail::IsFinite(position)) return Side::Undefined;
    if (detail::QueryWithinBound(mesh, position)) return Side::OnSurface;
    return inside ? Side::Inside : Side::Outside;
}

}  // namespace

const char* SideName(Side side) {
    switch (side) {
        case Side::Outside: return "outside";
        case Side::Inside: return "inside";
        case Side::OnSurface: return "surface";
        case Side::Undefined: return "undefined";
    }
    return "?";
}

Side ClassifyPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position,
                   double tolerance, SignMethod method) {
    const detail::MeshEntry entry("ClassifyPoint", mesh);
    if (!entry) return Side::Undefined;
    // The tolerance is the prepared bound; the inside test does not use the bound.
    const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(entry, tolerance, method);
    // This comes after the preparation, so even a position that is not finite has the records
    // built and gets the errors a preparation throws.
    if (!detail::IsFinite(position)) return Side::Undefined;
    // Near points return here and never pay for the inside test.
    if (detail::QueryWithinBound(prepared, position)) return Side::OnSurface;
    return detail::QueryInside(prepared, position) ? Side::Inside : Side::Outside;
}

void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
                    double tolerance, std::span<Side> results, SignMethod method) {
    ClassifyPoints(mesh, positions, tolerance, results, method, BatchProgressCallback());
}

void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
                    double tolerance, std::span<Side> results, SignMethod method, const BatchProgressCallback& progress) {
    const detail::MeshEntry entry("ClassifyPoints", positions.size(), results.size(), mesh);
    if (!entry) {
        // A mesh without triangles still gets an answer in every slot, so no old value stays in
        // the caller's span.
        std::fill(results.begin(), results.end(), Side::Undefined);
        return;
    }
    // The inside test's answers, as AreInside gives them (the rays of a run walked together); the
    // points on the surface or not finite then take their own side.
    const std::unique_ptr<bool[]> inside = std::make_unique<bool[]>(positions.size());
    // A plain bool array gives each point its own object, so threads can write neighbouring
    // answers at once; the packed bits of std::vector<bool> would not allow that.
    const std::span<bool> insideAnswers(inside.get(), positions.size());
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        // Prepared once before the loop goes parallel, because the entry fills its shared records
        // without synchronisation.
        const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(entry, tolerance, method, &call);
        detail::ForEachRunCoherently(
            positions, &call, [&](std::size_t first, std::span<const std::uint32_t> order, detail::WarmStartHint&) {
                detail::QueryInsideTogether(prepared, positions, first, order, insideAnswers);
                for (const std::uint32_t k : order) {
                    // The order holds offsets within the run, so a run starting at 64 with k = 3
                    // answers position 67.
                    const std::size_t i = first + k;
                    results[i] = SideOf(prepared, positions[i], inside[i]);
                }
            });
    });
}

}  // namespace MeshQueries
