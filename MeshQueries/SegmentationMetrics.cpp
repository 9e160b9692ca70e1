/*
 * Derives segmentation figures from a single surface comparison that also hands back its samples
 * for both directions, so the surfaces are measured once. The directed percentiles and means come
 * from the comparison; the pooled percentile and the areas within tolerance come from the sample
 * lists, which must be in ascending distance.
 */
#include "MeshQueries/SegmentationMetrics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "MeshQueries/ComparisonSteps.h"

namespace MeshQueries {
namespace {

using detail::SampledDistance;

// The weight of the ascending samples at or below `tolerance`, summed in order, so that a
// tolerance at or above the largest distance gives the same sum as the whole.
double WeightWithin(const std::vector<SampledDistance>& sorted, double tolerance) {
    double sum = 0.0;
    for (const SampledDistance& s : sorted) {
        // Stopping here relies on the ascending order: distances 0.5, 1, 3 with weights 2, 1, 1
        // and tolerance 1 sum to 3.
        if (s.distance > tolerance) break;
        sum += s.weight;
    }
    return sum;
}

}  // namespace

SegmentationMetrics GetSegmentationMetrics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                           const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                           const SegmentationMetricsOptions& options) {
    // The negated comparison also rejects NaN, which compares false with everything.
    for (const double t : options.nsdTolerances)
        if (!(t >= 0.0) || !std::isfinite(t))
            throw std::invalid_argument("the tolerances of the normalised surface distance must be finite and not negative");
    std::vector<SampledDistance> ab, ba;
    SegmentationMetrics result;
    result.comparison = detail::CompareSurfacesKeepingSamples(a, b, options.comparison, &ab, &ba);
    const SurfaceComparison& c = result.comparison;
    result.hd95Max = std::max(c.ab.p95, c.ba.p95);
    result.masd = 0.5 * (c.ab.mean + c.ba.mean);

    std::vector<SampledDistance> pooled;
    pooled.reserve(ab.size() + ba.size());
    // Merging keeps the pooled list ascending, as the quantile needs.
    std::merge(ab.begin(), ab.end(), ba.begin(), ba.end(), std::back_inserter(pooled));
    result.hd95Pooled = detail::QuantileOfSorted(pooled, 0.95);

    const double total = WeightWithin(ab, std::numeric_limits<double>::infinity()) + WeightWithin(ba, std::numeric_limits<double>::infinity());
    // Weights within t of 3 and 5 out of a total of 10 give 0.8; a zero total gives 0 instead of
    // dividing by zero.
    for (const double t : options.nsdTolerances)
        result.nsd.push_back(total > 0.0 ? (WeightWithin(ab, t) + WeightWithin(ba, t)) / total : 0.0);
    return result;
}

}  // namespace MeshQueries
