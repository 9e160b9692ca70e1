#include "MeshQueries/detail/SignedQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/detail/TriangleClosestPoint.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {

namespace {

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

PointSide SideGivenClosest(const PreparedSignMesh& mesh, const Point3& point, const ClosestTriangleResult& closest) {
    const auto& objects = mesh.tree->objectTree.objects;
    const std::size_t index = static_cast<std::size_t>(closest.best - objects.data());
    const MStlTriangle& triangle = *objects[index];
    const TriangleClosestPoint hit =
        ClosestPointOnTriangle(point, CornerOf(triangle, 0), CornerOf(triangle, 1), CornerOf(triangle, 2));
    const double offset[3] = {point[0] - hit.point[0], point[1] - hit.point[1], point[2] - hit.point[2]};
    // The closest point is off by a few units in the last place of the coordinates. The squared
    // distance, formed from differences of squares, is off by far more near the surface (it can say
    // 1e-4 for a point exactly on a face 5000 units from the origin, or 0 for one 2e-5 inside), so
    // the side is read from the offset to the closest point, never from the distance.
    const double scale = std::max({std::abs(point[0]), std::abs(point[1]), std::abs(point[2]), 1.0});
    const double slack = 64.0 * std::numeric_limits<double>::epsilon() * scale;
    const double offsetLength = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    if (offsetLength <= slack) return PointSide::OnSurface;
    if (mesh.method == SignMethod::Normal) {
        const Point3& normal = Pseudonormal(mesh.sign->topology, index, hit.feature);
        const double product = offset[0] * normal[0] + offset[1] * normal[1] + offset[2] * normal[2];
        const double normalLength = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (std::abs(product) > slack * normalLength) return product < 0.0 ? PointSide::Inside : PointSide::Outside;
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
    const ClosestTriangleResult closest =
        FindClosestTriangle(*mesh.tree, point, std::numeric_limits<double>::infinity());
    if (closest.best == nullptr) return false;  // a NaN position
    return SideGivenClosest(mesh, point, closest) != PointSide::Outside;
}

}  // namespace MeshQueries::detail
