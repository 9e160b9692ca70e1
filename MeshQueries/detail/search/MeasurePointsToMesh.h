#pragma once
// Many points measured against one mesh, in parallel, in an order that keeps neighbours together.

#include <vector>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/PointToMeshDistance.h"

namespace MeshQueries::detail {

/// Measures every point (the mesh's integer unit) against the whole of `tree`; result i belongs to
/// point i. The points are taken in Morton order, each warm-started from the one before it, on the
/// threads of the caller's task arena. The answers are those of separate unhinted searches, so they
/// do not depend on the threads. The points measured count towards `call`'s progress, when given.
/// Throws OperationCancelled when its task group is cancelled.
std::vector<PointToMeshDistance> MeasurePointsToMesh(const M3DTriangleTree& tree, const std::vector<Point3>& points,
                                                     CallControl* call = nullptr);

}  // namespace MeshQueries::detail
