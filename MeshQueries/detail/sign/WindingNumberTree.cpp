#include "MeshQueries/detail/sign/WindingNumberTree.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace MeshQueries::detail {

namespace {

constexpr double kFourPi = 4.0 * std::numbers::pi;

// Adds the symmetric part of a b^T to a moment (xx, yy, zz, xy, xz, yz).
void AddSymmetricProduct(std::array<double, 6>& m, const Point3& a, const Point3& b) {
    m[0] += a[0] * b[0];
    m[1] += a[1] * b[1];
    m[2] += a[2] * b[2];
    m[3] += 0.5 * (a[0] * b[1] + a[1] * b[0]);
    m[4] += 0.5 * (a[0] * b[2] + a[2] * b[0]);
    m[5] += 0.5 * (a[1] * b[2] + a[2] * b[1]);
}

// What a cluster passes on to its parent: its area and the integral of |x - center|^2 over it.
struct ClusterMass {
    double area = 0.0;
    double spread = 0.0;
};

// The largest distance from `center` to a corner of `box`: every triangle in the box lies within it.
double BoxReach(const Point3& center, const TriangleObjectTree::Node& node) {
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double low = std::abs(center[k] - static_cast<double>(node.box.min[k]));
        const double high = std::abs(center[k] - static_cast<double>(node.box.max[k]));
        largest += std::max(low, high) * std::max(low, high);
    }
    return std::sqrt(largest);
}

bool IsTurned(std::span<const std::uint8_t> turned, std::uint32_t i) { return !turned.empty() && turned[i] != 0; }

// The right-hand cross product of a triangle's sides, negated for a triangle read turned around.
Point3 OrientedCross(const Point3& a, const Point3& b, const Point3& c, bool turn) {
    const Point3 cross = Cross(Sub(b, a), Sub(c, a));
    return turn ? Point3{-cross[0], -cross[1], -cross[2]} : cross;
}

// A leaf cluster straight from its triangles.
ClusterMass FillLeaf(WindingCluster& cluster, const TriangleObjectTree& tree, std::span<const std::uint8_t> turned) {
    double area = 0.0;
    Point3 weighted{0.0, 0.0, 0.0}, mean{0.0, 0.0, 0.0}, normal{0.0, 0.0, 0.0};
    for (std::uint32_t i = cluster.begin; i < cluster.end; ++i) {
        const auto& t = tree.objects[i];
        const Point3 a = CornerPoint(*t, 0), b = CornerPoint(*t, 1), c = CornerPoint(*t, 2);
        const Point3 cross = OrientedCross(a, b, c, IsTurned(turned, i));
        const double triangleArea = 0.5 * Norm(cross);
        area += triangleArea;
        for (int k = 0; k < 3; ++k) {
            const double centroid = (a[k] + b[k] + c[k]) / 3.0;
            weighted[k] += triangleArea * centroid;
            mean[k] += centroid;
            normal[k] += 0.5 * cross[k];
        }
    }
    const double count = static_cast<double>(cluster.end - cluster.begin);
    Point3 center;
    for (int k = 0; k < 3; ++k) center[k] = area > 0.0 ? weighted[k] / area : mean[k] / count;
    std::array<double, 6> moment{};
    double radius = 0.0, spread = 0.0;
    for (std::uint32_t i = cluster.begin; i < cluster.end; ++i) {
        const auto& t = tree.objects[i];
        const Point3 a = CornerPoint(*t, 0), b = CornerPoint(*t, 1), c = CornerPoint(*t, 2);
        const Point3 cross = OrientedCross(a, b, c, IsTurned(turned, i));
        Point3 offset, areaNormal;
        for (int r = 0; r < 3; ++r) {
            offset[r] = (a[r] + b[r] + c[r]) / 3.0 - center[r];
            areaNormal[r] = 0.5 * cross[r];
        }
        AddSymmetricProduct(moment, offset, areaNormal);
        // The integral of |x - center|^2 over the triangle: its area / 12 times the sum of the
        // corners' squared offsets plus the squared sum of the offsets.
        const Point3 da = Sub(a, center), db = Sub(b, center), dc = Sub(c, center);
        const Point3 sum{da[0] + db[0] + dc[0], da[1] + db[1] + dc[1], da[2] + db[2] + dc[2]};
        spread += 0.5 * Norm(cross) / 12.0 * (Dot(da, da) + Dot(db, db) + Dot(dc, dc) + Dot(sum, sum));
        for (const Point3& v : {a, b, c}) radius = std::max(radius, Norm(Sub(v, center)));
    }
    cluster.center = center;
    cluster.normal = normal;
    cluster.moment = moment;
    cluster.radius = radius;
    cluster.errorScale = 3.0 * spread / kFourPi;
    return {area, spread};
}

// An inner cluster from its children, whose data (and masses) are complete, and its tree node.
ClusterMass FillInner(WindingCluster& cluster, const TriangleObjectTree::Node& node,
                      const std::vector<WindingCluster>& clusters, const std::vector<ClusterMass>& masses) {
    double area = 0.0;
    Point3 weighted{0.0, 0.0, 0.0}, mean{0.0, 0.0, 0.0}, normal{0.0, 0.0, 0.0};
    for (std::uint32_t j = cluster.firstChild; j < cluster.firstChild + cluster.childCount; ++j) {
        const WindingCluster& child = clusters[j];
        area += masses[j].area;
        for (int k = 0; k < 3; ++k) {
            weighted[k] += masses[j].area * child.center[k];
            mean[k] += child.center[k];
            normal[k] += child.normal[k];
        }
    }
    Point3 center;
    for (int k = 0; k < 3; ++k) center[k] = area > 0.0 ? weighted[k] / area : mean[k] / cluster.childCount;
    std::array<double, 6> moment{};
    double radius = 0.0, spread = 0.0;
    for (std::uint32_t j = cluster.firstChild; j < cluster.firstChild + cluster.childCount; ++j) {
        const WindingCluster& child = clusters[j];
        // Moving the expansion point from the child's centre to this one adds (c_child - c) N^T.
        const Point3 shift = Sub(child.center, center);
        for (int k = 0; k < 6; ++k) moment[k] += child.moment[k];
        AddSymmetricProduct(moment, shift, child.normal);
        radius = std::max(radius, Norm(shift) + child.radius);
        // Parallel axes: the child's centre is its area-weighted centroid, so the cross term vanishes.
        spread += masses[j].spread + masses[j].area * Dot(shift, shift);
    }
    // The children's balls can reach well beyond the node's box: the nearer of the two limits holds.
    radius = std::min(radius, BoxReach(center, node));
    cluster.center = center;
    cluster.normal = normal;
    cluster.moment = moment;
    cluster.radius = radius;
    cluster.errorScale = 3.0 * spread / kFourPi;
    return {area, spread};
}

struct Evaluation {
    const WindingNumberTree& clusters;
    const TriangleObjectTree& tree;
    std::span<const std::uint8_t> turned;
    Point3 point;
    double tolerance;
    double solidAngle = 0.0;  // exact part, in steradians
    double expanded = 0.0;    // expanded part, in steradians
    double bound = 0.0;       // in winding number units
};

void Evaluate(Evaluation& e, std::uint32_t index) {
    const WindingCluster& cluster = e.clusters.clusters[index];
    const Point3 y = Sub(cluster.center, e.point);
    const double r = Norm(y);
    if (r > cluster.radius) {
        const double gap = r - cluster.radius;
        const double gap2 = gap * gap;
        const double clusterBound = cluster.errorScale / (gap2 * gap2);
        if (clusterBound <= e.tolerance) {
            const double r3 = r * r * r;
            const Point3 u{y[0] / r, y[1] / r, y[2] / r};
            const auto& m = cluster.moment;
            const double quadratic = u[0] * u[0] * m[0] + u[1] * u[1] * m[1] + u[2] * u[2] * m[2] +
                                     2.0 * (u[0] * u[1] * m[3] + u[0] * u[2] * m[4] + u[1] * u[2] * m[5]);
            e.expanded += Dot(cluster.normal, y) / r3 + (m[0] + m[1] + m[2] - 3.0 * quadratic) / r3;
            e.bound += clusterBound;
            return;
        }
    }
    if (cluster.childCount == 0) {
        for (std::uint32_t i = cluster.begin; i < cluster.end; ++i) {
            const auto& t = e.tree.objects[i];
            const double angle = TriangleSolidAngle(e.point, CornerPoint(*t, 0), CornerPoint(*t, 1), CornerPoint(*t, 2));
            e.solidAngle += IsTurned(e.turned, i) ? -angle : angle;
        }
        return;
    }
    for (std::uint32_t j = 0; j < cluster.childCount; ++j) Evaluate(e, cluster.firstChild + j);
}

}  // namespace

double TriangleSolidAngle(const Point3& point, const Point3& a, const Point3& b, const Point3& c) {
    // Van Oosterom and Strackee: tan(Omega / 2) = det(A, B, C) / (|A||B||C| + (A.B)|C| + (A.C)|B| + (B.C)|A|).
    const Point3 A = Sub(a, point), B = Sub(b, point), C = Sub(c, point);
    const double la = Norm(A), lb = Norm(B), lc = Norm(C);
    const double det = Dot(A, Cross(B, C));
    const double denominator = la * lb * lc + Dot(A, B) * lc + Dot(A, C) * lb + Dot(B, C) * la;
    return 2.0 * std::atan2(det, denominator);
}

WindingNumberTree BuildWindingNumberTree(const TriangleObjectTree& tree, std::span<const std::uint8_t> turned) {
    WindingNumberTree result;
    std::vector<WindingCluster>& clusters = result.clusters;
    if (tree.objects.empty() || tree.maxDepth == TriangleObjectTree::kNotBuilt) return result;
    // Lay the clusters out breadth first, carrying each node's range down from the root's [0, n),
    // so that a block's children get consecutive indices, always after their parent's.
    std::vector<const TriangleObjectTree::Node*> nodes{&tree.root};
    clusters.push_back(WindingCluster{{}, {}, {}, 0.0, 0.0, 0, static_cast<std::uint32_t>(tree.objects.size()), 0, 0});
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const TriangleObjectTree::Node* block = nodes[i]->children;
        if (block == nullptr) continue;
        const ChildBlockRanges children = DecodeChildBlock(block, clusters[i].begin, clusters[i].end);
        clusters[i].firstChild = static_cast<std::uint32_t>(clusters.size());
        clusters[i].childCount = children.count;
        for (unsigned j = 0; j < children.count; ++j) {
            nodes.push_back(&block[j]);
            clusters.push_back(WindingCluster{{}, {}, {}, 0.0, 0.0, static_cast<std::uint32_t>(children.begin[j]),
                                              static_cast<std::uint32_t>(children.end[j]), 0, 0});
        }
    }
    std::vector<ClusterMass> masses(clusters.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, clusters.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) {
                              if (clusters[i].childCount == 0) masses[i] = FillLeaf(clusters[i], tree, turned);
                          }
                      });
    // Children come after their parents, so going backwards finds every child complete.
    for (std::size_t i = clusters.size(); i-- > 0;) {
        WindingCluster& cluster = clusters[i];
        if (cluster.childCount != 0) masses[i] = FillInner(cluster, *nodes[i], clusters, masses);
    }
    return result;
}

WindingNumber ComputeWindingNumber(const WindingNumberTree& clusters, const TriangleObjectTree& tree,
                                   const Point3& point, double clusterTolerance, std::span<const std::uint8_t> turned) {
    if (clusters.clusters.empty()) return {0.0, 0.0};
    Evaluation e{clusters, tree, turned, point, clusterTolerance};
    Evaluate(e, 0);
    return {(e.solidAngle + e.expanded) / kFourPi, e.bound};
}

}  // namespace MeshQueries::detail

namespace MeshQueries::detail {

bool WindingNumberExceedsHalf(const WindingNumberTree& clusters, const TriangleObjectTree& tree, const Point3& point,
                              std::span<const std::uint8_t> turned) {
    // The bound of a pass grows about as the square root of its cluster tolerance (the clusters it
    // expands lie in shells whose count grows as 1/sqrt(tolerance)), so a pass that leaves the
    // value undecided is followed by one whose tolerance aims at half the gap it found. Every pass
    // starts afresh: most queries end after the first, and keeping its clusters for refinement
    // (a heap by bound) measured slower.
    double tolerance = 3e-3;
    for (int pass = 0; pass < 4; ++pass) {
        const WindingNumber w = ComputeWindingNumber(clusters, tree, point, tolerance, turned);
        const double gap = std::abs(w.value - 0.5);
        if (gap > w.errorBound) return w.value > 0.5;
        const double ratio = 0.5 * gap / w.errorBound;
        tolerance *= std::clamp(ratio * ratio, 1e-4, 0.1);
    }
    return ComputeWindingNumber(clusters, tree, point, 0.0, turned).value > 0.5;
}

}  // namespace MeshQueries::detail
