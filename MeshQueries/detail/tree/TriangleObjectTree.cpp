/*
 * Instantiates the triangle tree for other files to link against.
 */
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"

namespace MeshQueries::detail {

// The header's extern declaration suppresses implicit instantiation, so removing this can break
// linking.
template class M3DObjectTree<TriangleObjectTreeParams>;

}  // namespace MeshQueries::detail
