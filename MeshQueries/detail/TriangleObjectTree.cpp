/*
 * Instantiates the triangle tree's members here, so including files need only the declaration.
 */
#include "MeshQueries/detail/TriangleObjectTree.h"

#include "MeshQueries/detail/M3DObjectTreeConstruction.h"

namespace MeshQueries::detail {

template class M3DObjectTree<TriangleObjectTreeParams>;

}  // namespace MeshQueries::detail
