/*
 * Finds the squared distance from a point to the nearest triangle of a mesh, in double arithmetic,
 * with a CGAL AABB tree. CgalPeer converts the mesh to triangles once, and each Build makes an
 * index whose tree refers into that vector, so the peer must outlive its indexes. A query without
 * a bound uses the tree's own search; one with a bound walks the tree with BoundedClosest and
 * gives kNothingFound when no triangle is nearer.
 */
#include "bench/peers/CgalPeer.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <vector>

namespace PeerBench {
namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using Point = Kernel::Point_3;
using Triangle = Kernel::Triangle_3;
using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
using Traits = CGAL::AABB_traits<Kernel, Primitive>;
using Tree = CGAL::AABB_tree<Traits>;

// A bounded nearest-triangle traversal: the search radius starts at the bound and shrinks to the
// best distance found; a node is entered only when its box is strictly closer than that.
class BoundedClosest {
public:
    explicit BoundedClosest(double squaredBound) : best(squaredBound) {}

    // A hit never ends the walk, since a later triangle may be nearer; only the box test cuts the
    // search short.
    bool go_further() const { return true; }
    void intersection(const Point& query, const Primitive& primitive) {
        const double d = CGAL::squared_distance(query, primitive.datum());
        // Strict, so a triangle exactly at the bound does not count.
        if (d < best) {
            best = d;
            found = true;
        }
    }
    template <class Node>
    bool do_intersect(const Point& query, const Node& node) const {
        const CGAL::Bbox_3& box = node.bbox();
        // Sums the squared gap on each axis; an axis where the point lies within the box adds
        // nothing. For a box from 0 to 10 on each axis and the point (13, 5, -4) this gives 9 + 0
        // + 16 = 25, so the node is entered only while best is above 25.
        double d = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double p = query[axis];
            if (p < box.min(axis)) d += (box.min(axis) - p) * (box.min(axis) - p);
            else if (p > box.max(axis)) d += (p - box.max(axis)) * (p - box.max(axis));
        }
        return d < best;
    }

    double Result() const { return found ? best : kNothingFound; }

private:
    double best;
    bool found = false;
};

class CgalIndex final : public NearestTriangleIndex {
public:
    CgalIndex(const std::vector<Triangle>& triangles, bool accelerate) : tree(triangles.begin(), triangles.end()) {
        // Built here, because CGAL would otherwise put the build off until the first query.
        tree.build();
        if (accelerate) tree.accelerate_distance_queries();
        else tree.do_not_accelerate_distance_queries();
    }

    double SquaredDistance(const QueryPoint& point, double squaredBound) const override {
        const Point query(point.unit[0], point.unit[1], point.unit[2]);
        if (squaredBound == kNothingFound) return tree.squared_distance(query);
        BoundedClosest traits(squaredBound);
        tree.traversal(query, traits);
        return traits.Result();
    }

private:
    Tree tree;
};

}  // namespace

struct CgalPeer::Input {
    std::vector<Triangle> triangles;
};

CgalPeer::CgalPeer(const IntegerMesh& mesh) : input(std::make_unique<Input>()) {
    input->triangles.reserve(mesh.triangles.size());
    auto point = [&](std::uint32_t v) {
        const auto& c = mesh.vertices[v];
        return Point(c[0], c[1], c[2]);
    };
    for (const auto& t : mesh.triangles) input->triangles.emplace_back(point(t[0]), point(t[1]), point(t[2]));
}

CgalPeer::~CgalPeer() = default;

std::unique_ptr<NearestTriangleIndex> CgalPeer::Build(bool accelerate) const {
    return std::make_unique<CgalIndex>(input->triangles, accelerate);
}

std::size_t CgalPeer::InputBytes() const { return input->triangles.capacity() * sizeof(Triangle); }

}  // namespace PeerBench
