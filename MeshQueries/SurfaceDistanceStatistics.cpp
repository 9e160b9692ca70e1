#include "MeshQueries/SurfaceDistanceStatistics.h"

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/ComparedMesh.h"
#include "MeshQueries/ComparisonSteps.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"
#include "MeshQueries/detail/search/PointToMeshDistance.h"
#include "MeshQueries/detail/geometry/TriangleSamplePattern.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries {
namespace {

using Sample = detail::SampledDistance;

// Samples over a surface when the caller leaves the density to us.
constexpr double kAutomaticSamples = 1e6;

struct Sums {
    double weight = 0.0, weighted = 0.0, weightedSquares = 0.0;
};

}  // namespace

namespace detail {

// Weighted quantile: the first sorted distance at which the running weight reaches q of the total,
// the total summed the same way as the running weight, so that a quantile that falls on the border
// between two samples is decided the same way for any order of summation elsewhere.
double QuantileOfSorted(const std::vector<Sample>& sorted, double q) {
    double total = 0.0;
    for (const Sample& s : sorted) total += s.weight;
    const double target = q * total;
    double running = 0.0;
    for (const Sample& s : sorted) {
        running += s.weight;
        if (running >= target) return s.distance;
    }
    return sorted.back().distance;
}

}  // namespace detail

SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       double samplesPerArea) {
    return GetSurfaceDistanceStatistics(a, b, samplesPerArea, BatchProgressCallback());
}

SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       double samplesPerArea, const BatchProgressCallback& progress) {
    return GetSurfaceDistanceStatistics(a, b, samplesPerArea, RigidTransform(), progress);
}

SurfaceDistanceStatistics GetSurfaceDistanceStatistics(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                       double samplesPerArea, const RigidTransform& bToA,
                                                       const BatchProgressCallback& progress) {
    detail::CheckSamplesPerArea(samplesPerArea);
    return detail::RunCancellably([&](detail::CallControl& call) {
        const detail::ComparedMesh meshA(a, false);
        // A's triangles are the parts; the progress is asked from B's first build on.
        call.SetProgress(progress, a->GetProperties().GetNumTriangles());
        const detail::ComparedMesh target(b, true, &call);
        const MeshVertexTable table = GetMeshVertexTable(a);
        const detail::FramePlacement toB(bToA, MUnit::GetIE(), detail::FramePlacement::Way::AToB);
        return detail::StatisticsOfTable(detail::PlaceSurface(table, toB, target.Tree()), target, samplesPerArea, call);
    });
}

namespace detail {

void CheckSamplesPerArea(double samplesPerArea) {
    if (!(samplesPerArea >= 0.0) || !std::isfinite(samplesPerArea))
        throw std::invalid_argument("samples per area must be finite and not negative");
}

SurfaceDistanceStatistics StatisticsOfTable(const PlacedSurface& surface, const ComparedMesh& target, double samplesPerArea,
                                            CallControl& call, std::vector<SampledDistance>* sorted) {
    const double ie = static_cast<double>(MUnit::GetIE());
    const double unitArea = 1.0 / (ie * ie);
    const MeshVertexTable& table = *surface.table;
    const std::size_t n = table.triangles.size();

    auto corners = [&](std::size_t t) {
        const auto& v = table.triangles[t];
        return std::array<detail::Point3, 3>{surface.points[v[0]], surface.points[v[1]], surface.points[v[2]]};
    };
    std::vector<detail::Point3> centres(n);
    std::vector<double> areas(n);
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t t) {
        const auto c = corners(t);
        for (int i = 0; i < 3; ++i) centres[t][i] = (c[0][i] + c[1][i] + c[2][i]) / 3.0;
        areas[t] = 0.5 * detail::DoubleArea(c[0], c[1], c[2]) * unitArea;
    });
    ThrowIfCancelled();

    // Systematic sampling by area: sample j stands at area position (j + 1/2) W / count along the
    // triangles in mesh order, W the total area, and triangle t takes the samples whose position
    // falls into its share [P_t, P_t+1) of the prefix sums: first[t] is the first of them.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t t = 0; t < n; ++t) prefix[t + 1] = prefix[t] + areas[t];
    const double total = prefix[n];
    std::uint64_t count = n;
    std::vector<std::uint64_t> first(n + 1);
    if (total > 0.0) {
        const double density = samplesPerArea > 0.0 ? samplesPerArea : kAutomaticSamples / total;
        const double wanted = std::round(total * density);
        if (!(wanted <= double(std::numeric_limits<std::uint32_t>::max()))) throw std::length_error("too many samples");
        count = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
        const double perArea = double(count) / total;
        for (std::size_t t = 0; t < n; ++t) {
            const double at = std::ceil(prefix[t] * perArea - 0.5);
            first[t] = at <= 0.0 ? 0 : std::min<std::uint64_t>(count, static_cast<std::uint64_t>(at));
        }
        first[n] = count;
    } else {
        // No area at all (every triangle degenerate): one sample per triangle, at its centre.
        for (std::size_t t = 0; t <= n; ++t) first[t] = t;
    }
    const double weight = total > 0.0 ? total / double(count) : 0.0;

    // The triangles are taken in Morton order of their centres, so that consecutive searches lie
    // close together; each writes its samples at their own positions.
    std::vector<Sample> samples(count);
    ForEachRunInMortonOrder(centres, 64, RunStart::Warm, &call, [&](std::span<const std::uint32_t> run, WarmStartHint& hint) {
        for (const std::uint32_t t : run) {
            if (first[t + 1] == first[t]) continue;
            const auto c = corners(t);
            Sample* out = &samples[first[t]];
            if (!surface.onTarget.empty() && surface.onTarget[t] != nullptr) {
                // The triangle is one of the target's: every sample on it lies on the target.
                for (std::uint64_t j = first[t]; j != first[t + 1]; ++j) *out++ = {0.0, weight};
                continue;
            }
            detail::ForEachChosenSample(c[0], c[1], c[2], first[t + 1] - first[t], [&](const detail::Point3& p) {
                const detail::PointToMeshDistance d = detail::MeasurePointToMesh(target.Tree(), p, hint);
                hint = d.triangle;
                *out++ = {std::sqrt(d.squaredDistance) / ie, weight};
            });
        }
    });

    // A fixed grain and the simple partitioner split the range the same way on any number of
    // threads, so the sums are added in the same order.
    const Sums sums = tbb::parallel_deterministic_reduce(
        tbb::blocked_range<std::size_t>(0, samples.size(), 4096), Sums{},
        [&](const tbb::blocked_range<std::size_t>& r, Sums s) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                s.weight += samples[i].weight;
                s.weighted += samples[i].weight * samples[i].distance;
                s.weightedSquares += samples[i].weight * samples[i].distance * samples[i].distance;
            }
            return s;
        },
        [](Sums x, const Sums& y) {
            x.weight += y.weight;
            x.weighted += y.weighted;
            x.weightedSquares += y.weightedSquares;
            return x;
        },
        tbb::simple_partitioner());
    ThrowIfCancelled();

    SurfaceDistanceStatistics result;
    result.samples = samples.size();
    result.area = sums.weight;
    tbb::parallel_sort(samples.begin(), samples.end());
    ThrowIfCancelled();
    result.max = samples.back().distance;
    if (sums.weight > 0.0) {
        result.mean = sums.weighted / sums.weight;
        result.rms = std::sqrt(sums.weightedSquares / sums.weight);
        result.median = QuantileOfSorted(samples, 0.5);
        result.p95 = QuantileOfSorted(samples, 0.95);
    } else {
        // Only degenerate triangles: every sample stands for no area; fall back to equal weights.
        double sum = 0.0, squares = 0.0;
        for (const Sample& s : samples) {
            sum += s.distance;
            squares += s.distance * s.distance;
        }
        const double equal = static_cast<double>(samples.size());
        for (Sample& s : samples) s.weight = 1.0;
        result.mean = sum / equal;
        result.rms = std::sqrt(squares / equal);
        result.median = QuantileOfSorted(samples, 0.5);
        result.p95 = QuantileOfSorted(samples, 0.95);
    }
    if (sorted) *sorted = std::move(samples);
    return result;
}

}  // namespace detail
}  // namespace MeshQueries
