#include "MeshQueries/SurfaceComparison.h"

#include <algorithm>

namespace MeshQueries {

SurfaceComparison CompareSurfaces(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                  const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                  const SurfaceComparisonOptions& options) {
    auto report = [&](ComparisonStage stage) {
        if (options.progress) options.progress(stage, HausdorffProgress{});
    };
    auto directed = [&](const NoxMesh::StlBase::Handle::StlConstHandle& from,
                        const NoxMesh::StlBase::Handle::StlConstHandle& to, ComparisonStage stage) {
        report(stage);
        HausdorffOptions hausdorff;
        hausdorff.tolerance = options.tolerance;
        if (options.progress) hausdorff.progress = [&](const HausdorffProgress& p) { options.progress(stage, p); };
        // The default tolerance comes from the box around both meshes, the same in both directions.
        return GetDirectedHausdorffDistance(from, to, hausdorff);
    };

    SurfaceComparison result;
    result.hausdorff.ab = directed(a, b, ComparisonStage::HausdorffAB);
    result.hausdorff.ba = directed(b, a, ComparisonStage::HausdorffBA);
    result.hausdorff.lower = std::max(result.hausdorff.ab.lower, result.hausdorff.ba.lower);
    result.hausdorff.upper = std::max(result.hausdorff.ab.upper, result.hausdorff.ba.upper);
    report(ComparisonStage::StatisticsAB);
    result.ab = GetSurfaceDistanceStatistics(a, b, options.samplesPerArea);
    report(ComparisonStage::StatisticsBA);
    result.ba = GetSurfaceDistanceStatistics(b, a, options.samplesPerArea);
    const double area = result.ab.area + result.ba.area;
    result.meanSymmetric = area > 0.0 ? (result.ab.mean * result.ab.area + result.ba.mean * result.ba.area) / area
                                      : 0.5 * (result.ab.mean + result.ba.mean);
    return result;
}

}  // namespace MeshQueries
