#include "MeshQueries/PointClassification.h"

#include <algorithm>

#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignedQuery.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

namespace {

// The sign mesh prepared with the tolerance as its bound; the inside test does not use the bound.
Side Classify(const detail::PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    switch (detail::QueryPointSide(mesh, position)) {
        case detail::PointSide::Outside: return Side::Outside;
        case detail::PointSide::Inside: return Side::Inside;
        case detail::PointSide::OnSurface: return Side::OnSurface;
    }
    return Side::Undefined;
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
    const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(entry, tolerance, method);
    if (!detail::IsFinite(position)) return Side::Undefined;
    return Classify(prepared, position);
}

void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
                    double tolerance, std::span<Side> results, SignMethod method) {
    ClassifyPoints(mesh, positions, tolerance, results, method, BatchProgressCallback());
}

void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<float, 3>> positions,
                    double tolerance, std::span<Side> results, SignMethod method, const BatchProgressCallback& progress) {
    const detail::MeshEntry entry("ClassifyPoints", positions.size(), results.size(), mesh);
    if (!entry) {
        std::fill(results.begin(), results.end(), Side::Undefined);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        const detail::PreparedSignMesh prepared = detail::PrepareSignMesh(entry, tolerance, method, &call);
        detail::ForEachPointCoherently(positions, &call, [&](std::size_t i) {
            results[i] = detail::IsFinite(positions[i]) ? Classify(prepared, positions[i]) : Side::Undefined;
        });
    });
}

}  // namespace MeshQueries
