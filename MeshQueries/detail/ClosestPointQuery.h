#pragma once
// One closest-point query on a prepared mesh: the step that the single and the batch form share,
// so that both answer the same, bit for bit.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/ClosestTriangleSearch.h"
#include "MeshQueries/detail/TriangleClosestPoint.h"

namespace MeshQueries::detail {

// What every query on one mesh shares: its tree and numbering (valid for the mesh's current
// state, while the caller holds the mesh in hybrid state 0), the unit and the squared bound.
struct PreparedClosestPointMesh {
    const M3DTriangleTree* tree;
    const M3DTriangleNumbering* numbering;
    std::int32_t ie;
    double squaredBound;  // (double(IE) * maxDistance)^2, as GetDistanceToStl forms it
};

inline Point3 CornerOf(const MStlTriangle& triangle, int i) {
    const MStlVertex& v = triangle.GetVertex(i);
    return Point3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// Allocates nothing, takes no lock.
inline std::optional<ClosestPoint> QueryClosestPoint(const PreparedClosestPointMesh& mesh,
                                                     const std::array<float, 3>& position) {
    const Point3 p = ToIntegerUnitPoint(position, mesh.ie);
    const ClosestTriangleResult found = FindClosestTriangle(*mesh.tree, p, mesh.squaredBound);
    if (found.best == nullptr || !*found.best) return std::nullopt;

    // The same triangle measured again by the same formula: its squared distance is the search's
    // to the last bit, and the region that gave it also gives the point and the feature.
    const MStlTriangle& triangle = **found.best;
    const TriangleClosestPoint hit =
        ClosestPointOnTriangle(p, CornerOf(triangle, 0), CornerOf(triangle, 1), CornerOf(triangle, 2));
    const double ie = static_cast<double>(mesh.ie);
    return ClosestPoint{std::sqrt(found.squaredDistance) / ie,
                        mesh.numbering->IndexOf(*mesh.tree, found.best),
                        {hit.point[0] / ie, hit.point[1] / ie, hit.point[2] / ie},
                        hit.feature};
}

}  // namespace MeshQueries::detail
