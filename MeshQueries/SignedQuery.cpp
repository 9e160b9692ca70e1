#include "MeshQueries/SignedQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/TriangleFeature.h"
#include "MeshQueries/detail/sign/RayCrossings.h"
#include "MeshQueries/detail/tree/ForEachLeafWhere.h"

namespace MeshQueries::detail {

namespace {

// The pseudonormal of the feature of triangle `index` (position in the tree's object array).
const Point3& Pseudonormal(const MeshTopology& topology, std::size_t index, TriangleFeature feature) {
    switch (feature) {
        case TriangleFeature::Face: return topology.faceNormals[index];
        case TriangleFeature::Edge01: return topology.edgeNormals[topology.triangleEdges[index][0]];
        case TriangleFeature::Edge12: return topology.edgeNormals[topology.triangleEdges[index][1]];
        case TriangleFeature::Edge20: return topology.edgeNormals[topology.triangleEdges[index][2]];
        case TriangleFeature::Vertex0: return topology.vertexNormals[topology.triangleVertices[index][0]];
        case TriangleFeature::Vertex1: return topology.vertexNormals[topology.triangleVertices[index][1]];
        case TriangleFeature::Vertex2: return topology.vertexNormals[topology.triangleVertices[index][2]];
    }
    return topology.faceNormals[index];
}

bool WindingInside(const PreparedSignMesh& mesh, const Point3& point) {
    return WindingNumberExceedsHalf(mesh.sign->winding, mesh.tree->objectTree, point, mesh.sign->orientation.turned);
}

}  // namespace

PreparedSignMesh PrepareSignMesh(const MeshEntry& entry, double maxDistance, SignMethod method, CallControl* call) {
    const PreparedMesh mesh = entry.Prepare(maxDistance, call);
    const M3DSignRecord& sign = entry.SignRecord(call);
    const MeshTopology& topology = sign.topology;
    const bool closed = topology.IsClosedAndOriented();
    if (method == SignMethod::Normal && !closed)
        throw MeshNotClosedError(topology.boundaryEdges, topology.nonManifoldEdges, topology.misorientedEdges);
    if (method == SignMethod::Auto) method = closed ? SignMethod::Normal : SignMethod::Winding;
    return PreparedSignMesh{mesh, &sign, method};
}

namespace {

// How far from a triangle's feature a point may be and still count as on it: 64 units in the last
// place of the largest coordinate, well above the rounding of the offsets measured below.
double Slack(const Point3& point, const Point3& corner) {
    const double scale = std::max({std::abs(point[0]), std::abs(point[1]), std::abs(point[2]), std::abs(corner[0]),
                                   std::abs(corner[1]), std::abs(corner[2]), 1.0});
    return 64.0 * std::numeric_limits<double>::epsilon() * scale;
}

// Whether the point lies within `reach` of the box on every axis.
bool BoxHolds(const TriangleBox& box, const Point3& p, double reach = 0.0) {
    return box.min[0] - reach <= p[0] && p[0] <= box.max[0] + reach && box.min[1] - reach <= p[1] &&
           p[1] <= box.max[1] + reach && box.min[2] - reach <= p[2] && p[2] <= box.max[2] + reach;
}

// The feature of one triangle nearest to a point, and the point's offset from it.
struct NearestFeature {
    std::size_t index;  // position in the tree's object array
    TriangleFeature feature;
    Point3 offset;
    double length;  // of `offset`
    double slack;
};

// Whether the point, seen along the normal `n` of triangle (v0, v1, v2), lies inside the triangle
// or within rounding of its edges. Each edge is judged by the sign of n . ((b - a) x (p - a)), with
// a bound on its rounding.
bool ProjectsIntoTriangle(const Point3& point, const Point3& v0, const Point3& v1, const Point3& v2, const Point3& n) {
    const Point3* corners[3] = {&v0, &v1, &v2};
    const double nLength = std::abs(n[0]) + std::abs(n[1]) + std::abs(n[2]);
    for (int k = 0; k < 3; ++k) {
        const Point3& a = *corners[k];
        const Point3 edge = Sub(*corners[(k + 1) % 3], a), toPoint = Sub(point, a);
        const double edgeLength = std::abs(edge[0]) + std::abs(edge[1]) + std::abs(edge[2]);
        const double pointLength = std::abs(toPoint[0]) + std::abs(toPoint[1]) + std::abs(toPoint[2]);
        const double rounding = 32.0 * std::numeric_limits<double>::epsilon() * nLength * edgeLength * pointLength;
        if (Dot(n, Cross(edge, toPoint)) < -rounding) return false;
    }
    return true;
}

// The feature of one triangle nearest to a point, and the point's offset from it, in the directions
// that matter for that feature: for a face, the offset from its plane, computed from a corner; for
// an edge, the offset across it; for a corner, the offset from the corner itself.
//
// The closest-point formula that the distances use decides its regions from products of squared
// lengths, which on a long thin triangle can put a point into the wrong region by microunits or
// more, and a point measured from the wrong feature can get the wrong side of a sharp edge. Here
// the face is taken when the point projects into the triangle (signs of edge functions, well
// conditioned), and otherwise the nearest of the three edges, each measured as a segment.
NearestFeature MeasureFeature(const TriangleObjectTree& tree, std::size_t index, const Point3& point) {
    const MStlTriangle& triangle = *tree.objects[index];
    const Point3 v[3] = {CornerPoint(triangle, 0), CornerPoint(triangle, 1), CornerPoint(triangle, 2)};
    const double slack = Slack(point, v[0]);
    const Point3 n = Cross(Sub(v[1], v[0]), Sub(v[2], v[0]));
    const double normSquared = Dot(n, n);
    if (normSquared > 0.0 && ProjectsIntoTriangle(point, v[0], v[1], v[2], n)) {
        const double height = Dot(Sub(point, v[0]), n) / normSquared;
        const Point3 offset{height * n[0], height * n[1], height * n[2]};
        return {index, TriangleFeature::Face, offset, std::sqrt(Dot(offset, offset)), slack};
    }
    static constexpr TriangleFeature kEdges[3] = {TriangleFeature::Edge01, TriangleFeature::Edge12,
                                                  TriangleFeature::Edge20};
    static constexpr TriangleFeature kCorners[3] = {TriangleFeature::Vertex0, TriangleFeature::Vertex1,
                                                    TriangleFeature::Vertex2};
    std::optional<NearestFeature> best;
    for (int k = 0; k < 3; ++k) {
        const Point3& a = v[k];
        const Point3 edge = Sub(v[(k + 1) % 3], a), toPoint = Sub(point, a);
        const double edgeSquared = Dot(edge, edge);
        const double along = edgeSquared > 0.0 ? Dot(toPoint, edge) / edgeSquared : 0.0;
        NearestFeature candidate{index, kEdges[k], {}, 0.0, slack};
        if (along <= 0.0) {
            candidate.feature = kCorners[k];
            candidate.offset = toPoint;
        } else if (along >= 1.0) {
            candidate.feature = kCorners[(k + 1) % 3];
            candidate.offset = Sub(point, v[(k + 1) % 3]);
        } else {
            candidate.offset = {toPoint[0] - along * edge[0], toPoint[1] - along * edge[1],
                                toPoint[2] - along * edge[2]};
        }
        candidate.length = std::sqrt(Dot(candidate.offset, candidate.offset));
        if (!best || candidate.length < best->length) best = candidate;
    }
    return *best;
}

// Among the triangles whose boxes come within `reach` of the point (so every triangle closer than
// reach plus the one unit the boxes are widened by), the one whose feature offset is smaller than
// `best`'s; first found among equals.
void NearestByOffset(const TriangleObjectTree& tree, const Point3& point, double squaredReach, NearestFeature& best) {
    ForEachLeafWhere(
        tree, [&](const auto& walked) { return SquaredDistanceToBox(point, walked.node.box) <= squaredReach; },
        [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i) {
                const NearestFeature candidate = MeasureFeature(tree, static_cast<std::size_t>(i), point);
                if (candidate.length < best.length) best = candidate;
            }
        });
}

}  // namespace

PointSide SideGivenClosest(const PreparedSignMesh& mesh, const Point3& point, const ClosestTriangleResult& closest) {
    const TriangleObjectTree& tree = mesh.tree->objectTree;
    const double volume = mesh.sign->topology.enclosedVolume6;
    const bool byNormal = mesh.method == SignMethod::Normal;
    // The side is read from the offset of the point from the feature it is nearest to, never from
    // the distance. The squared distance, formed from differences of squares, is off by far more
    // near the surface: it can say 1e-4 for a point exactly on a face 5000 units from the origin, or
    // 0 for one 2e-5 inside, and it can make the search pick a triangle next to the nearest one. The
    // offsets are exact to a few units in the last place.
    NearestFeature nearest = MeasureFeature(tree, static_cast<std::size_t>(closest.best - tree.objects.data()), point);
    // The squared distance is off by some units in the last place of the squared coordinates, so
    // the distance by about sqrt(epsilon) times the largest coordinate: 2e-4 units at 10^4, 30 at
    // 2^31. A point that near the surface has its nearest feature chosen again, among every triangle
    // that could be nearest, by the offsets.
    const double rough = std::sqrt(closest.squaredDistance);
    const double scale = std::max({std::abs(point[0]), std::abs(point[1]), std::abs(point[2]), 1.0});
    const double distanceError = 8.0 * std::sqrt(std::numeric_limits<double>::epsilon()) * scale;
    const bool nearSurface = rough <= 4.0 * distanceError + 1.0;
    // Beyond the mesh's box a closed mesh has winding number 0, which the pseudonormal rule calls
    // outside when the normals point outwards and inside when they point inwards. So far out that
    // rounding makes every triangle as near as any other, this is also the only safe answer.
    // (The root box holds every point of the surface with a unit to spare.)
    if (byNormal && volume != 0.0 && !BoxHolds(tree.root.box, point))
        return volume > 0.0 ? PointSide::Outside : PointSide::Inside;
    // Farther out, on a mesh with thin triangles or folds, the search may have picked a triangle
    // that is not the nearest (see MeshTopology::HasFragileNearest), and the pseudonormal rule needs
    // the truly nearest feature. Any triangle truly nearer than the picked one's offset is among
    // those whose boxes come that near. The winding rule asks only whether the point is on the
    // surface.
    if (nearSurface || (byNormal && mesh.sign->topology.HasFragileNearest())) {
        const double reach = nearSurface ? std::max(rough + distanceError, nearest.length) : nearest.length;
        NearestByOffset(tree, point, reach * reach, nearest);
    }
    if (nearest.length <= nearest.slack) return PointSide::OnSurface;
    if (byNormal) {
        const Point3& normal = Pseudonormal(mesh.sign->topology, nearest.index, nearest.feature);
        const double product = Dot(nearest.offset, normal);
        if (std::abs(product) > nearest.slack * std::sqrt(Dot(normal, normal)))
            return product < 0.0 ? PointSide::Inside : PointSide::Outside;
    }
    return WindingInside(mesh, point) ? PointSide::Inside : PointSide::Outside;
}

double SignedDistanceGivenClosest(const PreparedSignMesh& mesh, const Point3& point,
                                  const ClosestTriangleResult& closest) {
    const double distance = std::sqrt(closest.squaredDistance) / static_cast<double>(mesh.ie);
    // On a closed mesh, outward as oriented, with thin triangles or folds the nearest feature is hard
    // to be sure of, and the crossings along a ray, exact whenever they can be decided, tell the
    // side instead (the inside test asks them first on every such mesh). A ray that can be decided
    // does not start on the surface.
    if (mesh.method == SignMethod::Normal && mesh.sign->topology.HasFragileNearest() &&
        mesh.sign->topology.enclosedVolume6 > 0.0) {
        if (const std::optional<int> crossings =
                CountRayCrossings(mesh.tree->objectTree, point, mesh.sign->orientation.turned))
            return *crossings > 0 ? -distance : distance;
    }
    return SideGivenClosest(mesh, point, closest) == PointSide::Inside ? -distance : distance;
}

namespace {

// QuerySignedDistance of the point in the integer unit.
std::optional<double> SignedDistanceAt(const PreparedSignMesh& mesh, const Point3& point) {
    const ClosestTriangleResult closest = FindClosestTriangle(*mesh.tree, point, mesh.squaredBound);
    if (closest.best == nullptr) return std::nullopt;
    return SignedDistanceGivenClosest(mesh, point, closest);
}

template <class Coordinate>
Point3 IntegerPoint(const PreparedSignMesh& mesh, const std::array<Coordinate, 3>& position) {
    return ToIntegerUnitPoint(position, mesh.ie);
}

// On a closed, oriented mesh the crossings along a ray answer at once, where the nearest-triangle
// search is slow (far from the surface every triangle is almost as near as the nearest); the
// search decides only where a crossing could not be.
// A count of 1 means inside exactly where the pseudonormal says so only while the normals, as the
// sign record orients the surfaces, point outwards; a closed mesh that then still encloses no
// positive volume (flat, or made of shells that overlap) is left to the nearest-feature rule, which
// answers it the same way as the signed distance.
bool AsksRayCrossings(const PreparedSignMesh& mesh) {
    return mesh.method == SignMethod::Normal && mesh.sign->topology.enclosedVolume6 > 0.0;
}

// The inside test where no ray crossings answer it.
bool InsideByNearestFeature(const PreparedSignMesh& mesh, const Point3& point) {
    // A point that is not finite (or that the unit took beyond the doubles) has no side.
    if (!(std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))) return false;
    // The winding number needs no nearest triangle, only to know whether the point lies on the
    // surface, where it is about 1/2: a search within one unit tells that quickly.
    const double searchBound = mesh.method == SignMethod::Winding ? 1.0 : std::numeric_limits<double>::infinity();
    const ClosestTriangleResult closest = FindClosestTriangle(*mesh.tree, point, searchBound);
    if (closest.best == nullptr) return WindingInside(mesh, point);
    return SideGivenClosest(mesh, point, closest) != PointSide::Outside;
}

// QueryInside of the point in the integer unit.
bool InsideAt(const PreparedSignMesh& mesh, const Point3& point) {
    if (AsksRayCrossings(mesh)) {
        if (const std::optional<int> crossings =
                CountRayCrossings(mesh.tree->objectTree, point, mesh.sign->orientation.turned))
            return *crossings > 0;
    }
    return InsideByNearestFeature(mesh, point);
}

template <class Coordinate>
void InsideTogether(const PreparedSignMesh& mesh, std::span<const std::array<Coordinate, 3>> positions,
                    std::size_t first, std::span<const std::uint32_t> order, std::span<bool> results) {
    if (!AsksRayCrossings(mesh)) {
        for (const std::uint32_t k : order) results[first + k] = InsideAt(mesh, IntegerPoint(mesh, positions[first + k]));
        return;
    }
    // The points' rays are walked a batch at a time, their state on this thread's stack.
    constexpr std::size_t kBatch = 256;
    Point3 points[kBatch];
    std::optional<int> counts[kBatch];
    for (std::size_t begin = 0; begin < order.size(); begin += kBatch) {
        const std::size_t count = std::min(kBatch, order.size() - begin);
        for (std::size_t k = 0; k < count; ++k) points[k] = IntegerPoint(mesh, positions[first + order[begin + k]]);
        CountRayCrossingsTogether(mesh.tree->objectTree, std::span<const Point3>(points, count),
                                  std::span<std::optional<int>>(counts, count), mesh.sign->orientation.turned);
        for (std::size_t k = 0; k < count; ++k)
            results[first + order[begin + k]] = counts[k] ? *counts[k] > 0 : InsideByNearestFeature(mesh, points[k]);
    }
}

}  // namespace

std::optional<double> QuerySignedDistance(const PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    if (!IsFinite(position)) return std::nullopt;
    return SignedDistanceAt(mesh, IntegerPoint(mesh, position));
}

std::optional<double> QuerySignedDistance(const PreparedSignMesh& mesh, const std::array<double, 3>& position) {
    if (!IsFinite(position)) return std::nullopt;
    return SignedDistanceAt(mesh, IntegerPoint(mesh, position));
}

bool QueryInside(const PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    return InsideAt(mesh, IntegerPoint(mesh, position));
}

bool QueryInside(const PreparedSignMesh& mesh, const std::array<double, 3>& position) {
    return InsideAt(mesh, IntegerPoint(mesh, position));
}

bool QueryWithinBound(const PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    const ClosestTriangleResult closest =
        FindClosestTriangle(*mesh.tree, IntegerPoint(mesh, position), mesh.squaredBound);
    return closest.best != nullptr && *closest.best;
}

void QueryInsideTogether(const PreparedSignMesh& mesh, std::span<const std::array<float, 3>> positions,
                         std::size_t first, std::span<const std::uint32_t> order, std::span<bool> results) {
    InsideTogether(mesh, positions, first, order, results);
}

void QueryInsideTogether(const PreparedSignMesh& mesh, std::span<const std::array<double, 3>> positions,
                         std::size_t first, std::span<const std::uint32_t> order, std::span<bool> results) {
    InsideTogether(mesh, positions, first, order, results);
}

}  // namespace MeshQueries::detail
