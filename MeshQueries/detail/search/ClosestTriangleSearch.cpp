#include "MeshQueries/detail/search/ClosestTriangleSearch.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/kernels/BlockBoxDistances.h"
#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"
#include "MeshQueries/detail/index/SlabIndex.h"
#include "MeshQueries/detail/search/BlockVisitOrder.h"
#include "MeshQueries/detail/search/IndexedLeafScan.h"
#include "MeshQueries/detail/search/LeafTriangleScan.h"
#include "MeshQueries/detail/search/WideViewSearch.h"
#include "MeshQueries/detail/tree/Prefetch.h"

namespace MeshQueries::detail {

namespace {

ClosestTriangleResult Search(const TriangleObjectTree& tree, const ClosestTriangleQuery& query, double squaredBound) {
    ClosestTriangleSearch search{tree.objects, &query, squaredBound, nullptr};
    SearchWholeTree(search, tree);
    return ClosestTriangleResult{search.best, search.bestSquaredDistance};
}

// Squared distance from `point` to the corner of `box` farthest from it.
double SquaredDistanceToFarthestCorner(const Point3& point, const TriangleBox& box) {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double toMin = point[a] - static_cast<double>(box.min[a]);
        const double toMax = static_cast<double>(box.max[a]) - point[a];
        const double farther = toMin > toMax ? toMin : toMax;
        sum += farther * farther;
    }
    return sum;
}

// How the walk cuts: not at all; by a limit fixed before it starts; or also by every large leaf
// of the blocks it enters.
enum class Cut { None, Fixed, PerBlock };

// One search from a block down. With a cut, `limit` is a second bound beside the best: a value
// strictly above what the formula gives for some triangle of the tree, so no triangle at or above
// it can be the answer, and a box at or above it need not be entered. It is, or falls to, just
// above the distance of a large leaf's shared corner (a fan's centre): a point near a cylinder's
// cap would otherwise walk the whole side first, whose box holds it and comes first in the
// visiting order. Entering fewer boxes changes neither the order of those entered nor which
// triangle is met first among the nearest, so the outcome is the same as without it (see
// SearchWholeTree for when it is used).

// Where a walk without slabs is in the slab index: nowhere. Being empty, it is passed in no register.
struct NoSlabs {};

// A walk is compiled for one distance form: the portable instructions; AVX2 (a leaf's triangles
// four at a time); AVX-512 and AVX2 (also a block's boxes together). The forms give the same
// distances to the last bit, so the walk's outcome is the same with each.
template <Cut kCut, DistanceForm kForm, bool kSlabs>
struct Walk {
    static constexpr bool kWideBoxes = kForm == DistanceForm::WideBoxes;
    static constexpr bool kWideTriangles = kForm != DistanceForm::Portable;

    ClosestTriangleSearch& search;
    double limit;
    const WideBoxPoint* wide;  // the point for the wide box distances, with kWideBoxes
    bool requestLeaves;        // whether blocks request their small leaves' records (RequestsLeaves)
    const SlabIndex* slabs;    // the tree's slabs, with kSlabs
    // The slab record of a block (null where it has none), with kSlabs.
    using SlabCursor = std::conditional_t<kSlabs, const SlabIndex::Block*, NoSlabs>;

    // Searches below `block`, through the entry compiled for kForm. `slab` is the slab record of
    // `block`.
    void Enter(const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end, SlabCursor slab);
    void Descend(const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end, SlabCursor slab);
    SlabCursor ChildSlab(SlabCursor slab, int node) const {
        if constexpr (kSlabs) {
            return slab != nullptr ? slabs->ChildOf(*slab, unsigned(node)) : nullptr;
        } else {
            return slab;
        }
    }
    // `box` is the leaf's node box (for the corner copy), null where there is none.
    void ScanLeaf(std::uint64_t begin, std::uint64_t end, bool requested, const TriangleBox* box);
    bool Enters(double boxDistance) const {
        return search.bestSquaredDistance > boxDistance && (kCut == Cut::None || limit > boxDistance);
    }
};

// The entries of the walks compiled for newer instructions: each takes in (flatten) the walk's
// steps and the wide distance forms, which are compiled for those instructions there only. Call
// them only when the processor has them.
template <Cut kCut, bool kSlabs>
__attribute__((target("avx2,avx512f"), flatten, noinline)) void DescendAvx512(
    Walk<kCut, DistanceForm::WideBoxes, kSlabs>& walk, const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end,
    typename Walk<kCut, DistanceForm::WideBoxes, kSlabs>::SlabCursor slab) {
    walk.Descend(block, begin, end, slab);
}

template <Cut kCut, bool kSlabs>
__attribute__((target("avx2"), flatten, noinline)) void DescendAvx2(Walk<kCut, DistanceForm::WideTriangles, kSlabs>& walk,
                                                                   const TriangleObjectTree::Node* block,
                                                                   std::uint64_t begin, std::uint64_t end,
                                                                   typename Walk<kCut, DistanceForm::WideTriangles, kSlabs>::SlabCursor slab) {
    walk.Descend(block, begin, end, slab);
}

template <Cut kCut, DistanceForm kForm, bool kSlabs>
void Walk<kCut, kForm, kSlabs>::Enter(const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end,
                                     SlabCursor slab) {
    if constexpr (kForm == DistanceForm::WideBoxes) {
        DescendAvx512(*this, block, begin, end, slab);
    } else if constexpr (kForm == DistanceForm::WideTriangles) {
        DescendAvx2(*this, block, begin, end, slab);
    } else {
        Descend(block, begin, end, slab);
    }
}

// Leaves up to this size have their triangle records and corners requested by the block that
// holds them, together with those of the block's other leaves (on trees of RequestsLeaves); larger
// ones, and all leaves of other trees, when they are scanned.
constexpr std::uint64_t kRequestedLeafObjects = LeafIndex::kMinObjects;


template <Cut kCut, DistanceForm kForm, bool kSlabs>
void Walk<kCut, kForm, kSlabs>::ScanLeaf(std::uint64_t begin, std::uint64_t end, bool requested,
                                        const TriangleBox* box) {
    const ClosestTriangleQuery& query = *search.query;
    // Copied coordinate by coordinate: g++ then keeps the point in registers across the leaf, where
    // a copy of the whole array stays in memory and is read again for every triangle.
    const Point3 P{query.point[0], query.point[1], query.point[2]};
    if (end - begin > LeafIndex::kMinObjects && search.leafIndex != nullptr) {
        if (const LeafIndex::Leaf* leaf = search.leafIndex->Find(begin, end)) {
            MeasureIndexedLeaf(search, P, *search.leafIndex, *leaf,
                               kCut != Cut::None ? limit : search.bestSquaredDistance);
            return;
        }
    }
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    ScanLeafTriangles<kWideTriangles>(P, objects, search.corners, box != nullptr ? &box->min : nullptr, begin, end,
                                      requested, [&](double d, std::uint64_t i) {
                                          if (search.bestSquaredDistance > d) {
                                              search.bestSquaredDistance = d;
                                              search.best = objects + i;
                                          }
                                      });
}

template <Cut kCut, DistanceForm kForm, bool kSlabs>
void Walk<kCut, kForm, kSlabs>::Descend(const TriangleObjectTree::Node* block, std::uint64_t begin, std::uint64_t end,
                                       SlabCursor slab) {
    if (block == nullptr) {
        ScanLeaf(begin, end, false, nullptr);
        return;
    }
    const ClosestTriangleQuery& query = *search.query;
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    const CornerCopy::Value* const corners = search.corners;
    // Only the inner nodes visited before the last one in a block recurse; the last one continues
    // in this loop, and leaves are scanned in place, so the recursion is never deeper than the tree.
    for (;;) {
        const bool three = ChildBlockSize(block) == 3;
        const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
        // Arrays of their own rather than pointers into `ranges`: g++ then keeps them apart from the
        // decoded record, which takes a few instructions off every block entered.
        const std::uint64_t starts[3] = {ranges.begin[0], ranges.begin[1], ranges.begin[2]};
        const std::uint64_t ends[3] = {ranges.end[0], ranges.end[1], ranges.end[2]};
        const unsigned size = three ? 3u : 2u;
        double d[3];
        if constexpr (kWideBoxes) {
            BlockBoxDistancesWide(*wide, block, size, d);
        } else {
            BlockBoxDistancesPortable(query.point, block, size, d);
        }

        if constexpr (kCut == Cut::PerBlock) {
            for (unsigned j = 0; j < size; ++j) {
                if (block[j].children == nullptr && ends[j] - starts[j] > LeafIndex::kMinCutObjects) {
                    if (const LeafIndex::Leaf* leaf = search.leafIndex->Find(starts[j], ends[j])) {
                        const double atCorner = LeafIndex::UpperBound(query.point, *leaf);
                        if (atCorner < limit) limit = atCorner;
                    }
                }
            }
        }

        int order[3];
        double dist[3];
        const int count = three ? 3 : 2;
        BlockVisitOrder(d, three, order);
        for (int j = 0; j < count; ++j) dist[j] = d[order[j]];

        // Start loading what the nodes to be visited lead to, their child blocks or the handles of
        // their triangles, so that those memory accesses overlap instead of following each other.
        // The small leaves among them then have their triangle records requested, and then their
        // corners: one wait for the block's leaves together rather than two for each leaf.
        unsigned leaves = 0;  // bit j: order[j] is a small leaf to be visited
        for (int j = 0; j < count && Enters(dist[j]); ++j) {
            const int node = order[j];
            const TriangleObjectTree::Node* const children = block[node].children;
            if (children != nullptr) {
                // A block of three spans three cache lines unless it starts near a line's start.
                PrefetchChildBlock(children);
            } else if (corners != nullptr && ends[node] - starts[node] <= kRequestedLeafObjects) {
                // Its corners are in the copy; the handles are read only for objects not in it.
                if (requestLeaves) leaves |= 1u << j;
            } else {
                PrefetchLine(objects + starts[node]);
                if (requestLeaves && ends[node] - starts[node] <= kRequestedLeafObjects) {
                    PrefetchLine(objects + ends[node] - 1);
                    leaves |= 1u << j;
                }
            }
        }
        if (leaves != 0) {
            if (corners != nullptr) {
                for (int j = 0; j < count; ++j)
                    if (leaves & (1u << j)) RequestCopiedCorners(corners, starts[order[j]], ends[order[j]]);
            } else {
                for (int j = 0; j < count; ++j)
                    if (leaves & (1u << j)) RequestTriangleRecords(objects, starts[order[j]], ends[order[j]]);
                for (int j = 0; j < count; ++j)
                    if (leaves & (1u << j)) RequestCorners(objects, starts[order[j]], ends[order[j]]);
            }
        }

        const TriangleObjectTree::Node* next = nullptr;
        SlabCursor nextSlab{};
        for (int j = 0; j < count; ++j) {
            // The remaining nodes are no nearer than this one.
            if (!Enters(dist[j])) return;
            const int node = order[j];
            // Every triangle below is at or beyond the best (or the limit): skipping the node
            // leaves the search as entering it would. The best may have fallen since the block's
            // boxes were measured, so this is decided now.
            if constexpr (kSlabs) {
                if (slab != nullptr && !Enters(SlabIndex::LowerBound(query.point, slab->slab[node]))) continue;
            }
            const TriangleObjectTree::Node* const children = block[node].children;
            if (children == nullptr) {
                ScanLeaf(starts[node], ends[node], (leaves & (1u << j)) != 0, &block[node].box);
            } else if (j + 1 < count) {
                Enter(children, starts[node], ends[node], ChildSlab(slab, node));
            } else {
                next = children;
                nextSlab = ChildSlab(slab, node);
                begin = starts[node];
                end = ends[node];
            }
        }
        if (next == nullptr) return;
        block = next;
        slab = nextSlab;
    }
}


}  // namespace

bool CutHolds(const TriangleBox& box, const Point3& point) {
    for (int a = 0; a < 3; ++a)
        if (box.min[a] == std::numeric_limits<int>::min() || box.max[a] == std::numeric_limits<int>::max() ||
            box.min[a] > box.max[a])
            return false;
    return SquaredDistanceToFarthestCorner(point, box) <= 0x1p38;
}

namespace {

template <Cut kCut, bool kSlabs>
void RunWalk(ClosestTriangleSearch& search, double limit, const TriangleObjectTree::Node* block, std::uint64_t begin,
             std::uint64_t end, DistanceForm form, const SlabIndex* slabs) {
    typename Walk<kCut, DistanceForm::Portable, kSlabs>::SlabCursor slab{};
    if constexpr (kSlabs) slab = slabs->Root();
    switch (RunnableDistanceForm(form)) {
        case DistanceForm::WideBoxes: {
            const WideBoxPoint wide = MakeWideBoxPoint(search.query->point);
            Walk<kCut, DistanceForm::WideBoxes, kSlabs> walk{search, limit, &wide, RequestsLeaves(search.objects), slabs};
            walk.Enter(block, begin, end, slab);
            return;
        }
        case DistanceForm::WideTriangles: {
            Walk<kCut, DistanceForm::WideTriangles, kSlabs> walk{search, limit, nullptr, RequestsLeaves(search.objects),
                                                                 slabs};
            walk.Enter(block, begin, end, slab);
            return;
        }
        case DistanceForm::Portable: break;
    }
    Walk<kCut, DistanceForm::Portable, kSlabs> walk{search, limit, nullptr, RequestsLeaves(search.objects), slabs};
    walk.Enter(block, begin, end, slab);
}

// `slabs`, when not null, is the slab index of the tree whose root's child block is `block`; a
// walk without slabs is compiled without them.
template <Cut kCut>
void Run(ClosestTriangleSearch& search, double limit, const TriangleObjectTree::Node* block, std::uint64_t begin,
         std::uint64_t end, DistanceForm form, const SlabIndex* slabs = nullptr) {
    if (slabs == nullptr) {
        RunWalk<kCut, false>(search, limit, block, begin, end, form, nullptr);
    } else {
        RunWalk<kCut, true>(search, limit, block, begin, end, form, slabs);
    }
}

}  // namespace

void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end) {
    Run<Cut::None>(search, 0.0, block, begin, end, DistanceForm::Fastest);
}

void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end, DistanceForm form) {
    Run<Cut::None>(search, 0.0, block, begin, end, form);
}

// Up to this many leaves that cut, the whole-tree search takes its cut from all of them at once.
constexpr std::size_t kFixedCutLeaves = 16;

void SearchWholeTree(ClosestTriangleSearch& search, const TriangleObjectTree& tree, DistanceForm form) {
    if (SearchWideView(search, tree, form)) return;
    SearchTreeRecords(search, tree, form);
}

void SearchTreeRecords(ClosestTriangleSearch& search, const TriangleObjectTree& tree, DistanceForm form) {
    search.leafIndex = &tree.leafIndex;
    search.corners = tree.cornerCopy.Values();
    // The cut is for trees with leaves of more than LeafIndex::kMinCutObjects objects only
    // (elsewhere looking them up would cost more than it saves). It relies on every triangle
    // measuring at least its boxes' distance: the tree's boxes are the triangles' boxes widened by
    // one unit (except at the ends of the integer range), and the formulas' rounding stays far
    // below that unit while the squares stay below 2^38 (CutHolds).
    const LeafIndex& index = tree.leafIndex;
    // The slabs bound a search that starts with a bound: a point near the surface with nothing
    // within it would otherwise enter every box of a tilted patch around it. Without a bound the
    // walk reaches a leaf after one descent and then skips too little for their cost. They rely
    // on CutHolds' limits too (see SlabIndex::LowerBound). Unbounded searches do not even test
    // those limits unless the cut needs them.
    const bool bounded = search.bestSquaredDistance < std::numeric_limits<double>::infinity() &&
                         !tree.slabIndex.Empty();
    const bool holds = (bounded || index.CutLeafCount() != 0) && CutHolds(tree.root.box, search.query->point);
    const SlabIndex* const slabs = bounded && holds ? &tree.slabIndex : nullptr;
    if (index.CutLeafCount() == 0 || !holds) {
        Run<Cut::None>(search, 0.0, tree.root.children, 0, tree.objects.size(), form, slabs);
    } else if (index.CutLeafCount() <= kFixedCutLeaves) {
        // Few such leaves (a cylinder's two caps, a bone's two poles): their corners set the limit
        // once, and the walk costs no more per block than without it.
        double limit = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < index.CutLeafCount(); ++k)
            limit = std::min(limit, LeafIndex::UpperBound(search.query->point, index.CutLeafAt(k)));
        Run<Cut::Fixed>(search, limit, tree.root.children, 0, tree.objects.size(), form, slabs);
    } else {
        Run<Cut::PerBlock>(search, std::numeric_limits<double>::infinity(), tree.root.children, 0,
                           tree.objects.size(), form, slabs);
    }
}

ClosestTriangleResult FindClosestTriangle(const M3DTriangleTree& tree, const Point3& point, double squaredBound) {
    const ClosestTriangleQuery query{tree.mesh, point};
    return Search(tree.objectTree, query, squaredBound);
}

ClosestTriangleResult FindClosestTriangle(const TriangleObjectTree& tree, const Point3& point, double squaredBound) {
    const ClosestTriangleQuery query{{}, point};
    return Search(tree, query, squaredBound);
}

}  // namespace MeshQueries::detail
