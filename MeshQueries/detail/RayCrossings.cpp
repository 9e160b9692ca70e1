#include "MeshQueries/detail/RayCrossings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MeshQueries::detail {

namespace {

// A unit vector mostly along one axis but off every axis and grid diagonal by irrational-looking
// amounts, so that integer meshes rarely put an edge or a corner exactly in the ray's way. The axis
// and the signs are chosen per point.
constexpr double kMajor = 0.9359591015308069, kMinor1 = 0.2625433462209163, kMinor2 = 0.2345678901234568;
// Each predicate is a sum of products of differences; 32 units in the last place of its magnitude
// bound cover their rounding with room to spare.
constexpr double kRelativeError = 32.0 * std::numeric_limits<double>::epsilon();

struct RayWalk {
    const TriangleObjectTree& tree;
    Point3 origin;
    double direction[3];
    double inverse[3];
    int count = 0;
    bool undecided = false;
};

// Whether the ray meets the box (slab test). The boxes are widened by one unit around their
// triangles, far more than the rounding of this test, so a triangle the ray meets is never missed.
bool RayMeetsBox(const RayWalk& walk, const TriangleBox& box) {
    double enter = 0.0, leave = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        double t0 = (static_cast<double>(box.min[a]) - walk.origin[a]) * walk.inverse[a];
        double t1 = (static_cast<double>(box.max[a]) - walk.origin[a]) * walk.inverse[a];
        if (t0 > t1) std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
    }
    return enter <= leave;
}

// d . (u x v).
double Triple(const double (&d)[3], const double (&u)[3], const double (&v)[3]) {
    return d[0] * (u[1] * v[2] - u[2] * v[1]) + d[1] * (u[2] * v[0] - u[0] * v[2]) + d[2] * (u[0] * v[1] - u[1] * v[0]);
}

// -1, 0 (undecided) or +1: the sign of `value` when it exceeds `bound`.
int SignBeyond(double value, double bound) { return value > bound ? 1 : (value < -bound ? -1 : 0); }

// Adds the triangle's crossing to the count, or marks the walk undecided.
void CrossTriangle(RayWalk& walk, const MStlTriangle& triangle) {
    double c[3][3];
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const MStlVertex& v = triangle.GetVertex(k);
        c[k][0] = static_cast<double>(v.x) - walk.origin[0];
        c[k][1] = static_cast<double>(v.y) - walk.origin[1];
        c[k][2] = static_cast<double>(v.z) - walk.origin[2];
        for (int a = 0; a < 3; ++a) largest = std::max(largest, std::abs(c[k][a]));
    }
    // Every product term of a triple is below largest^2 (the direction is a unit vector), and six of
    // them are summed; the determinant's six terms are below largest^3.
    const double tripleBound = kRelativeError * 6.0 * largest * largest;
    const int s0 = SignBeyond(Triple(walk.direction, c[0], c[1]), tripleBound);
    const int s1 = SignBeyond(Triple(walk.direction, c[1], c[2]), tripleBound);
    if (s0 * s1 < 0) return;  // the line misses the triangle
    const int s2 = SignBeyond(Triple(walk.direction, c[2], c[0]), tripleBound);
    if (s0 * s2 < 0 || s1 * s2 < 0) return;
    if (s0 == 0 || s1 == 0 || s2 == 0) {
        walk.undecided = true;  // through an edge or a corner, or a degenerate triangle in the way
        return;
    }
    // The line crosses the inside of the triangle; the ray does when det(c0, c1, c2), whose sign
    // tells the side of the plane the point lies on, has the sign of d . normal (= s0).
    const double* a = c[0];
    const double* b = c[1];
    const double* d = c[2];
    const double det = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                       a[2] * (b[0] * d[1] - b[1] * d[0]);
    const int side = SignBeyond(det, kRelativeError * 6.0 * largest * largest * largest);
    if (side == 0) {
        walk.undecided = true;  // the point lies on the triangle or next to it
        return;
    }
    if (side == s0) walk.count += s0;
}

void Walk(RayWalk& walk, const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end) {
    if (block != nullptr) {
        const ChildBlockRanges children = DecodeChildBlock(block, begin, end);
        for (unsigned j = 0; j < children.count && !walk.undecided; ++j) {
            if (RayMeetsBox(walk, block[j].box)) Walk(walk, block[j].children, children.begin[j], children.end[j]);
        }
        return;
    }
    for (std::uint64_t i = begin; i < end && !walk.undecided; ++i) CrossTriangle(walk, *walk.tree.objects[i]);
}

}  // namespace

std::optional<int> CountRayCrossings(const TriangleObjectTree& tree, const Point3& point) {
    if (!(std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))) return std::nullopt;
    // Mostly along the axis on which the mesh's box is left soonest, and towards the nearer side on
    // the other two: the shorter the ray, the fewer boxes it meets.
    RayWalk walk{tree, point, {}, {}};
    double gap[3];
    bool up[3];
    for (int a = 0; a < 3; ++a) {
        const double above = static_cast<double>(tree.root.box.max[a]) - point[a];
        const double below = point[a] - static_cast<double>(tree.root.box.min[a]);
        up[a] = above < below;
        gap[a] = up[a] ? above : below;
    }
    const int major = gap[0] <= gap[1] && gap[0] <= gap[2] ? 0 : (gap[1] <= gap[2] ? 1 : 2);
    for (int a = 0; a < 3; ++a) {
        const double length = a == major ? kMajor : (a == (major + 1) % 3 ? kMinor1 : kMinor2);
        walk.direction[a] = up[a] ? length : -length;
        walk.inverse[a] = 1.0 / walk.direction[a];
    }
    if (RayMeetsBox(walk, tree.root.box)) Walk(walk, tree.root.children, 0, tree.objects.size());
    if (walk.undecided) return std::nullopt;
    return walk.count;
}

}  // namespace MeshQueries::detail
