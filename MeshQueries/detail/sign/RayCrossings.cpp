#include "MeshQueries/detail/sign/RayCrossings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MeshQueries/detail/kernels/BlockBoxDistances.h"
#include "MeshQueries/detail/kernels/BlockRayHits.h"
#include "MeshQueries/detail/tree/ForEachLeafWhere.h"
#include "MeshQueries/detail/tree/Prefetch.h"

namespace MeshQueries::detail {

namespace {

// A unit vector mostly along one axis but off every axis and grid diagonal by irrational-looking
// amounts, so that integer meshes rarely put an edge or a corner exactly in the ray's way. The axis
// and the signs are chosen per point.
constexpr double kMajor = 0.9359591015308069, kMinor1 = 0.2625433462209163, kMinor2 = 0.2345678901234568;
// Each predicate is a sum of products of differences; 32 units in the last place of its magnitude
// bound cover their rounding with room to spare.
constexpr double kRelativeError = 32.0 * std::numeric_limits<double>::epsilon();

// A ray's start and direction. The slab tests of the boxes (RayMeetsBox) are far more precise
// than needed: the boxes are widened by one unit around their triangles, far more than the test's
// rounding, so a triangle the ray meets is never missed.
struct Ray {
    RaySlabs slabs;
    double direction[3];
};

struct RayWalk {
    const TriangleObjectTree& tree;
    std::span<const std::uint8_t> turned;
    Ray ray;
    int count = 0;
    bool undecided = false;
};

// The ray from `point`: mostly along the axis on which the mesh's box is left soonest, and
// towards the nearer side on the other two: the shorter the ray, the fewer boxes it meets.
Ray MakeRay(const TriangleObjectTree& tree, const Point3& point) {
    Ray ray{{{point[0], point[1], point[2]}, {}}, {}};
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
        ray.direction[a] = up[a] ? length : -length;
        ray.slabs.inverse[a] = 1.0 / ray.direction[a];
    }
    return ray;
}

// d . (u x v).
double Triple(const double (&d)[3], const double (&u)[3], const double (&v)[3]) {
    return d[0] * (u[1] * v[2] - u[2] * v[1]) + d[1] * (u[2] * v[0] - u[0] * v[2]) + d[2] * (u[0] * v[1] - u[1] * v[0]);
}

// -1, 0 (undecided) or +1: the sign of `value` when it exceeds `bound`.
int SignBeyond(double value, double bound) { return value > bound ? 1 : (value < -bound ? -1 : 0); }

// What a triangle adds to the crossing count (-1, 0 or +1), or kUndecided.
constexpr int kUndecided = 2;

int CrossTriangle(const Ray& ray, const MStlTriangle& triangle) {
    double c[3][3];
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const MStlVertex& v = triangle.GetVertex(k);
        c[k][0] = static_cast<double>(v.x) - ray.slabs.origin[0];
        c[k][1] = static_cast<double>(v.y) - ray.slabs.origin[1];
        c[k][2] = static_cast<double>(v.z) - ray.slabs.origin[2];
        for (int a = 0; a < 3; ++a) largest = std::max(largest, std::abs(c[k][a]));
    }
    // Every product term of a triple is below largest^2 (the direction is a unit vector), and six of
    // them are summed; the determinant's six terms are below largest^3.
    const double tripleBound = kRelativeError * 6.0 * largest * largest;
    const int s0 = SignBeyond(Triple(ray.direction, c[0], c[1]), tripleBound);
    const int s1 = SignBeyond(Triple(ray.direction, c[1], c[2]), tripleBound);
    if (s0 * s1 < 0) return 0;  // the line misses the triangle
    const int s2 = SignBeyond(Triple(ray.direction, c[2], c[0]), tripleBound);
    if (s0 * s2 < 0 || s1 * s2 < 0) return 0;
    if (s0 == 0 || s1 == 0 || s2 == 0) {
        return kUndecided;  // through an edge or a corner, or a degenerate triangle in the way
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
        return kUndecided;  // the point lies on the triangle or next to it
    }
    return side == s0 ? s0 : 0;
}

// A crossing of triangle i, counted the other way when the triangle is read turned around. Only a
// triangle the ray crosses is looked up.
int Oriented(int crossing, std::span<const std::uint8_t> turned, std::uint64_t i) {
    return crossing != 0 && !turned.empty() && turned[i] != 0 ? -crossing : crossing;
}

// Adds the crossings of the triangles [begin, end) to the count; stops at an undecided one.
void CrossLeaf(RayWalk& walk, std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) {
        const int crossing = CrossTriangle(walk.ray, *walk.tree.objects[i]);
        if (crossing == kUndecided) {
            walk.undecided = true;
            return;
        }
        walk.count += Oriented(crossing, walk.turned, i);
    }
}

// Rays walked together. One ray's walk waits on memory most of the time: every child block it
// enters and every triangle it tests (handle, record, corners) is a load that depends on the one
// before, from a tree far larger than the cache. Walking several rays in turn, each ray's next
// block is asked for when it is found and read only after the other rays have taken a step, so
// that the loads of all of them overlap.

// A step of a ray's walk still to be taken: a child block to test, with its owner's object range,
// or (block null) the triangles [begin, end) of a leaf, whose handles, then records, then
// corners are asked for one step before they are read.
enum class Stage : std::uint32_t { Block, Handles, Records, Corners };

struct PendingStep {
    const TriangleObjectTree::Node* block;
    std::uint32_t begin, end;
    Stage stage;
};

// Leaves of more triangles than this are tested as soon as they are reached.
constexpr std::uint32_t kStagedLeaf = 16;

// Trees at most this deep are walked together (deeper ones one ray at a time). A step taken off a
// ray's stack puts at most three back, so the stack never holds more than two steps per level
// above the one being taken, plus three.
constexpr std::uint64_t kTogetherDepth = 48;
constexpr unsigned kLanes = 16;

struct RayLane {
    WideRaySlabs wide;  // with the wide box tests
    Ray ray;
    int count;
    bool undecided;
    bool live;
    std::size_t point;
    std::uint32_t top;
    PendingStep stack[2 * kTogetherDepth + 3];
};

// Takes one step of the lane's walk.
template <bool kWide>
void TakeStep(const TriangleObjectTree& tree, std::span<const std::uint8_t> turned, RayLane& lane) {
    const PendingStep step = lane.stack[--lane.top];
    if (step.stage == Stage::Handles && step.end - step.begin <= kStagedLeaf) {
        for (std::uint32_t i = step.begin; i < step.end; ++i) PrefetchLine(tree.objects[i].triangle);
        lane.stack[lane.top++] = {nullptr, step.begin, step.end, Stage::Records};
        return;
    }
    if (step.stage == Stage::Records) {
        for (std::uint32_t i = step.begin; i < step.end; ++i) PrefetchTriangleCorners(*tree.objects[i]);
        lane.stack[lane.top++] = {nullptr, step.begin, step.end, Stage::Corners};
        return;
    }
    if (step.stage != Stage::Block) {
        for (std::uint32_t i = step.begin; i < step.end; ++i) {
            const int crossing = CrossTriangle(lane.ray, *tree.objects[i]);
            if (crossing == kUndecided) {
                lane.undecided = true;
                lane.top = 0;
                return;
            }
            lane.count += Oriented(crossing, turned, i);
        }
        return;
    }
    const ChildBlockRanges children = DecodeChildBlock(step.block, step.begin, step.end);
    unsigned hits;
    if constexpr (kWide) {
        hits = BlockRayHitsWide(lane.wide, step.block, children.count);
    } else {
        hits = BlockRayHitsPortable(lane.ray.slabs, step.block, children.count);
    }
    for (; hits != 0; hits &= hits - 1) {
        const unsigned j = static_cast<unsigned>(__builtin_ctz(hits));
        const TriangleObjectTree::Node& child = step.block[j];
        if (child.children != nullptr) {
            PrefetchChildBlock(child.children);
        } else {
            PrefetchLine(&tree.objects[children.begin[j]]);
        }
        lane.stack[lane.top++] = {child.children, static_cast<std::uint32_t>(children.begin[j]),
                                  static_cast<std::uint32_t>(children.end[j]),
                                  child.children != nullptr ? Stage::Block : Stage::Handles};
    }
}

}  // namespace

std::optional<int> CountRayCrossings(const TriangleObjectTree& tree, const Point3& point,
                                     std::span<const std::uint8_t> turned) {
    if (!(std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))) return std::nullopt;
    RayWalk walk{tree, turned, MakeRay(tree, point)};
    ForEachLeafWhere(
        tree, [&](const auto& walked) { return RayMeetsBox(walk.ray.slabs, walked.node.box); },
        [&](std::uint64_t begin, std::uint64_t end) {
            CrossLeaf(walk, begin, end);
            return !walk.undecided;
        });
    if (walk.undecided) return std::nullopt;
    return walk.count;
}

namespace {

template <bool kWide>
void WalkTogether(const TriangleObjectTree& tree, std::span<const Point3> points, std::span<std::optional<int>> counts,
                  std::span<const std::uint8_t> turned) {
    const std::uint32_t objectCount = static_cast<std::uint32_t>(tree.objects.size());
    std::size_t next = 0;
    // Puts the next point that needs a walk into the lane; false when none is left.
    const auto start = [&](RayLane& lane) {
        while (next < points.size()) {
            const std::size_t k = next++;
            const Point3& point = points[k];
            if (!(std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))) {
                counts[k] = std::nullopt;
                continue;
            }
            lane.ray = MakeRay(tree, point);
            if constexpr (kWide) MakeWideRaySlabs(lane.ray.slabs, lane.wide);
            if (!RayMeetsBox(lane.ray.slabs, tree.root.box)) {
                counts[k] = 0;
                continue;
            }
            lane.count = 0;
            lane.undecided = false;
            lane.point = k;
            PrefetchChildBlock(tree.root.children);
            lane.stack[0] = {tree.root.children, 0, objectCount, Stage::Block};
            lane.top = 1;
            return true;
        }
        return false;
    };
    RayLane lanes[kLanes];
    unsigned live = 0;
    for (RayLane& lane : lanes) {
        lane.live = start(lane);
        live += lane.live ? 1 : 0;
    }
    while (live > 0) {
        for (RayLane& lane : lanes) {
            if (!lane.live) continue;
            if (lane.top != 0) {
                TakeStep<kWide>(tree, turned, lane);
                continue;
            }
            counts[lane.point] = lane.undecided ? std::nullopt : std::optional<int>(lane.count);
            lane.live = start(lane);
            live -= lane.live ? 0 : 1;
        }
    }
}

}  // namespace

void CountRayCrossingsTogether(const TriangleObjectTree& tree, std::span<const Point3> points,
                               std::span<std::optional<int>> counts, std::span<const std::uint8_t> turned) {
    if (tree.root.children == nullptr || tree.maxDepth > kTogetherDepth) {
        for (std::size_t k = 0; k < points.size(); ++k) counts[k] = CountRayCrossings(tree, points[k], turned);
    } else if (WideBoxDistancesAvailable()) {
        WalkTogether<true>(tree, points, counts, turned);
    } else {
        WalkTogether<false>(tree, points, counts, turned);
    }
}

}  // namespace MeshQueries::detail
