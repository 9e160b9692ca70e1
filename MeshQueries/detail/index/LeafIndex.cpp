#include "MeshQueries/detail/index/LeafIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

namespace {

using Corners = LeafIndex::Corners;
using Leaf = LeafIndex::Leaf;
using Node = LeafIndex::Node;

// The corner that most of the leaf's objects share (the smallest such, for a tie).
void FindSharedCorner(std::vector<Corners>& corners, Leaf& leaf) {
    std::vector<Point3> all;
    all.reserve(3 * corners.size());
    for (const Corners& c : corners) all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i]) ++j;
        if (j - i > bestRun) {
            bestRun = j - i;
            leaf.corner = all[i];
        }
        i = j;
    }
}

// The nodes a hierarchy over m objects takes: halves until a bucket is reached.
std::uint32_t NodeCount(std::uint64_t m) {
    if (m <= LeafIndex::kBucketSize) return 1;
    return 1 + NodeCount(m / 2) + NodeCount(m - m / 2);
}

// Unit length, or false when too short to give a direction.
bool Normalize(Point3& v) {
    const double length = Norm(v);
    if (!(length > 1e-9)) return false;
    for (double& c : v) c /= length;
    return true;
}

// The box of `n` objects' corners along the axes of `node`, widened for the rounding of the
// products here and of the same products at a query.
void FitBox(const Corners* corners, std::uint32_t n, Node& node) {
    for (int a = 0; a < 3; ++a) node.lo[a] = HUGE_VAL, node.hi[a] = -HUGE_VAL;
    for (std::uint32_t i = 0; i < n; ++i)
        for (const auto& x : corners[i]) {
            const double margin = 0x1p-48 * (std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + 1.0);
            for (int a = 0; a < 3; ++a) {
                const double p = node.axis[a][0] * x[0] + node.axis[a][1] * x[1] + node.axis[a][2] * x[2];
                node.lo[a] = std::min(node.lo[a], p - margin);
                node.hi[a] = std::max(node.hi[a], p + margin);
            }
        }
}

// The two side planes of `node` (whose frame and box are set): the outward normals of the two
// longest edges of the convex outline of the corners seen along axis[2], with the largest
// product of each with a corner (widened like the box). Without an outline (fewer than three
// distinct points in it), the planes repeat the box's faces.
void FitSides(const Corners* corners, std::uint32_t n, Node& node) {
    std::vector<std::array<double, 2>> points;
    points.reserve(3 * std::size_t(n));
    double margin = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        for (const auto& x : corners[i]) {
            points.push_back({node.axis[0][0] * x[0] + node.axis[0][1] * x[1] + node.axis[0][2] * x[2],
                              node.axis[1][0] * x[0] + node.axis[1][1] * x[1] + node.axis[1][2] * x[2]});
            margin = std::max(margin, 0x1p-48 * (std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + 1.0));
        }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Andrew's monotone chain, counter-clockwise.
    const auto turn = [](const std::array<double, 2>& o, const std::array<double, 2>& a,
                         const std::array<double, 2>& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<std::array<double, 2>> hull(2 * points.size() + 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    const std::size_t corners2 = k > 0 ? k - 1 : 0;  // the last point repeats the first
    double longest[2] = {-1.0, -1.0};
    std::array<double, 2> normals[2] = {{1.0, 0.0}, {-1.0, 0.0}};
    if (points.size() >= 3 && corners2 >= 3) {
        for (std::size_t i = 0; i < corners2; ++i) {
            const double ex = hull[i + 1][0] - hull[i][0], ey = hull[i + 1][1] - hull[i][1];
            const double length2 = ex * ex + ey * ey;
            const double length = std::sqrt(length2);
            if (!(length > 0.0)) continue;
            const std::array<double, 2> outward{ey / length, -ex / length};  // right of a ccw edge
            if (length2 > longest[0]) {
                longest[1] = longest[0], normals[1] = normals[0];
                longest[0] = length2, normals[0] = outward;
            } else if (length2 > longest[1]) {
                longest[1] = length2, normals[1] = outward;
            }
        }
    }
    for (int s = 0; s < 2; ++s) {
        for (int a = 0; a < 3; ++a)
            node.side[s][a] = normals[s][0] * node.axis[0][a] + normals[s][1] * node.axis[1][a];
        double top = -HUGE_VAL;
        for (std::uint32_t i = 0; i < n; ++i)
            for (const auto& x : corners[i])
                top = std::max(top, node.side[s][0] * x[0] + node.side[s][1] * x[1] + node.side[s][2] * x[2]);
        node.sideMax[s] = top + margin;
    }
}

double SurfaceArea(const Node& node) {
    const double x = node.hi[0] - node.lo[0], y = node.hi[1] - node.lo[1], z = node.hi[2] - node.lo[2];
    return x * y + y * z + z * x;
}

// The frame of a node, and its box: of the world axes and of frames across the objects' mean
// normal (one axis from their mean corner to the corner farthest from it, and that axis turned
// by 45 degrees), the one whose box has the smallest surface.
void FitFrameAndBox(const Corners* corners, std::uint32_t n, Node& node) {
    Point3 normal{0, 0, 0}, mean{0, 0, 0};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Corners& c = corners[i];
        const Point3 cross = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
        // Facing one way or the other alike: a fan's triangles may be wound either way.
        const double sign = Dot(cross, normal) < 0.0 ? -1.0 : 1.0;
        for (int a = 0; a < 3; ++a) normal[a] += sign * cross[a];
        for (const auto& x : c)
            for (int a = 0; a < 3; ++a) mean[a] += x[a];
    }
    for (double& m : mean) m /= 3.0 * n;
    Point3 far{0, 0, 0};
    double farthest = -1.0;
    for (std::uint32_t i = 0; i < n; ++i)
        for (const auto& x : corners[i]) {
            const Point3 d = Sub(x, mean);
            if (Dot(d, d) > farthest) farthest = Dot(d, d), far = d;
        }

    const auto setFrame = [](Node& to, const Point3& u, const Point3& v, const Point3& w) {
        for (int a = 0; a < 3; ++a) to.axis[0][a] = u[a], to.axis[1][a] = v[a], to.axis[2][a] = w[a];
    };
    setFrame(node, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    FitBox(corners, n, node);
    double best = SurfaceArea(node);

    Point3 w = normal, u = far;
    if (!Normalize(w)) return;
    const double along = Dot(u, w);
    for (int a = 0; a < 3; ++a) u[a] -= along * w[a];
    if (!Normalize(u)) return;
    Point3 v = Cross(w, u);
    if (!Normalize(v)) return;
    w = Cross(u, v);
    if (!Normalize(w)) return;
    Point3 u45{u[0] + v[0], u[1] + v[1], u[2] + v[2]};
    if (!Normalize(u45)) return;
    Point3 v45 = Cross(w, u45);
    if (!Normalize(v45)) return;
    const std::array<Point3, 2> firsts{u, u45}, seconds{v, v45};
    for (int k = 0; k < 2; ++k) {
        Node candidate = node;
        setFrame(candidate, firsts[k], seconds[k], w);
        FitBox(corners, n, candidate);
        const double area = SurfaceArea(candidate);
        if (area < best) best = area, node = candidate;
    }
}

}  // namespace

// Builds node `at` over order[lo, hi), whose corners are corners[k - offset] for position k
// (kept in step with `order`):
// halves at the median of the objects' centres on the world axis where they spread most (ties
// by object index, so that the index depends on the input alone). Children take the next two
// free nodes, counted by `next`.
void LeafIndex::BuildNode(Corners* corners, std::uint32_t offset, std::uint32_t at, std::uint32_t lo,
                          std::uint32_t hi, std::uint32_t& next) {
    Node& node = nodes[at];
    const std::uint32_t n = hi - lo;
    Corners* const cs = corners + (lo - offset);
    FitFrameAndBox(cs, n, node);
    FitSides(cs, n, node);
    if (n <= kBucketSize) {
        // Ascending object index within a bucket; corners need no order any more.
        std::sort(order.begin() + lo, order.begin() + hi);
        node.first = lo;
        node.count = n;
        return;
    }
    const auto centre = [](const Corners& c, int a) { return c[0][a] + c[1][a] + c[2][a]; };
    int axis = 0;
    double widest = -1.0;
    for (int a = 0; a < 3; ++a) {
        double cmin = HUGE_VAL, cmax = -HUGE_VAL;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double c = centre(cs[i], a);
            cmin = std::min(cmin, c), cmax = std::max(cmax, c);
        }
        if (cmax - cmin > widest) widest = cmax - cmin, axis = a;
    }
    // Sort positions by (centre, object index) through a permutation, then apply it to both
    // `order` and the corners.
    std::vector<std::uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    const std::uint32_t half = n / 2;
    std::nth_element(perm.begin(), perm.begin() + half, perm.end(), [&](std::uint32_t x, std::uint32_t y) {
        const double cx = centre(cs[x], axis), cy = centre(cs[y], axis);
        return cx < cy || (cx == cy && order[lo + x] < order[lo + y]);
    });
    std::vector<std::uint32_t> objects(n);
    std::vector<Corners> moved(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        objects[i] = order[lo + perm[i]];
        moved[i] = cs[perm[i]];
    }
    std::copy(objects.begin(), objects.end(), order.begin() + lo);
    std::copy(moved.begin(), moved.end(), cs);

    const std::uint32_t left = next;
    next += 2;
    node.first = left;
    node.count = 0;
    BuildNode(corners, offset, left, lo, lo + half, next);
    BuildNode(corners, offset, left + 1, lo + half, hi, next);
}

template <class Object>
void LeafIndex::Build(const Object* objects) {
    try {
        // The leaves in object order, as a walk of the tree would meet them; the construction
        // notes them in whatever order its threads finish.
        std::vector<Leaf>().swap(leaves);
        std::vector<Node>().swap(nodes);
        std::vector<std::uint32_t>().swap(order);
        std::vector<std::uint32_t>().swap(cutLeaves);
        leaves.reserve(noted.size());
        for (const NotedLeaf& leaf : noted) leaves.push_back(Leaf{leaf.begin, leaf.end, 0, {0, 0, 0}, 0});
        std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.begin < b.begin; });
        noted.clear();
        noted.shrink_to_fit();
        if (leaves.empty()) return;
        std::vector<std::uint32_t> firstNode(leaves.size() + 1, 0);
        std::vector<std::uint64_t> firstObject(leaves.size() + 1, 0);
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            const std::uint64_t m = leaves[k].end - leaves[k].begin;
            firstNode[k + 1] = firstNode[k] + NodeCount(m);
            firstObject[k + 1] = firstObject[k] + m;
        }
        nodes.resize(firstNode.back());
        order.resize(firstObject.back());
        for (std::size_t k = 0; k < leaves.size(); ++k)
            if (leaves[k].end - leaves[k].begin > kMinCutObjects) cutLeaves.push_back(std::uint32_t(k));
        // Each leaf writes only its own slices of `nodes` and `order`.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, leaves.size()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              std::vector<Corners> corners;
                              for (std::size_t k = r.begin(); k != r.end(); ++k) {
                                  Leaf& leaf = leaves[k];
                                  const auto lo = std::uint32_t(firstObject[k]);
                                  const auto hi = std::uint32_t(firstObject[k + 1]);
                                  std::iota(order.begin() + lo, order.begin() + hi, leaf.begin);
                                  corners.resize(hi - lo);
                                  for (std::uint32_t i = 0; i < hi - lo; ++i)
                                      corners[i] = LeafIndexCorners<Object>::Of(objects[leaf.begin + i]);
                                  leaf.root = firstNode[k];
                                  FindSharedCorner(corners, leaf);
                                  std::uint32_t next = firstNode[k] + 1;
                                  BuildNode(corners.data(), lo, leaf.root, lo, hi, next);
                                  const Node& top = nodes[leaf.root];
                                  leaf.diagonal2 = 0.0;
                                  for (int a = 0; a < 3; ++a)
                                      leaf.diagonal2 += (top.hi[a] - top.lo[a]) * (top.hi[a] - top.lo[a]);
                              }
                          });
    } catch (...) {
        Clear();
        throw;
    }
}

// The objects that have corners.
template void LeafIndex::Build(const NoxMesh::StlBase::Handle::Triangle* objects);

}  // namespace MeshQueries::detail
