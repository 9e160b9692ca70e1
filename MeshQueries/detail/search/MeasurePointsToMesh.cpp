#include "MeshQueries/detail/search/MeasurePointsToMesh.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/search/MortonOrder.h"

namespace MeshQueries::detail {

std::vector<PointToMeshDistance> MeasurePointsToMesh(const M3DTriangleTree& tree, const std::vector<Point3>& points) {
    const std::vector<std::uint32_t> order = MortonOrder(points);
    std::vector<PointToMeshDistance> results(points.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), 256), [&](const tbb::blocked_range<std::size_t>& r) {
        const MStlTriangle* hint = nullptr;
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            const std::uint32_t i = order[k];
            results[i] = MeasurePointToMesh(tree, points[i], hint);
            hint = results[i].triangle;
        }
    });
    return results;
}

}  // namespace MeshQueries::detail
