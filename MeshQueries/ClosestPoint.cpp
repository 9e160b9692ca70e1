/*
 * Answers the closest-point question for one position, in float or double: a MeshEntry holds the
 * mesh, its tree and numbering are prepared, and the search shared with the batch form runs once.
 */
#include "MeshQueries/ClosestPoint.h"

#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedMesh.h"

namespace MeshQueries {

const char* TriangleFeatureName(TriangleFeature feature) {
    switch (feature) {
        case TriangleFeature::Face: return "face";
        case TriangleFeature::Edge01: return "edge01";
        case TriangleFeature::Edge12: return "edge12";
        case TriangleFeature::Edge20: return "edge20";
        case TriangleFeature::Vertex0: return "vertex0";
        case TriangleFeature::Vertex1: return "vertex1";
        case TriangleFeature::Vertex2: return "vertex2";
    }
    // Reached only by a value outside the enumerators above; without a default case, compilers can
    // warn about one left out.
    return "?";
}

std::optional<ClosestPoint> FindClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                             const std::array<float, 3>& position, double maxDistance) {
    const detail::MeshEntry entry("FindClosestPoint", mesh);
    // PrepareClosestPointMesh requires an entry that is not empty.
    if (!entry) return std::nullopt;
    return detail::QueryClosestPoint(detail::PrepareClosestPointMesh(entry, maxDistance), position);
}

std::optional<ClosestPoint> FindClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                             std::span<const double, 3> position, double maxDistance) {
    const detail::MeshEntry entry("FindClosestPoint", mesh);
    if (!entry) return std::nullopt;
    // The query template deduces its coordinate type from a std::array, which a span would not
    // match; double avoids narrowing to float.
    return detail::QueryClosestPoint(detail::PrepareClosestPointMesh(entry, maxDistance),
                                     std::array<double, 3>{position[0], position[1], position[2]});
}

}  // namespace MeshQueries
