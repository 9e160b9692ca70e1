/*
 * Measures how far each vertex of one mesh lies from another mesh, in the host's length unit. The
 * shorter overloads forward to the last one, which prepares the target's tree, places the vertices
 * in the target's frame, measures them in one batch and converts the squared integer-unit results.
 * Index i means the same vertex in every array along the way.
 */
#include "MeshQueries/VertexDistances.h"

#include <cmath>

#include <tbb/parallel_for.h>

#include "MeshQueries/ComparedMesh.h"
#include "MeshQueries/detail/compare/FramePlacement.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/MeasurePointsToMesh.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries {

std::vector<double> GetVertexDistances(const MeshVertexTable& table, const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    return GetVertexDistances(table, mesh, BatchProgressCallback());
}

std::vector<double> GetVertexDistances(const MeshVertexTable& table, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                       const BatchProgressCallback& progress) {
    return GetVertexDistances(table, mesh, RigidTransform(), progress);
}

std::vector<double> GetVertexDistances(const MeshVertexTable& table, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                       const RigidTransform& bToA, const BatchProgressCallback& progress) {
    return detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, table.vertices.size());
        const detail::ComparedMesh target(mesh, true, &call);
        // The vertices are moved into the target's frame, so its tree serves any motion as it
        // stands.
        const detail::FramePlacement toMesh(bToA, MUnit::GetIE(), detail::FramePlacement::Way::AToB);
        std::vector<detail::Point3> points(table.vertices.size());
        tbb::parallel_for(std::size_t{0}, points.size(),
                          [&](std::size_t i) { points[i] = toMesh.Place(detail::VertexPoint(*table.vertices[i])); });
        // A cancelled parallel_for returns normally with some points still unset, so this must
        // come before they are measured.
        detail::ThrowIfCancelled();
        const std::vector<detail::PointToMeshDistance> measured = detail::MeasurePointsToMesh(target.Tree(), points, &call);
        const double ie = static_cast<double>(MUnit::GetIE());
        std::vector<double> distances(measured.size());
        // Root first, then unit: a squared distance of 250000 with IE 1000 gives 0.5.
        tbb::parallel_for(std::size_t{0}, distances.size(),
                          [&](std::size_t i) { distances[i] = std::sqrt(measured[i].squaredDistance) / ie; });
        // Without this check a cancelled conversion would return leftover zeros as distances.
        detail::ThrowIfCancelled();
        return distances;
    });
}

}  // namespace MeshQueries
