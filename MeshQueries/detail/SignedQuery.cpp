#include "MeshQueries/detail/SignedQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/detail/RayCrossings.h"
#include "MeshQueries/detail/TriangleClosestPoint.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 Cross(const Point3& a, const Point3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Point3 CornerOf(const MStlTriangle& triangle, int i) {
    const MStlVertex& v = triangle.GetVertex(i);
    return Point3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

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
    return WindingNumberExceedsHalf(mesh.sign->winding, mesh.tree->objectTree, point);
}

}  // namespace

PreparedSignMesh PrepareSignMesh(const NoxMesh::StlBase::Handle::StlConstHandle& handle, double maxDistance,
                                 SignMethod method) {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = ToIntegerUnitLength(maxDistance, ie);
    const M3DTriangleTree* tree = GetTriangleTree(handle);
    const M3DSignRecord& sign = GetSignRecord(handle);
    const MeshTopology& topology = sign.topology;
    const bool closed = topology.IsClosedAndOriented();
    if (method == SignMethod::Normal && !closed)
        throw MeshNotClosedError(topology.boundaryEdges, topology.nonManifoldEdges, topology.misorientedEdges);
    if (method == SignMethod::Auto) method = closed ? SignMethod::Normal : SignMethod::Winding;
    return PreparedSignMesh{tree, &sign, ie, bound * bound, method};
}

namespace {

// The offset of `point` from the feature of triangle (v0, v1, v2) that `hit` found nearest, in the
// directions that matter for that feature: for a face, the offset from its plane, computed from a
// corner and not from the closest point, whose position inside a thin triangle is poorly
// conditioned; for an edge, the offset across it (the closest point may slide along the edge); for
// a corner, the offset from the corner itself.
Point3 FeatureOffset(const Point3& point, const Point3& v0, const Point3& v1, const Point3& v2,
                     const TriangleClosestPoint& hit) {
    const Point3 offset{point[0] - hit.point[0], point[1] - hit.point[1], point[2] - hit.point[2]};
    const Point3 e0 = Sub(v1, v0), e1 = Sub(v2, v0);
    switch (hit.feature) {
        case TriangleFeature::Face: {
            const Point3 n = Cross(e0, e1);
            const double height = Dot(Sub(point, v0), n) / Dot(n, n);
            return {height * n[0], height * n[1], height * n[2]};
        }
        case TriangleFeature::Edge01:
        case TriangleFeature::Edge12:
        case TriangleFeature::Edge20: {
            const Point3 e = hit.feature == TriangleFeature::Edge01 ? e0
                           : hit.feature == TriangleFeature::Edge20 ? e1
                                                                    : Sub(v2, v1);
            const double along = Dot(offset, e) / Dot(e, e);
            return {offset[0] - along * e[0], offset[1] - along * e[1], offset[2] - along * e[2]};
        }
        default: return offset;
    }
}

// How far from a triangle's feature a point may be and still count as on it: 64 units in the last
// place of the largest coordinate, well above the rounding of FeatureOffset.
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

NearestFeature MeasureFeature(const TriangleObjectTree& tree, std::size_t index, const Point3& point) {
    const MStlTriangle& triangle = *tree.objects[index];
    const Point3 v0 = CornerOf(triangle, 0), v1 = CornerOf(triangle, 1), v2 = CornerOf(triangle, 2);
    const TriangleClosestPoint hit = ClosestPointOnTriangle(point, v0, v1, v2);
    const Point3 offset = FeatureOffset(point, v0, v1, v2, hit);
    return {index, hit.feature, offset, std::sqrt(Dot(offset, offset)), Slack(point, v0)};
}

// Among the triangles whose boxes come within `reach` of the point on every axis (so every triangle
// closer than reach plus the one unit the boxes are widened by), the one whose feature offset is
// smallest; first found among equals. Left alone when there is none.
void NearestByOffset(const TriangleObjectTree& tree, const TriangleObjectTree::Node* block, std::uint64_t begin,
                     std::uint64_t end, const Point3& point, double reach, std::optional<NearestFeature>& best) {
    if (block != nullptr) {
        const ChildBlockRanges children = DecodeChildBlock(block, begin, end);
        for (unsigned j = 0; j < children.count; ++j) {
            if (BoxHolds(block[j].box, point, reach))
                NearestByOffset(tree, block[j].children, children.begin[j], children.end[j], point, reach, best);
        }
        return;
    }
    for (std::uint64_t i = begin; i < end; ++i) {
        const NearestFeature candidate = MeasureFeature(tree, static_cast<std::size_t>(i), point);
        if (!best || candidate.length < best->length) best = candidate;
    }
}

}  // namespace

PointSide SideGivenClosest(const PreparedSignMesh& mesh, const Point3& point, const ClosestTriangleResult& closest) {
    const TriangleObjectTree& tree = mesh.tree->objectTree;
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
    if (rough <= 4.0 * distanceError + 1.0 && BoxHolds(tree.root.box, point, rough + distanceError)) {
        std::optional<NearestFeature> local;
        NearestByOffset(tree, tree.root.children, 0, tree.objects.size(), point, rough + distanceError, local);
        if (local) nearest = *local;
    }
    if (nearest.length <= nearest.slack) return PointSide::OnSurface;
    if (mesh.method == SignMethod::Normal) {
        // Beyond the mesh's box a closed mesh has winding number 0, which the pseudonormal rule calls
        // outside when the normals point outwards and inside when they point inwards. So far out
        // that rounding makes every triangle as near as any other, this is also the only safe answer.
        const double volume = mesh.sign->topology.enclosedVolume6;
        if (!BoxHolds(tree.root.box, point) && volume != 0.0) return volume > 0.0 ? PointSide::Outside : PointSide::Inside;
        const Point3& normal = Pseudonormal(mesh.sign->topology, nearest.index, nearest.feature);
        const double product = Dot(nearest.offset, normal);
        if (std::abs(product) > nearest.slack * std::sqrt(Dot(normal, normal)))
            return product < 0.0 ? PointSide::Inside : PointSide::Outside;
    }
    return WindingInside(mesh, point) ? PointSide::Inside : PointSide::Outside;
}

std::optional<double> QuerySignedDistance(const PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    const std::array<double, 3> p = ToIntegerUnitPoint(position, mesh.ie);
    const Point3 point{p[0], p[1], p[2]};
    const ClosestTriangleResult closest = FindClosestTriangle(*mesh.tree, point, mesh.squaredBound);
    if (closest.best == nullptr) return std::nullopt;
    const double distance = std::sqrt(closest.squaredDistance) / static_cast<double>(mesh.ie);
    return SideGivenClosest(mesh, point, closest) == PointSide::Inside ? -distance : distance;
}

bool QueryInside(const PreparedSignMesh& mesh, const std::array<float, 3>& position) {
    const std::array<double, 3> p = ToIntegerUnitPoint(position, mesh.ie);
    const Point3 point{p[0], p[1], p[2]};
    // On a closed, oriented mesh the crossings along a ray answer at once, where the nearest-triangle
    // search is slow (far from the surface every triangle is almost as near as the nearest); the
    // search decides only where a crossing could not be.
    // A count of 1 means inside exactly where the pseudonormal says so only while the normals point
    // outwards; a mesh turned inside out is left to the nearest-feature rule, which it answers the
    // same way as the signed distance.
    if (mesh.method == SignMethod::Normal && mesh.sign->topology.enclosedVolume6 > 0.0) {
        if (const std::optional<int> crossings = CountRayCrossings(mesh.tree->objectTree, point)) return *crossings > 0;
    }
    if (std::isnan(point[0]) || std::isnan(point[1]) || std::isnan(point[2])) return false;
    // The winding number needs no nearest triangle, only to know whether the point lies on the
    // surface, where it is about 1/2: a search within one unit tells that quickly.
    const double searchBound = mesh.method == SignMethod::Winding ? 1.0 : std::numeric_limits<double>::infinity();
    const ClosestTriangleResult closest = FindClosestTriangle(*mesh.tree, point, searchBound);
    if (closest.best == nullptr) return WindingInside(mesh, point);
    return SideGivenClosest(mesh, point, closest) != PointSide::Outside;
}

}  // namespace MeshQueries::detail
