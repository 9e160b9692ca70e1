#include "MeshQueries/detail/index/SlabIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

namespace {

using Block = SlabIndex::Block;
using Slab = SlabIndex::Slab;
constexpr std::uint32_t kNone = SlabIndex::kNone;
constexpr std::uint64_t kMinObjects = SlabIndex::kMinObjects;

// Subtrees of fewer objects than this are indexed by one task each.
constexpr std::uint64_t kPartObjects = 8192;
// Child indices from here on name a deferred subtree while the top is fitted.
constexpr std::uint32_t kDeferredBase = std::uint32_t{1} << 31;

struct Pending {
    unsigned count;
    std::uint64_t begin[3];
    std::uint64_t end[3];
    std::uint32_t child[3];
    double boxMin[3][3];  // the nodes' boxes
    double boxMax[3][3];
};

// A subtree left to a task of its own: node `node` of top record `record`.
template <class TreeNode>
struct DeferredOf {
    std::uint32_t record;
    unsigned node;
    const TreeNode* block;
    std::uint64_t begin;
    std::uint64_t end;
};

// Records of one part of the tree, indexed within it; a record's children come after it.
struct Part {
    std::vector<Pending> pending;
    std::vector<Block> blocks;
    std::vector<std::array<double, 9>> sums;  // each node's normal sum
};

// Far above the rounding of the products and sums above (see there), far below a unit.
constexpr double kMargin = 0x1p-10;

// The largest float at most x.
float FloatAtMost(double x) {
    float f = float(x);
    if (double(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// std::min and std::max of values that are not NaN, without a branch: the extremes of
// products met in no particular order, whose comparisons a branch would mispredict (the fit
// took half as long again with them).
double Min(double a, double b) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(b), _mm_set_sd(a)));
#else
    return std::min(a, b);
#endif
}
double Max(double a, double b) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(b), _mm_set_sd(a)));
#else
    return std::max(a, b);
#endif
}

// The unit direction of `sum` in floats, or the z axis where it has none.
void SetNormal(const double* sum, Slab& slab) {
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (length > 0.0 && std::isfinite(length)) {
        for (int a = 0; a < 3; ++a) slab.normal[a] = float(sum[a] / length);
    } else {
        slab.normal[0] = 0.0f, slab.normal[1] = 0.0f, slab.normal[2] = 1.0f;
    }
}

Slab Unbounded() {
    const float inf = std::numeric_limits<float>::infinity();
    return Slab{{0.0f, 0.0f, 1.0f}, -inf, inf};
}

// Pre-order over the blocks of nodes of at least kMinObjects objects: the first block first.
// Returns the record's index, or kNone. With `deferred`, the blocks of nodes of fewer than
// kPartObjects objects are not collected but noted there (their index left to be set).
template <class TreeNode>
std::uint32_t Collect(const TreeNode* block, std::uint64_t begin, std::uint64_t end,
                             std::vector<Pending>& pending, std::vector<DeferredOf<TreeNode>>* deferred) {
    if (block == nullptr || end - begin < kMinObjects) return kNone;
    const auto at = static_cast<std::uint32_t>(pending.size());
    pending.emplace_back();
    const unsigned count = block[0].startOrCount == 3 ? 3u : 2u;
    Pending p{count, {}, {}, {kNone, kNone, kNone}, {}, {}};
    for (unsigned j = 0; j < count; ++j) {
        p.begin[j] = j == 0 ? begin : std::uint64_t{block[j].startOrCount};
        p.end[j] = j + 1 < count ? std::uint64_t{block[j + 1].startOrCount} : end;
        for (int a = 0; a < 3; ++a) {
            p.boxMin[j][a] = static_cast<double>(block[j].box.min[a]);
            p.boxMax[j][a] = static_cast<double>(block[j].box.max[a]);
        }
    }
    for (unsigned j = 0; j < count; ++j) {
        const TreeNode* const children = block[j].children;
        const std::uint64_t size = p.end[j] - p.begin[j];
        if (deferred != nullptr && children != nullptr && size >= kMinObjects && size < kPartObjects) {
            deferred->push_back({at, j, children, p.begin[j], p.end[j]});
        } else {
            p.child[j] = Collect(children, p.begin[j], p.end[j], pending, deferred);
        }
    }
    pending[at] = p;
    return at;
}

// The slab of objects [begin, end) across their mean normal (the sum of their corners' cross
// products, written to `sum`; any direction gives a valid slab, this one a thin one for a
// patch of surface).


template <class CornersOf, class Request>
Slab FitToCorners(std::uint64_t begin, std::uint64_t end, std::uint64_t count, const CornersOf& cornersOf,
                         const Request& request, double* sum) {
    constexpr std::uint64_t kAhead = 16;
    double x = 0.0, y = 0.0, z = 0.0;
    for (std::uint64_t i = begin; i < end; ++i) {
        if (i + 2 * kAhead < count) request(i + 2 * kAhead, 0);
        if (i + kAhead < count) request(i + kAhead, 1);
        const auto c = cornersOf(i);
        const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        x += u[1] * v[2] - u[2] * v[1];
        y += u[2] * v[0] - u[0] * v[2];
        z += u[0] * v[1] - u[1] * v[0];
    }
    sum[0] = x, sum[1] = y, sum[2] = z;
    Slab slab{};
    SetNormal(sum, slab);
    const double n0 = slab.normal[0], n1 = slab.normal[1], n2 = slab.normal[2];
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (std::uint64_t i = begin; i < end; ++i) {
        const auto c = cornersOf(i);
        const double p0 = n0 * c[0][0] + n1 * c[0][1] + n2 * c[0][2];
        const double p1 = n0 * c[1][0] + n1 * c[1][1] + n2 * c[1][2];
        const double p2 = n0 * c[2][0] + n1 * c[2][1] + n2 * c[2][2];
        // The object's extremes first, then the running ones: one step of each chain per object.
        lo = Min(lo, Min(Min(p0, p1), p2));
        hi = Max(hi, Max(Max(p0, p1), p2));
    }
    // The products are within 2^-19 of the exact ones (coordinates below 2^31); the rounding
    // outwards to floats keeps them inside.
    if (!(lo <= hi)) return Unbounded();
    slab.lo = FloatAtMost(lo - kMargin);
    slab.hi = -FloatAtMost(-(hi + kMargin));
    return slab;
}

// The slab across the direction of `sum` of a node whose child block has the slabs of
// `children` and the boxes of `pending`. Each child's corners X have m . X in [lo, hi] (m its
// slab's normal) and lie in its box; with n = a m + r (a = n . m), n . X = a (m . X) + r . X,
// bounded by a times the child's slab plus the extremes of r . X over its box, and by the
// extremes of n . X over the box alone. The exact value of n - a m - r as computed, like every
// rounding here, moves these by less than 2^-15 for coordinates below 2^32: kMargin covers it.
Slab FitToChildren(const double* sum, const Block& children, const Pending& pending) {
    Slab slab{};
    SetNormal(sum, slab);
    const double n[3] = {slab.normal[0], slab.normal[1], slab.normal[2]};
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (unsigned i = 0; i < pending.count; ++i) {
        const Slab& c = children.slab[i];
        const double* const bmin = pending.boxMin[i];
        const double* const bmax = pending.boxMax[i];
        double boxLo = 0.0, boxHi = 0.0;
        for (int a = 0; a < 3; ++a) {
            boxLo += std::min(n[a] * bmin[a], n[a] * bmax[a]);
            boxHi += std::max(n[a] * bmin[a], n[a] * bmax[a]);
        }
        double childLo = boxLo, childHi = boxHi;
        if (std::isfinite(c.lo) && std::isfinite(c.hi)) {
            const double m[3] = {c.normal[0], c.normal[1], c.normal[2]};
            const double along = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
            double restLo = 0.0, restHi = 0.0;
            for (int a = 0; a < 3; ++a) {
                const double r = n[a] - along * m[a];
                restLo += std::min(r * bmin[a], r * bmax[a]);
                restHi += std::max(r * bmin[a], r * bmax[a]);
            }
            const double slabLo = std::min(along * double(c.lo), along * double(c.hi));
            const double slabHi = std::max(along * double(c.lo), along * double(c.hi));
            childLo = std::max(childLo, slabLo + restLo);
            childHi = std::min(childHi, slabHi + restHi);
        }
        lo = std::min(lo, childLo);
        hi = std::max(hi, childHi);
    }
    if (!(lo <= hi)) return Unbounded();
    slab.lo = FloatAtMost(lo - kMargin);
    slab.hi = -FloatAtMost(-(hi + kMargin));
    return slab;
}

// Fits the slabs of `part` whose nodes' blocks are collected: the nodes without records to
// their corners, then the others, deepest first, to their children; with `parts`, child
// indices of kDeferredBase + d name the first record of parts[d], fitted already.
template <class CornersOf, class Request>
void Fit(Part& part, std::uint64_t objectCount, const CornersOf& cornersOf, const Request& request,
                const std::vector<Part>* parts) {
    const std::vector<Pending>& pending = part.pending;
    part.blocks.resize(pending.size());
    part.sums.resize(pending.size());
    // The nodes fitted to their corners, taken in object order (they cover the part's range
    // without gaps): the corners requested ahead are then those of the next node.
    struct Lowest {
        std::uint64_t begin, end;
        std::size_t record;
        unsigned node;
    };
    std::vector<Lowest> lowest;
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const Pending& p = pending[k];
        for (unsigned j = 0; j < 3; ++j) {
            part.blocks[k].child[j] = p.child[j];
            part.blocks[k].slab[j] = Unbounded();
            if (j < p.count && p.child[j] == kNone) lowest.push_back({p.begin[j], p.end[j], k, j});
        }
    }
    std::sort(lowest.begin(), lowest.end(), [](const Lowest& a, const Lowest& b) { return a.begin < b.begin; });
    for (const Lowest& l : lowest)
        part.blocks[l.record].slab[l.node] =
            FitToCorners(l.begin, l.end, objectCount, cornersOf, request, &part.sums[l.record][3 * l.node]);
    for (std::size_t k = pending.size(); k-- > 0;)
        for (unsigned j = 0; j < pending[k].count; ++j) {
            const std::uint32_t c = pending[k].child[j];
            if (c == kNone) continue;
            const Part& from = c >= kDeferredBase ? (*parts)[c - kDeferredBase] : part;
            const std::size_t at = c >= kDeferredBase ? 0 : c;
            double* const sum = &part.sums[k][3 * j];
            for (int a = 0; a < 3; ++a) {
                sum[a] = 0.0;
                for (unsigned i = 0; i < from.pending[at].count; ++i) sum[a] += from.sums[at][3 * i + a];
            }
            part.blocks[k].slab[j] = FitToChildren(sum, from.blocks[at], from.pending[at]);
        }
}

}  // namespace

template <class TreeNode, class Object>
void SlabIndex::Build(const TreeNode& root, std::uint64_t objectCount, const Object* objects) {
    using Deferred = DeferredOf<TreeNode>;
    const auto cornersOf = [objects](std::uint64_t i) { return LeafIndexCorners<Object>::Of(objects[i]); };
    const auto request = [objects](std::uint64_t i, int stage) { LeafIndexCorners<Object>::Request(objects[i], stage); };
    Clear();
    try {
        // The top of the tree serially, down to the subtrees of fewer than kPartObjects
        // objects; those in parallel, each into records of its own, joined after the top's
        // in the order met (so the index depends on the tree alone).
        Part top;
        std::vector<Deferred> deferred;
        Collect(root.children, 0, objectCount, top.pending, &deferred);
        if (top.pending.empty()) return;
        std::vector<Part> parts(deferred.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, deferred.size()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t d = r.begin(); d != r.end(); ++d) {
                                  const Deferred& at = deferred[d];
                                  Collect(at.block, at.begin, at.end, parts[d].pending,
                                          static_cast<std::vector<Deferred>*>(nullptr));
                                  Fit(parts[d], objectCount, cornersOf, request, nullptr);
                              }
                          });
        std::size_t total = top.pending.size();
        std::vector<std::uint32_t> offsets(parts.size());
        for (std::size_t d = 0; d < parts.size(); ++d) {
            offsets[d] = static_cast<std::uint32_t>(total);
            total += parts[d].pending.size();
        }
        if (total >= kDeferredBase) throw std::length_error("too many slab records");
        for (std::size_t d = 0; d < deferred.size(); ++d)
            top.pending[deferred[d].record].child[deferred[d].node] = kDeferredBase + std::uint32_t(d);
        Fit(top, objectCount, cornersOf, request, &parts);
        blocks.reserve(total);
        blocks.insert(blocks.end(), top.blocks.begin(), top.blocks.end());
        for (std::size_t d = 0; d < parts.size(); ++d)
            for (Block block : parts[d].blocks) {
                for (std::uint32_t& c : block.child)
                    if (c != kNone) c += offsets[d];
                blocks.push_back(block);
            }
        for (Block& block : std::span(blocks.data(), top.blocks.size()))
            for (std::uint32_t& c : block.child)
                if (c != kNone && c >= kDeferredBase) c = offsets[c - kDeferredBase];
    } catch (...) {
        Clear();
        throw;
    }
}

// The trees whose objects have corners.
template void SlabIndex::Build(const TriangleObjectTree::Node& root, std::uint64_t objectCount,
                               const NoxMesh::StlBase::Handle::Triangle* objects);

}  // namespace MeshQueries::detail
