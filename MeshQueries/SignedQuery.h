#pragma once
// One signed-distance or inside query on a prepared mesh: the step that the single and the batch
// forms share, so that both answer the same, bit for bit.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/SignMethod.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"

namespace MeshQueries::detail {

// A prepared mesh with its sign record (valid as long as its tree) and the rule in force: Normal or
// Winding, never Auto.
struct PreparedSignMesh : PreparedMesh {
    const M3DSignRecord* sign;
    SignMethod method;
};

// Prepares the entry's mesh (MeshEntry::Prepare), obtains the sign record (building it if needed)
// and settles the rule: Auto becomes Normal on a closed, consistently oriented mesh and Winding
// elsewhere. Throws MeshNotClosedError for Normal on any other mesh. The records are built for `call`
// when given. Precondition: the entry is not empty.
PreparedSignMesh PrepareSignMesh(const MeshEntry& entry, double maxDistance, SignMethod method,
                                 CallControl* call = nullptr);

enum class PointSide : std::uint8_t { Outside, Inside, OnSurface };

// The side of `point` (integer unit), given the closest triangle that a whole-tree search found for
// it. On the surface: so close to the closest point that rounding could not tell (within 64 units in
// the last place of the largest coordinate). Elsewhere, with the Normal rule,
// the sign of the product of the offset from the closest point and the pseudonormal of the feature
// that point lies on; where that pseudonormal is missing (a degenerate triangle touches the feature)
// or the product is too small to trust, the winding number decides instead. With the Winding rule,
// inside where the winding number exceeds 1/2. Pseudonormals, winding numbers and ray crossings are
// all those of the surfaces as the sign record orients them (detail::SolidOrientation).
PointSide SideGivenClosest(const PreparedSignMesh& mesh, const Point3& point, const ClosestTriangleResult& closest);

// The signed distance in the host unit: the distance GetDistanceToStl gives, negative inside (-0
// for a point inside by less than that distance's rounding), positive outside and on the surface;
// empty when no triangle lies strictly within the bound or the position is not finite.
// Allocates nothing, takes no lock.
std::optional<double> QuerySignedDistance(const PreparedSignMesh& mesh, const std::array<float, 3>& position);
// The same for a position in double (ToIntegerUnitPoint says how it is converted).
std::optional<double> QuerySignedDistance(const PreparedSignMesh& mesh, const std::array<double, 3>& position);

// QuerySignedDistance's answer for `point` (the position in the integer unit), given the closest
// triangle that its whole-bound search found (not null): the step after the search, for a query
// that also wants that triangle. Allocates nothing, takes no lock.
double SignedDistanceGivenClosest(const PreparedSignMesh& mesh, const Point3& point,
                                  const ClosestTriangleResult& closest);

// Whether the position lies inside the mesh; points on the surface are inside, by either rule. With
// the Normal rule the signed crossings of a ray decide where they can (the same answer on a closed,
// oriented mesh that does not cross itself), SideGivenClosest elsewhere. The bound is not used. A
// position that is not finite is not inside. Allocates nothing, takes no lock.
bool QueryInside(const PreparedSignMesh& mesh, const std::array<float, 3>& position);
bool QueryInside(const PreparedSignMesh& mesh, const std::array<double, 3>& position);

// Whether a triangle lies strictly within the mesh's bound: exactly where GetDistanceToStl with that
// bound answers. The classification's OnSurface. Allocates nothing, takes no lock.
bool QueryWithinBound(const PreparedSignMesh& mesh, const std::array<float, 3>& position);

// Whether every coordinate is finite (of a position in float or in double).
template <class Coordinate>
inline bool IsFinite(const std::array<Coordinate, 3>& position) {
    return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
}

// results[first + k] = QueryInside(mesh, positions[first + k]) for every k in `order`, bit for
// bit, with the rays of the points walked together (CountRayCrossingsTogether): give the points of
// one run in an order that keeps neighbours together. Allocates nothing, takes no lock.
void QueryInsideTogether(const PreparedSignMesh& mesh, std::span<const std::array<float, 3>> positions,
                         std::size_t first, std::span<const std::uint32_t> order, std::span<bool> results);
void QueryInsideTogether(const PreparedSignMesh& mesh, std::span<const std::array<double, 3>> positions,
                         std::size_t first, std::span<const std::uint32_t> order, std::span<bool> results);

}  // namespace MeshQueries::detail
