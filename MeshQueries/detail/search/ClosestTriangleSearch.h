#pragma once
// Bounded nearest-first search for the triangle of an object tree closest to a point.

#include <cstdint>
#include <vector>

#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/index/LeafIndex.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {
struct M3DTriangleTree;
}

namespace MeshQueries::detail {

struct ClosestTriangleQuery {
    NoxMesh::StlBase::Handle::StlConstHandle mesh;  // the tree's mesh; not read by the search
    Point3 point;                                   // in the mesh's integer unit, not rounded
};

// The state of one query, owned by the caller. Set `bestSquaredDistance` to the squared bound
// (exclusive; +infinity for none) and `best` to null before the search; afterwards they hold the
// closest triangle found strictly within the bound and its squared distance, or are unchanged.
// `leafIndex`, when set to the tree's own `leafIndex`, lets the search skip most of a large leaf;
// the outcome is the same with it and without it. `corners`, when set to the values of the tree's
// own `cornerCopy`, lets the leaves read their corners from the copy; again the outcome is the same.
struct ClosestTriangleSearch {
    const TriangleHandleArray& objects;
    const ClosestTriangleQuery* query;
    double bestSquaredDistance;
    const NoxMesh::StlBase::Handle::Triangle* best;
    const LeafIndex* leafIndex = nullptr;
    const CornerCopy::Value* corners = nullptr;
};

inline double SquaredDistanceToBox(const ClosestTriangleQuery& query, const TriangleBox& box) {
    return SquaredDistanceToBox(query.point, box);
}

// Searches the subtree below the node that owns `block` (its child block, or null for a leaf)
// and whose object range is [begin, end). Children are visited nearest box first; a box is
// entered only when strictly closer than the best so far and a triangle replaces the best only
// when strictly closer, so among equally close triangles the first one examined wins.
// Allocates nothing, takes no lock; any number of searches may run on one tree at once.
// The recursive step behind SearchWholeTree; a whole tree is searched through that.
void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end);

// The same with the distances computed in `form` (WideForms.h), or the widest form below it that
// this processor runs.
void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end, DistanceForm form);

// Searches all of `tree` with the caller's record `search` (whose `objects` must be
// `tree.objects`): FindClosest from the root's child block over [0, number of objects), with the
// tree's large-leaf index and corner copy (set into `search.leafIndex` and `search.corners`). The root's own box is never tested. This
// is the one way in to a whole-tree search. It enters no box that cannot hold the answer (a box
// farther than the farthest corner of another box, or than a large leaf's representative corner)
// and, in a search that starts with a bound, no node whose slab in the tree's slab index is at or
// beyond the best, which leaves the outcome exactly as FindClosest's. Where the tree has a wide
// view (WideView.h) and it applies, the search runs over the view instead (SearchWideView),
// with the same outcome; otherwise over the records (SearchTreeRecords).
void SearchWholeTree(ClosestTriangleSearch& search, const TriangleObjectTree& tree,
                     DistanceForm form = DistanceForm::Fastest);

// SearchWholeTree over the tree's own records, never through its wide view.
void SearchTreeRecords(ClosestTriangleSearch& search, const TriangleObjectTree& tree,
                       DistanceForm form = DistanceForm::Fastest);

// Whether the cuts that lean on the formulas' rounding may be used for `point` in a tree whose
// root box is `box`: the root's box is widened on every side, so every box of the tree is, and
// the squares the formulas meet stay below 2^38 (false for a NaN point).
bool CutHolds(const TriangleBox& box, const Point3& point);

// The outcome of one whole-tree search.
struct ClosestTriangleResult {
    const NoxMesh::StlBase::Handle::Triangle* best;  // element of the object array; null if none was found
    double squaredDistance;                           // best's squared distance, else the squared bound
};

// The triangle of a mesh's tree record closest to `point` (integer unit, not rounded) strictly
// within `squaredBound` (squared integer units; +infinity for none), with its squared distance.
// Fills the search records on its own stack and runs SearchWholeTree; same threading rules.
ClosestTriangleResult FindClosestTriangle(const M3DTriangleTree& tree, const Point3& point, double squaredBound);

// The same over a bare object tree, for trees that no mesh record holds; the query's mesh handle
// stays empty (the search does not read it).
ClosestTriangleResult FindClosestTriangle(const TriangleObjectTree& tree, const Point3& point, double squaredBound);

}  // namespace MeshQueries::detail
