/*
 * Compares two surfaces in both directions and gathers the Hausdorff brackets and the distance
 * statistics in one result. The public entry forwards to a variant that can also hand out the
 * sorted samples. That variant prepares both meshes, their vertex tables and each surface's
 * placement once, and all four steps share them. The steps run one after another, both brackets
 * before both samplings, and each announces its stage to the caller's callback first.
 */
#include "MeshQueries/SurfaceComparison.h"

#include <algorithm>

#include "MeshQueries/ComparisonSteps.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries {

SurfaceComparison CompareSurfaces(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                  const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                  const SurfaceComparisonOptions& options) {
    return detail::CompareSurfacesKeepingSamples(a, b, options, nullptr, nullptr);
}

namespace detail {

// Either vector pointer may be null. One that is given has its contents replaced by that
// direction's samples, sorted by distance, and only once that direction's statistics are complete.
SurfaceComparison CompareSurfacesKeepingSamples(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                const SurfaceComparisonOptions& options,
                                                std::vector<SampledDistance>* sortedAB, std::vector<SampledDistance>* sortedBA) {
    // Asks the callback before a step begins, so a Stop here ends the call before that step does
    // any work.
    auto report = [&](ComparisonStage stage) {
        if (options.progress && options.progress(stage, HausdorffProgress{}) == ProgressAnswer::Stop)
            throw OperationCancelled();
    };
    // Runs ahead of the mesh preparation, so a bad density throws before anything is built.
    CheckSamplesPerArea(options.samplesPerArea);
    return RunCancellably([&](CallControl& call) {
        const ComparedMesh meshA(a, true, &call), meshB(b, true, &call);
        const MeshVertexTable tableA = GetMeshVertexTable(a), tableB = GetMeshVertexTable(b);
        // The default tolerance comes from the box around both meshes, the same in both directions.
        const double diagonal = DiagonalOfBoth(tableA, tableB, options.bToA);
        // Each surface placed in the other's frame once, for its bracket and its statistics.
        const std::int32_t ie = MUnit::GetIE();
        // The direction and the tree must match: A's points go into B's frame, where B's tree
        // measures them.
        const PlacedSurface surfaceA = PlaceSurface(tableA, FramePlacement(options.bToA, ie, FramePlacement::Way::AToB), meshB.Tree());
        const PlacedSurface surfaceB = PlaceSurface(tableB, FramePlacement(options.bToA, ie, FramePlacement::Way::BToA), meshA.Tree());
        auto directed = [&](const PlacedSurface& from, const ComparedMesh& to, ComparisonStage stage) {
            report(stage);
            HausdorffOptions hausdorff;
            hausdorff.tolerance = options.tolerance;
            hausdorff.bToA = options.bToA;
            if (options.progress)
                hausdorff.progress = [&](const HausdorffProgress& p) { return options.progress(stage, p); };
            return DirectedHausdorffOfTable(from, to, diagonal, hausdorff);
        };
        // While a surface is sampled the progress is asked from time to time, zero-filled.
        auto statistics = [&](const PlacedSurface& from, const ComparedMesh& to, ComparisonStage stage) {
            report(stage);
            BatchProgressCallback sampling;
            // `stage` is captured by value because `call` keeps the callback after this lambda has
            // returned.
            if (options.progress)
                sampling = [&, stage](const BatchProgress&) { return options.progress(stage, HausdorffProgress{}); };
            call.SetProgress(std::move(sampling), from.table->triangles.size());
            return StatisticsOfTable(from, to, options.samplesPerArea, call,
                                     stage == ComparisonStage::StatisticsAB ? sortedAB : sortedBA);
        };

        SurfaceComparison result;
        result.hausdorff.ab = directed(surfaceA, meshB, ComparisonStage::HausdorffAB);
        result.hausdorff.ba = directed(surfaceB, meshA, ComparisonStage::HausdorffBA);
        // The symmetric distance is the larger directed one, so the maxima bound it: [1.0, 1.2]
        // and [0.9, 1.3] give [1.0, 1.3].
        result.hausdorff.lower = std::max(result.hausdorff.ab.lower, result.hausdorff.ba.lower);
        result.hausdorff.upper = std::max(result.hausdorff.ab.upper, result.hausdorff.ba.upper);
        result.ab = statistics(surfaceA, meshB, ComparisonStage::StatisticsAB);
        result.ba = statistics(surfaceB, meshA, ComparisonStage::StatisticsBA);
        const double area = result.ab.area + result.ba.area;
        // Weighted by area: means 1 and 2 over areas 3 and 1 give 5 / 4 = 1.25, not 1.5. With no
        // area at all, the plain average avoids dividing by zero.
        result.meanSymmetric = area > 0.0 ? (result.ab.mean * result.ab.area + result.ba.mean * result.ba.area) / area
                                          : 0.5 * (result.ab.mean + result.ba.mean);
        return result;
    });
}

}  // namespace detail
}  // namespace MeshQueries
