#include "MeshQueries/detail/search/NearestBoxTree.h"

#include <utility>

#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"

namespace MeshQueries::detail {

namespace {

// Leaves of one box each, where the boxes can be split apart: a walk then tests each item's box once.
constexpr std::uint64_t kItemsPerLeaf = 1;

}  // namespace

NearestBoxTree::NearestBoxTree(std::vector<TriangleBox> boxes) : itemBoxes(std::move(boxes)) {
    tree.objects.resize(itemBoxes.size());
    for (std::uint32_t i = 0; i < itemBoxes.size(); ++i) tree.objects[i] = i;
    tree._Construct(Tree::TreeParams{kItemsPerLeaf}, CopyToBoxArray(itemBoxes));
}

}  // namespace MeshQueries::detail
