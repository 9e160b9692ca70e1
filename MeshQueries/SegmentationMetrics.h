#pragma once
/// @file
/// The surface metrics by which segmentations are judged, from two mesh surfaces: both 95th
/// percentile Hausdorff distances, the mean average surface distance and the normalised surface
/// distance (surface Dice) at given tolerances, beside the whole surface comparison. Exported from
/// the shared library.

#include <vector>

#include "MeshQueries/SurfaceComparison.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// Options of GetSegmentationMetrics.
struct SegmentationMetricsOptions {
    /// The comparison underneath (Hausdorff tolerance, sampling density, progress).
    SurfaceComparisonOptions comparison;
    /// The tolerances of the normalised surface distance, in the host's length unit, each finite
    /// and not negative; one nsd figure per entry, in this order.
    std::vector<double> nsdTolerances = {1.0, 2.0};
};

/// The metrics of A (say a prediction) against B (its reference). Distances in the host's length
/// unit. With d_AB(p) = dist(p, B) over A's surface and d_BA over B's, and every integral or
/// percentile weighted by area and taken over the samples of the statistics:
struct SegmentationMetrics {
    SurfaceComparison comparison;  ///< every figure of CompareSurfaces, from the same samples
    /// The 95th percentile of d_AB and d_BA pooled over both surfaces (A's and B's samples
    /// together, each standing for its area): the smallest sampled distance with at least 95% of
    /// the total area A + B at or below it.
    double hd95Pooled = 0.0;
    /// The larger of the two directed 95th percentiles: max(comparison.ab.p95, comparison.ba.p95).
    double hd95Max = 0.0;
    /// The mean average surface distance, (comparison.ab.mean + comparison.ba.mean) / 2 (unlike
    /// comparison.meanSymmetric, the average symmetric surface distance, which weighs each
    /// direction by its surface's area).
    double masd = 0.0;
    /// One per tolerance T of the options, in their order: the normalised surface distance
    /// (area of A with d_AB <= T + area of B with d_BA <= T) / (area of A + area of B), in [0, 1].
    std::vector<double> nsd;
};

/// Compares A with B as CompareSurfaces does (same units, errors, threading rules and
/// determinism) and derives the metrics from its samples. Each area within a tolerance is the
/// weight of the samples within it, so it is off by at most the area of the samples' cells that
/// the curve d = T crosses: about the length of that curve times the spacing of the samples,
/// sqrt(area / samples); a percentile likewise lies within the distance range of the cells around
/// it. Throws std::invalid_argument, before any work, for a tolerance that is negative or not
/// finite, and what CompareSurfaces throws.
OZBL_EXPORT SegmentationMetrics GetSegmentationMetrics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       const SegmentationMetricsOptions& options = {});

}  // namespace MeshQueries
