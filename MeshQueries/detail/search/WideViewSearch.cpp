#include "MeshQueries/detail/search/WideViewSearch.h"

#include <cmath>
#include <limits>

#include "MeshQueries/detail/index/WideView.h"
#include "MeshQueries/detail/kernels/BlockBoxDistances.h"
#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"
#include "MeshQueries/detail/kernels/WideViewBoxes.h"
#include "MeshQueries/detail/search/BlockVisitOrder.h"
#include "MeshQueries/detail/search/IndexedLeafScan.h"
#include "MeshQueries/detail/search/LeafTriangleScan.h"
#include "MeshQueries/detail/tree/Prefetch.h"

namespace MeshQueries::detail {

namespace {

// Up to this many leaves that cut, their corners set one limit for the whole search (as in the
// walk over the records); trees with more are searched over the records.
constexpr std::size_t kFixedCutLeaves = 16;
// The walk's stack holds at most eight entries per view level below the root and nine at the
// deepest; trees deeper than this are searched over the records.
constexpr std::uint64_t kMaxTreeDepth = 120;
constexpr int kStackEntries = 8 * (kMaxTreeDepth / 2 + 2) + WideView::kMaxEntries;

// The float bound against which the view's box values are compared: at least `squared` times
// 1 + 2^-16. A view value exceeds the tree's box distance by less than 2^-19 of it
// (argued at ViewWalk), and the tree's box distance is at most every triangle's below, so an
// entry whose value is above this holds no triangle at or below `squared`.
float PruneBound(double squared) {
    // Rounding to the nearest float loses less than 2^-24 of the value widened by 2^-15.
    const double widened = squared * (1.0 + 0x1p-15);
    return widened < double(std::numeric_limits<float>::max()) ? float(widened) : std::numeric_limits<float>::infinity();
}

struct StackEntry {
    float bound;          // the entry's view value
    std::uint32_t ref;    // view node, or leaf record with kLeafRef
    std::uint32_t begin;  // object range
    std::uint32_t end;
};
constexpr std::uint32_t kLeafRef = std::uint32_t{1} << 31;

// One search over the view, depth first, each node's entries nearest first.
//
// Why a view value never exceeds the tree's box distance by 2^-19 of it: the view's box contains
// the tree's with a margin of 2^-8 steps on every side (WideView::Quantise checks it on the float
// products themselves); the point's coordinate in the node's frame is rounded to float, by at
// most 2^-23 of its magnitude, which is at most the gap to the box plus 255 steps: 2^-23 of the
// gap plus far less than the margin. So each clamped gap is at most the true one times
// (1 + 2^-23), rounded once more; its square and the two sums round three times more by 2^-24
// each. The tree's box distance, in double, is within 2^-50 of the true one.
template <DistanceForm kForm>
struct ViewWalk {
    ClosestTriangleSearch& search;
    const TriangleObjectTree& tree;
    const WideView& view;
    double limit;  // no triangle at or above it can be the answer (the large leaves' cut), or +inf
    float prune = 0.0f;

    void SetPrune() { prune = PruneBound(search.bestSquaredDistance < limit ? search.bestSquaredDistance : limit); }

    // Takes object i at squared distance d if the walk over the records would keep it over the
    // best so far: strictly nearer, or as near and met first.
    // `leafBegin` is where the leaf being scanned begins: a best among its objects, [leafBegin, i),
    // came before i; a best elsewhere is ordered by the tree.
    void Offer(double d, std::uint64_t i, std::uint64_t leafBegin) {
        const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
        if (search.bestSquaredDistance > d ||
            (d == search.bestSquaredDistance && search.best != nullptr &&
             (std::uint64_t(search.best - objects) < leafBegin || std::uint64_t(search.best - objects) > i) &&
             VisitedBeforeInView(tree, view, search.query->point, i, std::uint64_t(search.best - objects)))) {
            search.bestSquaredDistance = d;
            search.best = objects + i;
            SetPrune();
        }
    }

    void ScanLeaf(std::uint64_t begin, std::uint64_t end, const WideView::Leaf& leafRecord);
    void Run();
};

template <DistanceForm kForm>
void ViewWalk<kForm>::ScanLeaf(std::uint64_t begin, std::uint64_t end, const WideView::Leaf& leafRecord) {
    const Point3& point = search.query->point;
    const Point3 P{point[0], point[1], point[2]};
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    if (end - begin > LeafIndex::kMinObjects && search.leafIndex != nullptr) {
        if (const LeafIndex::Leaf* leaf = search.leafIndex->Find(begin, end)) {
            // The leaf's first triangle in index order among its nearest at or below the best
            // (strictly below the bound while there is no best), then offered as one.
            ClosestTriangleSearch inLeaf{search.objects, search.query,
                                         search.best != nullptr
                                             ? std::nextafter(search.bestSquaredDistance,
                                                              std::numeric_limits<double>::infinity())
                                             : search.bestSquaredDistance,
                                         nullptr};
            MeasureIndexedLeaf(inLeaf, P, *search.leafIndex, *leaf,
                               limit < inLeaf.bestSquaredDistance ? limit : inLeaf.bestSquaredDistance);
            if (inLeaf.best != nullptr) Offer(inLeaf.bestSquaredDistance, std::uint64_t(inLeaf.best - objects), begin);
            return;
        }
    }
    // A leaf's corner copy was requested when it was pushed on large trees (Run); its records never.
    const bool requested = search.corners != nullptr && RequestsLeaves(search.objects);
    ScanLeafTriangles<kForm != DistanceForm::Portable>(P, objects, search.corners, &leafRecord.boxMin, begin, end,
                                                       requested,
                                                       [&](double d, std::uint64_t i) { Offer(d, i, begin); });
}

template <DistanceForm kForm>
void ViewWalk<kForm>::Run() {
    const WideView::Node* const nodes = view.Nodes();
    const WideView::Leaf* const leaves = view.Leaves();
    const CornerCopy::Value* const corners = search.corners;
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    const Point3& point = search.query->point;
    SetPrune();
    // Leaves' memory requested when they are pushed on large trees only, where it is far (as in the
    // records' walk); on smaller ones when they are scanned.
    const bool requestLeaves = RequestsLeaves(search.objects);

    StackEntry stack[kStackEntries];
    int top = 0;
    stack[top++] = StackEntry{0.0f, 0, 0, std::uint32_t(search.objects.size())};
    while (top > 0) {
        const StackEntry entry = stack[--top];
        if (entry.bound > prune) continue;
        if (entry.ref & kLeafRef) {
            ScanLeaf(entry.begin, entry.end, leaves[entry.ref & ~kLeafRef]);
            continue;
        }
        const WideView::Node& node = nodes[entry.ref];
        const WideViewPoint local = MakeWideViewPoint(point, node);
        alignas(64) float d[16];
        unsigned pass;
        const unsigned count = node.count;
        if constexpr (kForm == DistanceForm::WideBoxes) {
            pass = WideViewBoxDistancesWide(local, node, prune, d);
        } else {
            pass = WideViewBoxDistancesPortable(local, node, prune, d);
        }
        if (pass == 0) continue;
        // The entries to enter go on the stack nearest on top (by WideViewEntryKey), and what each
        // leads to is requested now: a view node's two lines, a leaf's corner copy or handles.
        alignas(64) std::uint32_t rank[16];
        if constexpr (kForm == DistanceForm::WideBoxes) {
            WideViewEntryRanksWide(d, pass, count, rank);
        } else {
            WideViewEntryRanksPortable(d, pass, rank);
        }
        const int n = __builtin_popcount(pass);
        const unsigned leafMask = node.leafMask;
        for (unsigned bits = pass; bits != 0; bits &= bits - 1) {
            const unsigned k = unsigned(__builtin_ctz(bits));
            const std::uint32_t begin = node.begin[k];
            const std::uint32_t end = k + 1 < count ? node.begin[k + 1] : entry.end;
            const unsigned below = (1u << k) - 1u;
            const bool leaf = (leafMask >> k) & 1u;
            const std::uint32_t leafRef = (node.firstLeaf + unsigned(__builtin_popcount(leafMask & below))) | kLeafRef;
            const std::uint32_t childRef = node.firstChild + unsigned(__builtin_popcount(~leafMask & below));
            const char* const leafData = corners != nullptr
                                             ? reinterpret_cast<const char*>(CornerCopy::LeafValues(corners, begin))
                                             : reinterpret_cast<const char*>(objects + begin);
            if (!leaf || requestLeaves) {
                const char* const ahead = leaf ? leafData : reinterpret_cast<const char*>(nodes + childRef);
                PrefetchLine(ahead);
                PrefetchLine(ahead + kCacheLineBytes);
            }
            stack[top + n - 1 - int(rank[k])] = StackEntry{d[k], leaf ? leafRef : childRef, begin, end};
        }
        top += n;
    }
}

__attribute__((target("avx2,avx512f"), flatten, noinline)) void RunAvx512(ViewWalk<DistanceForm::WideBoxes>& walk) {
    walk.Run();
}

__attribute__((target("avx2"), flatten, noinline)) void RunAvx2(ViewWalk<DistanceForm::WideTriangles>& walk) {
    walk.Run();
}

}  // namespace

namespace {

// Whether node a of `block` comes before node b in the walk's visiting order for `point`.
bool FirstInBlock(const TriangleObjectTree::Node* block, const Point3& point, unsigned a, unsigned b) {
    const unsigned count = ChildBlockSize(block);
    double d[3];
    BlockBoxDistancesPortable(point, block, count, d);
    int order[3];
    BlockVisitOrder(d, count == 3, order);
    for (unsigned r = 0; r < count; ++r) {
        if (unsigned(order[r]) == a) return true;
        if (unsigned(order[r]) == b) return false;
    }
    return a < b;
}

unsigned NodeHolding(const ChildBlockRanges& ranges, std::uint64_t i) {
    return i < ranges.end[0] ? 0u : i < ranges.end[1] ? 1u : 2u;
}

}  // namespace

__attribute__((noinline)) bool VisitedBeforeInView(const TriangleObjectTree& tree, const WideView& view,
                                                   const Point3& point, std::uint64_t i, std::uint64_t j) {
    std::uint32_t index = 0;
    std::uint64_t begin = 0, end = tree.objects.size();
    for (;;) {
        const WideView::Node& node = view.Nodes()[index];
        unsigned ki = 0, kj = 0;
        for (unsigned k = 1; k < node.count; ++k) {
            ki += node.begin[k] <= i ? 1u : 0u;
            kj += node.begin[k] <= j ? 1u : 0u;
        }
        if (ki != kj) {
            // They part in the node's tree block, or in the block of one of its nodes.
            const auto* const block = static_cast<const TriangleObjectTree::Node*>(view.TreeBlock(index));
            const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
            const unsigned ci = NodeHolding(ranges, i), cj = NodeHolding(ranges, j);
            if (ci != cj) return FirstInBlock(block, point, ci, cj);
            const TriangleObjectTree::Node* const inner = block[ci].children;
            const ChildBlockRanges below = DecodeChildBlock(inner, ranges.begin[ci], ranges.end[ci]);
            return FirstInBlock(inner, point, NodeHolding(below, i), NodeHolding(below, j));
        }
        if ((node.leafMask >> ki) & 1u) return i < j;
        begin = node.begin[ki];
        end = ki + 1 < node.count ? node.begin[ki + 1] : end;
        index = WideView::ChildOf(node, ki);
    }
}

__attribute__((noinline)) bool VisitedBefore(const TriangleObjectTree& tree, const Point3& point, std::uint64_t i,
                                             std::uint64_t j) {
    const TriangleObjectTree::Node* block = tree.root.children;
    std::uint64_t begin = 0, end = tree.objects.size();
    while (block != nullptr) {
        const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
        const unsigned ci = i < ranges.end[0] ? 0u : i < ranges.end[1] ? 1u : 2u;
        const unsigned cj = j < ranges.end[0] ? 0u : j < ranges.end[1] ? 1u : 2u;
        if (ci != cj) {
            double d[3];
            BlockBoxDistancesPortable(point, block, ranges.count, d);
            int order[3];
            BlockVisitOrder(d, ranges.count == 3, order);
            for (unsigned r = 0; r < ranges.count; ++r) {
                if (unsigned(order[r]) == ci) return true;
                if (unsigned(order[r]) == cj) return false;
            }
        }
        block = block[ci].children;
        begin = ranges.begin[ci];
        end = ranges.end[ci];
    }
    return i < j;
}

bool SearchWideView(ClosestTriangleSearch& search, const TriangleObjectTree& tree, DistanceForm form) {
    const LeafIndex& index = tree.leafIndex;
    const WideView* const view = tree.wideView.Get();
    if (view == nullptr || search.best != nullptr || tree.maxDepth > kMaxTreeDepth ||
        index.CutLeafCount() > kFixedCutLeaves || !CutHolds(tree.root.box, search.query->point))
        return false;
    search.leafIndex = &index;
    search.corners = tree.cornerCopy.Values();
    double limit = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < index.CutLeafCount(); ++k)
        limit = std::min(limit, LeafIndex::UpperBound(search.query->point, index.CutLeafAt(k)));
    switch (RunnableDistanceForm(form)) {
        case DistanceForm::WideBoxes: {
            ViewWalk<DistanceForm::WideBoxes> walk{search, tree, *view, limit};
            RunAvx512(walk);
            return true;
        }
        case DistanceForm::WideTriangles: {
            ViewWalk<DistanceForm::WideTriangles> walk{search, tree, *view, limit};
            RunAvx2(walk);
            return true;
        }
        case DistanceForm::Portable: break;
    }
    ViewWalk<DistanceForm::Portable> walk{search, tree, *view, limit};
    walk.Run();
    return true;
}

}  // namespace MeshQueries::detail
