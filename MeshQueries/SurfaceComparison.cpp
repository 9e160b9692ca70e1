#include "MeshQueries/SurfaceComparison.h"

#include <algorithm>

#include "MeshQueries/ComparisonSteps.h"

namespace MeshQueries {

SurfaceComparison CompareSurfaces(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                  const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                  const SurfaceComparisonOptions& options) {
    auto report = [&](ComparisonStage stage) {
        if (options.progress) options.progress(stage, HausdorffProgress{});
    };
    detail::CheckSamplesPerArea(options.samplesPerArea);
    const detail::ComparedMesh meshA(a), meshB(b);
    const MeshVertexTable tableA = GetMeshVertexTable(a), tableB = GetMeshVertexTable(b);
    // The default tolerance comes from the box around both meshes, the same in both directions.
    const double diagonal = detail::DiagonalOfBoth(tableA, tableB);
    auto directed = [&](const MeshVertexTable& from, const detail::ComparedMesh& to, ComparisonStage stage) {
        report(stage);
        HausdorffOptions hausdorff;
        hausdorff.tolerance = options.tolerance;
        if (options.progress) hausdorff.progress = [&](const HausdorffProgress& p) { options.progress(stage, p); };
        return detail::DirectedHausdorffOfTable(from, to, diagonal, hausdorff);
    };

    SurfaceComparison result;
    result.hausdorff.ab = directed(tableA, meshB, ComparisonStage::HausdorffAB);
    result.hausdorff.ba = directed(tableB, meshA, ComparisonStage::HausdorffBA);
    result.hausdorff.lower = std::max(result.hausdorff.ab.lower, result.hausdorff.ba.lower);
    result.hausdorff.upper = std::max(result.hausdorff.ab.upper, result.hausdorff.ba.upper);
    report(ComparisonStage::StatisticsAB);
    result.ab = detail::StatisticsOfTable(tableA, meshB, options.samplesPerArea);
    report(ComparisonStage::StatisticsBA);
    result.ba = detail::StatisticsOfTable(tableB, meshA, options.samplesPerArea);
    const double area = result.ab.area + result.ba.area;
    result.meanSymmetric = area > 0.0 ? (result.ab.mean * result.ab.area + result.ba.mean * result.ba.area) / area
                                      : 0.5 * (result.ab.mean + result.ba.mean);
    return result;
}

}  // namespace MeshQueries
