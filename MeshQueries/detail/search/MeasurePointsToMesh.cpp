/*
 * Measures many points against one mesh in parallel, each search warm-started from the triangle
 * found for the point before it in Morton order.
 */
#include "MeshQueries/detail/search/MeasurePointsToMesh.h"

#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries::detail {

std::vector<PointToMeshDistance> MeasurePointsToMesh(const M3DTriangleTree& tree, const std::vector<Point3>& points,
                                                     CallControl* call) {
    // Sized before the loop so that threads fill separate elements by point index, without a lock
    // and in input order.
    std::vector<PointToMeshDistance> results(points.size());
    ForEachRunInMortonOrder(points, 256, RunStart::Warm, call,
                            [&](std::span<const std::uint32_t> run, WarmStartHint& hint) {
                                for (const std::uint32_t i : run) {
                                    results[i] = MeasurePointToMesh(tree, points[i], hint);
                                    // Outlives this run: the same task's next run starts from it.
                                    hint = results[i].triangle;
                                }
                            });
    return results;
}

}  // namespace MeshQueries::detail
