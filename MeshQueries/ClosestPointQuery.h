#pragma once
// One closest-point query on a prepared mesh: the step that the single and the batch form share,
// so that both answer the same, bit for bit.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/search/PointToMeshDistance.h"
#include "MeshQueries/detail/geometry/TriangleClosestPoint.h"
#include "MeshQueries/detail/geometry/TriangleUnitNormal.h"

namespace MeshQueries::detail {

// A prepared mesh with its triangle numbering, valid as long as its tree.
struct PreparedClosestPointMesh : PreparedMesh {
    const M3DTriangleNumbering* numbering;
};

// The entry's mesh prepared (MeshEntry::Prepare) and its numbering obtained, building it if needed
// (for `call` when given). Precondition: the entry is not empty.
inline PreparedClosestPointMesh PrepareClosestPointMesh(const MeshEntry& entry, double maxDistance,
                                                        CallControl* call = nullptr) {
    const PreparedMesh mesh = entry.Prepare(maxDistance, call);
    return {mesh, &entry.Numbering(call)};
}

// The record of the triangle that a search found for `p` (integer unit), without its normal.
inline ClosestPoint ClosestPointRecordOf(const PreparedClosestPointMesh& mesh, const Point3& p,
                                         const ClosestTriangleResult& result) {
    // The same triangle measured again by the same formula: its squared distance is the search's
    // to the last bit, and the region that gave it also gives the point, the feature and the
    // barycentric coordinates.
    const MStlTriangle& triangle = **result.best;
    const TriangleClosestPoint hit = ClosestPointOnTriangle(p, triangle);
    const double ie = static_cast<double>(mesh.ie);
    return ClosestPoint{std::sqrt(result.squaredDistance) / ie,
                        mesh.numbering->IndexOf(*mesh.tree, result.best),
                        {hit.point[0] / ie, hit.point[1] / ie, hit.point[2] / ie},
                        hit.feature,
                        hit.barycentric,
                        {0.0, 0.0, 0.0}};
}

// Completes a record with the normal of its triangle, `triangle`.
inline void FillNormal(ClosestPoint& record, const MStlTriangle& triangle) { record.normal = UnitNormal(triangle); }

// The answer for one position without its normal (FillNormal), searching within `squaredBound` (at
// most the mesh's squared bound; see WarmSquaredBound below). Allocates nothing, takes no lock.
// `found` is set to the triangle found. For a caller that measures several meshes and keeps one
// answer: the normal is worth computing for that one alone. The position is in float or in double
// (ToIntegerUnitPoint converts it).
template <class Coordinate>
inline std::optional<ClosestPoint> QueryClosestPointWithoutNormal(const PreparedClosestPointMesh& mesh,
                                                                  const std::array<Coordinate, 3>& position,
                                                                  double squaredBound, const MStlTriangle** found) {
    const Point3 p = ToIntegerUnitPoint(position, mesh.ie);
    const ClosestTriangleResult result = FindClosestTriangle(*mesh.tree, p, squaredBound);
    if (result.best == nullptr || !*result.best) return std::nullopt;
    *found = result.best->triangle;
    return ClosestPointRecordOf(mesh, p, result);
}

// The whole answer for one position, as above. The search keeps no more than the nearest triangle
// found so far; the barycentric coordinates and the normal are computed once, for the triangle it
// ends with.
template <class Coordinate>
inline std::optional<ClosestPoint> QueryClosestPoint(const PreparedClosestPointMesh& mesh,
                                                     const std::array<Coordinate, 3>& position, double squaredBound,
                                                     const MStlTriangle** found) {
    std::optional<ClosestPoint> answer = QueryClosestPointWithoutNormal(mesh, position, squaredBound, found);
    if (answer) FillNormal(*answer, **found);
    return answer;
}

template <class Coordinate>
inline std::optional<ClosestPoint> QueryClosestPoint(const PreparedClosestPointMesh& mesh,
                                                     const std::array<Coordinate, 3>& position) {
    const MStlTriangle* found = nullptr;
    return QueryClosestPoint(mesh, position, mesh.squaredBound, &found);
}

// The warm start of a search of `position` that comes right after a nearby one, whose answer was
// `hint` (WarmSquaredBound, within the mesh's bound).
template <class Coordinate>
inline double WarmSquaredBound(const PreparedClosestPointMesh& mesh, const std::array<Coordinate, 3>& position,
                               const MStlTriangle* hint) {
    return WarmSquaredBound(ToIntegerUnitPoint(position, mesh.ie), hint, mesh.squaredBound);
}

}  // namespace MeshQueries::detail
