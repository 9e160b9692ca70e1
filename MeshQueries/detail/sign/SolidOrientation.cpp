#include "MeshQueries/detail/sign/SolidOrientation.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/kernels/BlockRayHits.h"
#include "MeshQueries/detail/tree/ForEachLeafWhere.h"

namespace MeshQueries::detail {

namespace {

// Exact products of integer coordinates need up to 104 bits here.
__extension__ typedef __int128 Int128;

constexpr std::uint32_t kNone = 0xffffffffu;

int Sign(Int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The connected components: triangles joined through shared edges, numbered in the order of their
// first triangles.
struct Components {
    std::vector<std::uint32_t> of;  // per triangle
    std::uint32_t count = 0;
};

// Below this many triangles the loops run on the calling thread.
constexpr std::size_t kGrain = 8192;

template <class Body>
void ForEachChunk(std::size_t n, const Body& body) {
    if (n <= kGrain) {
        body(std::size_t{0}, n);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

// A union-find forest over the triangles that many threads link at once. A root is only ever linked
// below a smaller index, by a compare-and-swap that fails if another thread linked it first, so every
// parent has a smaller index than its child (no cycles) and each tree's root is the smallest index
// of its component, whatever order the links were made in. Finding a root halves the path it walks;
// a stale parent read meanwhile only makes the walk longer.
class ConcurrentForest {
public:
    explicit ConcurrentForest(std::size_t n) : parent_(n) {
        ForEachChunk(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) parent_[i].store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
        });
    }

    std::uint32_t Root(std::uint32_t x) {
        for (;;) {
            std::uint32_t p = parent_[x].load(std::memory_order_relaxed);
            if (p == x) return x;
            const std::uint32_t grandparent = parent_[p].load(std::memory_order_relaxed);
            if (grandparent != p) parent_[x].compare_exchange_weak(p, grandparent, std::memory_order_relaxed);
            x = grandparent;
        }
    }

    void Link(std::uint32_t a, std::uint32_t b) {
        for (;;) {
            a = Root(a);
            b = Root(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            std::uint32_t expected = a;
            if (parent_[a].compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
        }
    }

private:
    std::vector<std::atomic<std::uint32_t>> parent_;
};

Components FindComponents(const MeshTopology& topology) {
    const std::size_t n = topology.triangleEdges.size();
    ConcurrentForest forest(n);
    // The first triangle to reach an edge leaves its index there; the second links itself to it.
    std::vector<std::atomic<std::uint32_t>> firstOnEdge(topology.edgeNormals.size());
    ForEachChunk(firstOnEdge.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) firstOnEdge[e].store(kNone, std::memory_order_relaxed);
    });
    ForEachChunk(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            for (const std::uint32_t edge : topology.triangleEdges[t]) {
                if (edge == kNoEdge) continue;
                std::uint32_t other = kNone;
                if (!firstOnEdge[edge].compare_exchange_strong(other, static_cast<std::uint32_t>(t),
                                                               std::memory_order_relaxed))
                    forest.Link(other, static_cast<std::uint32_t>(t));
            }
        }
    });
    Components components;
    components.of.resize(n);
    ForEachChunk(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) components.of[t] = forest.Root(static_cast<std::uint32_t>(t));
    });
    // Roots are first triangles: number them in order, then give every triangle its root's number.
    std::vector<std::uint32_t> number(n);
    for (std::size_t t = 0; t < n; ++t) {
        if (components.of[t] == t) number[t] = components.count++;
    }
    ForEachChunk(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) components.of[t] = number[components.of[t]];
    });
    return components;
}

// Six times a component's enclosed volume, exactly, unless the sum left 128 bits.
struct ExactVolume {
    std::uint32_t component;
    Int128 volume6;
    bool overflow;
};

// Which way each component faces: the sign of six times its enclosed volume, summed exactly over its
// triangles as tetrahedra from one common apex (any apex gives the same sum on a closed surface).
// Each term is below 2^99; a component whose sum would leave 128 bits (far beyond any real mesh) is
// taken to face outward. The triangles are summed in fixed chunks, runs of one component at a
// time, and the chunks' runs then in chunk order, so the sums do not depend on the threads.
std::vector<std::uint8_t> FacesInward(std::span<const TriangleCorners> triangles, const Components& components,
                                      const TriangleBox& box) {
    std::int64_t apex[3];
    for (int a = 0; a < 3; ++a) apex[a] = (std::int64_t{box.min[a]} + std::int64_t{box.max[a]}) / 2;
    const std::size_t chunks = (triangles.size() + kGrain - 1) / kGrain;
    std::vector<std::vector<ExactVolume>> runs(chunks);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t chunk = r.begin(); chunk != r.end(); ++chunk) {
            const std::size_t end = std::min(triangles.size(), (chunk + 1) * kGrain);
            for (std::size_t t = chunk * kGrain; t < end; ++t) {
                std::int64_t c[3][3];
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) c[k][a] = std::int64_t{triangles[t][3 * k + a]} - apex[a];
                const Int128 term = c[0][0] * (Int128{c[1][1]} * c[2][2] - Int128{c[1][2]} * c[2][1]) -
                                    c[0][1] * (Int128{c[1][0]} * c[2][2] - Int128{c[1][2]} * c[2][0]) +
                                    c[0][2] * (Int128{c[1][0]} * c[2][1] - Int128{c[1][1]} * c[2][0]);
                std::vector<ExactVolume>& own = runs[chunk];
                if (own.empty() || own.back().component != components.of[t]) own.push_back({components.of[t], 0, false});
                own.back().overflow = own.back().overflow || __builtin_add_overflow(own.back().volume6, term, &own.back().volume6);
            }
        }
    });
    std::vector<Int128> volume6(components.count, 0);
    std::vector<std::uint8_t> overflow(components.count, 0);
    for (const std::vector<ExactVolume>& chunk : runs) {
        for (const ExactVolume& run : chunk) {
            overflow[run.component] |= run.overflow || __builtin_add_overflow(volume6[run.component], run.volume6,
                                                                                &volume6[run.component]);
        }
    }
    std::vector<std::uint8_t> inward(components.count);
    for (std::uint32_t k = 0; k < components.count; ++k) inward[k] = !overflow[k] && volume6[k] < 0 ? 1 : 0;
    return inward;
}

// A ray in three times the integer unit (so that a triangle's centroid, the sum of its corners, is
// an integer point), along an integer direction with no zero component.
struct ExactRay {
    std::int64_t origin[3];
    std::int64_t direction[3];
};

// What a triangle does to the ray: kMisses, kCrosses (through its inside) or kUndecided (the ray
// meets an edge or a corner, or starts in the triangle's plane inside it).
enum class Crossing { kMisses, kCrosses, kUndecided };

Crossing CrossExactly(const ExactRay& ray, const TriangleCorners& t) {
    std::int64_t c[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) c[k][a] = 3 * std::int64_t{t[3 * k + a]} - ray.origin[a];
    // d . (u x v), below 2^81 for offsets below 2^34 and directions below 2^10.
    const auto triple = [&](const std::int64_t (&u)[3], const std::int64_t (&v)[3]) {
        const std::int64_t* d = ray.direction;
        return d[0] * (Int128{u[1]} * v[2] - Int128{u[2]} * v[1]) + d[1] * (Int128{u[2]} * v[0] - Int128{u[0]} * v[2]) +
               d[2] * (Int128{u[0]} * v[1] - Int128{u[1]} * v[0]);
    };
    const int s0 = Sign(triple(c[0], c[1])), s1 = Sign(triple(c[1], c[2])), s2 = Sign(triple(c[2], c[0]));
    if (s0 * s1 < 0 || s0 * s2 < 0 || s1 * s2 < 0) return Crossing::kMisses;  // the line misses the triangle
    if (s0 == 0 || s1 == 0 || s2 == 0) return Crossing::kUndecided;
    // The line crosses the triangle's inside; the ray does when the start lies on the side of the
    // plane that the direction leaves: det(c0, c1, c2) has the sign of d . normal (= s0).
    const Int128 det = c[0][0] * (Int128{c[1][1]} * c[2][2] - Int128{c[1][2]} * c[2][1]) -
                       c[0][1] * (Int128{c[1][0]} * c[2][2] - Int128{c[1][2]} * c[2][0]) +
                       c[0][2] * (Int128{c[1][0]} * c[2][1] - Int128{c[1][1]} * c[2][0]);
    if (det == 0) return Crossing::kUndecided;
    return Sign(det) == s0 ? Crossing::kCrosses : Crossing::kMisses;
}

// Directions of the rays tried, mostly along one axis and off every axis and grid diagonal.
constexpr std::int64_t kDirections[3][3] = {{977, 263, 131}, {941, 317, 229}, {953, 199, 293}};
// Triangles of a component whose centroids are tried as starts, and rays tried from each.
constexpr std::size_t kStarts = 8;
constexpr int kRaysPerStart = 3;

struct Placement {
    bool placed = false;
    std::vector<std::uint32_t> enclosers;  // the components whose inside holds the start, ascending
};

// The components that hold component `self`, from the crossings of a ray from the centroid of one
// of its triangles with every other component's triangles: an odd count for a closed component
// that the start does not lie on means the start is inside it.
Placement Place(std::uint32_t self, std::span<const std::uint32_t> members, std::span<const TriangleCorners> triangles,
                const MeshTopology& topology, const Components& components, const TriangleObjectTree& tree) {
    Placement placement;
    std::vector<std::uint32_t> crossed;
    for (std::size_t s = 0; s < kStarts; ++s) {
        const std::uint32_t start = members[s * members.size() / kStarts];
        const Point3& normal = topology.faceNormals[start];
        if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) continue;  // no inside to start from
        if (s != 0 && start == members[(s - 1) * members.size() / kStarts]) continue;
        for (int r = 0; r < kRaysPerStart; ++r) {
            ExactRay ray;
            RaySlabs slabs;
            // Along the axis on which the root box is left soonest (the next one for a later ray),
            // towards the nearer side on each axis.
            double gap[3];
            bool up[3];
            for (int a = 0; a < 3; ++a) {
                ray.origin[a] = std::int64_t{triangles[start][a]} + triangles[start][3 + a] + triangles[start][6 + a];
                slabs.origin[a] = static_cast<double>(ray.origin[a]) / 3.0;
                const double above = static_cast<double>(tree.root.box.max[a]) - slabs.origin[a];
                const double below = slabs.origin[a] - static_cast<double>(tree.root.box.min[a]);
                up[a] = above < below;
                gap[a] = up[a] ? above : below;
            }
            const int major = (r + (gap[0] <= gap[1] && gap[0] <= gap[2] ? 0 : (gap[1] <= gap[2] ? 1 : 2))) % 3;
            for (int k = 0; k < 3; ++k) {
                const int a = (major + k) % 3;
                ray.direction[a] = up[a] ? kDirections[r][k] : -kDirections[r][k];
                slabs.inverse[a] = 1.0 / static_cast<double>(ray.direction[a]);
            }
            crossed.clear();
            bool decided = true;
            ForEachLeafWhere(
                tree, [&](const auto& walked) { return RayMeetsBox(slabs, walked.node.box); },
                [&](std::uint64_t begin, std::uint64_t end) {
                    for (std::uint64_t i = begin; i < end; ++i) {
                        const std::uint32_t component = components.of[i];
                        if (component == self) continue;
                        const Crossing crossing = CrossExactly(ray, triangles[i]);
                        if (crossing == Crossing::kUndecided) {
                            const Point3& n = topology.faceNormals[i];
                            // A triangle without area crosses nothing; its sides are other triangles'.
                            if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) continue;
                            decided = false;
                            return false;
                        }
                        if (crossing == Crossing::kCrosses) crossed.push_back(component);
                    }
                    return true;
                });
            if (!decided) continue;
            std::sort(crossed.begin(), crossed.end());
            for (std::size_t i = 0; i < crossed.size();) {
                std::size_t j = i;
                while (j < crossed.size() && crossed[j] == crossed[i]) ++j;
                if ((j - i) % 2 == 1) placement.enclosers.push_back(crossed[i]);
                i = j;
            }
            placement.placed = true;
            return placement;
        }
    }
    return placement;
}

}  // namespace

SolidOrientation OrientSolid(std::span<const TriangleCorners> triangles, const MeshTopology& topology,
                             const TriangleObjectTree& tree) {
    SolidOrientation orientation;
    if (triangles.empty() || !topology.IsClosedAndOriented()) return orientation;
    const Components components = FindComponents(topology);
    const std::vector<std::uint8_t> inward = FacesInward(triangles, components, tree.root.box);
    if (std::find(inward.begin(), inward.end(), 1) == inward.end()) return orientation;

    // The triangles of each component, in tree order.
    std::vector<std::uint32_t> first(components.count + 1, 0), members(triangles.size());
    for (const std::uint32_t c : components.of) ++first[c + 1];
    std::partial_sum(first.begin(), first.end(), first.begin());
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::uint32_t t = 0; t < triangles.size(); ++t) members[next[components.of[t]]++] = t;
    }
    std::vector<Placement> placements(components.count);
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, components.count, 16),
                      [&](const tbb::blocked_range<std::uint32_t>& range) {
                          for (std::uint32_t c = range.begin(); c != range.end(); ++c) {
                              const std::span<const std::uint32_t> own(members.data() + first[c], first[c + 1] - first[c]);
                              placements[c] = Place(c, own, triangles, topology, components, tree);
                          }
                      });

    // A component inside no other (or one that could not be placed) answers for itself; any other
    // follows the first outermost component that holds it.
    const auto outermost = [&](std::uint32_t c) { return !placements[c].placed || placements[c].enclosers.empty(); };
    std::vector<std::uint8_t> turnComponent(components.count, 0);
    for (std::uint32_t c = 0; c < components.count; ++c) {
        if (outermost(c)) {
            turnComponent[c] = inward[c];
            orientation.inwardComponents += inward[c];
            continue;
        }
        for (const std::uint32_t holder : placements[c].enclosers) {
            if (outermost(holder)) {
                turnComponent[c] = inward[holder];
                break;
            }
        }
    }
    if (orientation.inwardComponents == 0) return orientation;  // every inward shell is a cavity
    orientation.turned.resize(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) orientation.turned[t] = turnComponent[components.of[t]];
    return orientation;
}

}  // namespace MeshQueries::detail
