#pragma once
// The answers of the closest-triangle search found without its tree, by scanning every triangle:
// the same exact triangle distance and the same strict test against the bound. The smallest
// distance over all triangles does not depend on the order of the scan, so tree and scan must
// agree to the last bit.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/MUnit.h"

namespace ozbl_test {

using NoxMesh::StlBase::Handle::Triangle;

// The squared distance from `point` (integer unit) to the triangle, its corners taken in order.
inline double SquaredDistanceTo(const MeshQueries::detail::Point3& point, const Triangle& triangle) {
    return MeshQueries::detail::SquaredDistanceToTriangle(point, *triangle);
}

// The nearest of `triangles` strictly within `squaredBound`, the first in array order among equally
// near ones, and its squared distance; null and the squared bound when none is.
struct ScannedNearest {
    const Triangle* nearest;
    double squaredDistance;
};

inline ScannedNearest ScanForNearest(std::span<const Triangle> triangles, const MeshQueries::detail::Point3& point,
                                     double squaredBound) {
    ScannedNearest result{nullptr, squaredBound};
    for (const Triangle& t : triangles) {
        const double d = SquaredDistanceTo(point, t);
        if (result.squaredDistance > d) result = {&t, d};
    }
    return result;
}

// The answer GetDistanceToStl must give: the same conversions of point and bound to the integer
// unit, every triangle of the mesh scanned, the square root divided by IE.
inline std::optional<double> BruteForceDistanceToStl(const MStlBase& mesh, const std::array<float, 3>& position,
                                                     double maxDistance) {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = MeshQueries::ToIntegerUnitLength(maxDistance, ie);
    const MeshQueries::detail::Point3 point = MeshQueries::ToIntegerUnitPoint(position, ie);
    double best = bound * bound;
    bool found = false;
    MeshQueries::ForEachMeshTriangle(mesh, [&](std::uint64_t, const Triangle& t) {
        const double d = SquaredDistanceTo(point, t);
        if (best > d) {
            best = d;
            found = true;
        }
    });
    if (!found) return std::nullopt;
    return std::sqrt(best) / static_cast<double>(ie);
}

}  // namespace ozbl_test
