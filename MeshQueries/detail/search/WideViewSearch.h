#pragma once
// The whole-tree nearest-first search through the tree's wide view.

#include <cstdint>

#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// Searches all of `tree` with `search` (set up as for SearchWholeTree, with no best yet) through
// the tree's wide view, and gives exactly SearchTreeRecords' outcome: the same triangle and the
// same squared distance for every point and bound. The view finds the smallest distance strictly
// within the bound; among equally near triangles it keeps the one the tree's walk meets first
// (VisitedBefore). Returns false, leaving `search` as it was, where the view does not apply: no
// published view (WideViewSlot), a search that already holds a best, a point beyond the range its float bounds are argued
// for (the same as the large-leaf cut's), a tree with many large leaves that cut, or one deeper
// than its fixed stack. Allocates nothing, takes no lock.
bool SearchWideView(ClosestTriangleSearch& search, const TriangleObjectTree& tree,
                    DistanceForm form = DistanceForm::Fastest);

// Whether the search over the tree's own records, nearest box first, meets object i of `tree`'s
// object array before object j (i != j) when it searches for `point` and enters every box: the
// two objects' paths from the root part at one child block, whose visiting order
// (BlockVisitOrder, on the boxes' distances) decides; in one leaf the lower index comes first.
bool VisitedBefore(const TriangleObjectTree& tree, const Point3& point, std::uint64_t i, std::uint64_t j);

// The same answer found through `view`, the tree's published wide view: its ranges lead to
// the view node where the objects part, whose tree block (or the block of one of that block's
// nodes) decides; two blocks of the tree are read instead of a whole path. The one the view's
// search uses.
bool VisitedBeforeInView(const TriangleObjectTree& tree, const WideView& view, const Point3& point, std::uint64_t i,
                         std::uint64_t j);

}  // namespace MeshQueries::detail
