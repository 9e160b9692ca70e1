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
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/geometry/TriangleClosestPoint.h"

namespace MeshQueries::detail {

// What every query on one mesh shares: its tree and numbering (valid for the mesh's current
// state, while the caller holds the mesh in hybrid state 0), the unit and the squared bound.
struct PreparedClosestPointMesh {
    const M3DTriangleTree* tree;
    const M3DTriangleNumbering* numbering;
    std::int32_t ie;
    double squaredBound;  // (double(IE) * maxDistance)^2, as GetDistanceToStl forms it
};

// The answer for one position, searching within `squaredBound` (at most the mesh's squared bound;
// see WarmSquaredBound). Allocates nothing, takes no lock. `found` is set to the triangle found.
inline std::optional<ClosestPoint> QueryClosestPoint(const PreparedClosestPointMesh& mesh,
                                                     const std::array<float, 3>& position, double squaredBound,
                                                     const MStlTriangle** found) {
    const Point3 p = ToIntegerUnitPoint(position, mesh.ie);
    const ClosestTriangleResult result = FindClosestTriangle(*mesh.tree, p, squaredBound);
    if (result.best == nullptr || !*result.best) return std::nullopt;
    *found = result.best->triangle;

    // The same triangle measured again by the same formula: its squared distance is the search's
    // to the last bit, and the region that gave it also gives the point and the feature.
    const MStlTriangle& triangle = **result.best;
    const TriangleClosestPoint hit = ClosestPointOnTriangle(p, triangle);
    const double ie = static_cast<double>(mesh.ie);
    return ClosestPoint{std::sqrt(result.squaredDistance) / ie,
                        mesh.numbering->IndexOf(*mesh.tree, result.best),
                        {hit.point[0] / ie, hit.point[1] / ie, hit.point[2] / ie},
                        hit.feature};
}

inline std::optional<ClosestPoint> QueryClosestPoint(const PreparedClosestPointMesh& mesh,
                                                     const std::array<float, 3>& position) {
    const MStlTriangle* found = nullptr;
    return QueryClosestPoint(mesh, position, mesh.squaredBound, &found);
}

// A tighter bound for a search that comes right after a nearby one: just above the squared
// distance to `hint`, a triangle of the mesh (the previous answer), when that is below the mesh's
// bound. The nearest triangle then lies strictly within it, so the search enters the same nodes on
// the way to it, meets the same first nearest triangle and gives the same answer, bit for bit; it
// only skips sooner what lies farther than the hint. (Exactly at the hint's distance the hint
// itself, or an earlier tie, would be cut off: hence the next double up.)
inline double WarmSquaredBound(const PreparedClosestPointMesh& mesh, const std::array<float, 3>& position,
                               const MStlTriangle* hint) {
    if (hint == nullptr) return mesh.squaredBound;
    const Point3 p = ToIntegerUnitPoint(position, mesh.ie);
    const double toHint = SquaredDistanceToTriangle(p, *hint);
    const double bound = std::nextafter(toHint, std::numeric_limits<double>::infinity());
    // A NaN fails the test and keeps the mesh's bound.
    return bound < mesh.squaredBound ? bound : mesh.squaredBound;
}

}  // namespace MeshQueries::detail
