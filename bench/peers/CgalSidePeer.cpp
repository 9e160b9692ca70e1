/*
 * Tells which points lie inside a mesh and gives signed distances, using CGAL. The constructor
 * makes a surface mesh, an AABB tree over its faces and a side test on that tree, in this order
 * because each refers to the one before. Both queries then share these objects between TBB tasks,
 * and each task writes only the output elements of its own range, so no locks are needed.
 */
#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "bench/peers/SidePeers.h"

namespace PeerBench {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
using Primitive = CGAL::AABB_face_graph_triangle_primitive<Mesh>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;
using Side = CGAL::Side_of_triangle_mesh<Mesh, Kernel>;

}  // namespace

// Members are destroyed in reverse order, so the side test goes before the tree and the tree
// before the mesh it refers to.
struct CgalSidePeer::State {
    Mesh mesh;
    std::unique_ptr<Tree> tree;
    std::unique_ptr<Side> side;
};

CgalSidePeer::CgalSidePeer(const IntegerMesh& input) : state(std::make_unique<State>()) {
    std::vector<Mesh::Vertex_index> vertices;
    // Handles are kept in input order, so a triangle's corner numbers index them directly.
    vertices.reserve(input.vertices.size());
    for (const auto& v : input.vertices) vertices.push_back(state->mesh.add_vertex(Point(v[0], v[1], v[2])));
    for (const auto& t : input.triangles) state->mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
    state->tree = std::make_unique<Tree>(faces(state->mesh).first, faces(state->mesh).second, state->mesh);
    state->tree->build();
    state->tree->accelerate_distance_queries();
    state->side = std::make_unique<Side>(*state->tree);
}

CgalSidePeer::~CgalSidePeer() = default;

void CgalSidePeer::Inside(std::span<const QueryPoint> points, std::span<std::uint8_t> inside) const {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& u = points[i].unit;
            // A point on the surface counts as inside, since only the unbounded side gives 0.
            inside[i] = (*state->side)(Point(u[0], u[1], u[2])) != CGAL::ON_UNBOUNDED_SIDE ? 1 : 0;
        }
    });
}

void CgalSidePeer::SignedDistances(std::span<const QueryPoint> points, std::span<double> distances) const {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& u = points[i].unit;
            const Point p(u[0], u[1], u[2]);
            const double d = std::sqrt(CGAL::to_double(state->tree->squared_distance(p)));
            // The tree gives a squared distance without a sign; the side test adds it. A squared
            // distance of 25 becomes -5 inside and 5 outside.
            distances[i] = (*state->side)(p) == CGAL::ON_BOUNDED_SIDE ? -d : d;
        }
    });
}

}  // namespace PeerBench
