#include "MeshQueries/RayCast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/FirstRayHit.h"

namespace MeshQueries {

namespace {

// The distance bound of the prepared mesh, which rays do not use.
constexpr double kNoBound = std::numeric_limits<double>::infinity();

// Rays cast by one task of the batch form, at least: cancellation and progress are looked at
// between such ranges.
constexpr std::size_t kRaysPerTask = 64;

// The host's ray in the integer unit: the origin times IE, and the direction scaled by 2^-shift to
// a largest component in [1, 2), which is exact, then by IE. The integer-unit ray at t' is then the
// host's ray at t = t' * 2^-shift, exactly, and parameters compare the same in both. False for a
// ray that meets nothing: a non-finite or zero direction, a non-finite origin.
struct UnitRay {
    detail::RayInUnit ray;
    int shift;
};

bool ToUnitRay(const std::array<double, 3>& origin, const std::array<double, 3>& direction, std::int32_t ie,
               UnitRay& unit) {
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(origin[a]) || !std::isfinite(direction[a])) return false;
        largest = std::max(largest, std::abs(direction[a]));
    }
    if (largest == 0.0) return false;
    int exponent = 0;
    std::frexp(largest, &exponent);  // largest = f * 2^exponent, f in [0.5, 1)
    unit.shift = exponent - 1;
    const double units = static_cast<double>(ie);
    unit.ray.largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        unit.ray.origin[a] = origin[a] * units;
        if (!std::isfinite(unit.ray.origin[a])) return false;
        unit.ray.direction[a] = std::ldexp(direction[a], -unit.shift) * units;
        unit.ray.largest = std::max(unit.ray.largest, std::abs(unit.ray.direction[a]));
    }
    return true;
}

// The hit of one ray on a prepared mesh: the step that the single and the batch form share.
// Allocates nothing, takes no lock.
std::optional<RayHit> CastPreparedRay(const detail::PreparedClosestPointMesh& mesh, const std::array<double, 3>& origin,
                                      const std::array<double, 3>& direction, double tMax) {
    if (!(tMax > 0.0)) return std::nullopt;
    UnitRay unit;
    if (!ToUnitRay(origin, direction, mesh.ie, unit)) return std::nullopt;
    const detail::FirstRayHit first = detail::FindFirstRayHit(mesh.tree->objectTree, mesh.numbering->meshIndexOfObject,
                                                              unit.ray, std::ldexp(tMax, unit.shift));
    if (first.best == nullptr) return std::nullopt;
    // The limit only steers the walk: the answer is held to the bound on the t it reports.
    const double t = std::ldexp(first.t, -unit.shift);
    if (!(t < tMax)) return std::nullopt;

    const MStlTriangle& triangle = **first.best;
    const double ie = static_cast<double>(mesh.ie);
    const double(&w)[3] = first.hit.weights;
    RayHit hit{t, first.rank, {}, {w[0], w[1], w[2]}, {}, first.hit.side < 0 ? HitSide::Front : HitSide::Back};
    const detail::Point3 v0 = detail::CornerPoint(triangle, 0), v1 = detail::CornerPoint(triangle, 1),
                         v2 = detail::CornerPoint(triangle, 2);
    for (int a = 0; a < 3; ++a) hit.point[a] = (w[0] * v0[a] + w[1] * v1[a] + w[2] * v2[a]) / ie;
    const detail::Point3 n = detail::TriangleNormal(triangle);
    const double length = detail::Norm(n);
    for (int a = 0; a < 3; ++a) hit.normal[a] = n[a] / length;
    return hit;
}

}  // namespace

std::optional<RayHit> CastRay(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                              const std::array<double, 3>& origin, const std::array<double, 3>& direction,
                              double tMax) {
    const detail::MeshEntry entry("CastRay", mesh);
    if (!entry) return std::nullopt;
    return CastPreparedRay(detail::PrepareClosestPointMesh(entry, kNoBound), origin, direction, tMax);
}

void CastRays(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<double, 3>> origins,
              std::span<const std::array<double, 3>> directions, double tMax,
              std::span<std::optional<RayHit>> results) {
    CastRays(mesh, origins, directions, tMax, results, BatchProgressCallback());
}

void CastRays(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const std::array<double, 3>> origins,
              std::span<const std::array<double, 3>> directions, double tMax, std::span<std::optional<RayHit>> results,
              const BatchProgressCallback& progress) {
    if (directions.size() != origins.size() || results.size() != origins.size()) {
        throw std::invalid_argument("CastRays: origins, directions and results differ in length");
    }
    if (origins.empty()) {
        if (!mesh) throw std::invalid_argument("CastRays: no mesh");
        return;  // nothing to ask: no tree is built for it
    }
    const detail::MeshEntry entry("CastRays", mesh);
    if (!entry) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, origins.size());
        const detail::PreparedClosestPointMesh prepared = detail::PrepareClosestPointMesh(entry, kNoBound, &call);
        // A cancelled loop skips the rest of its ranges; the check after it turns that into
        // OperationCancelled.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, origins.size(), kRaysPerTask),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              if (tbb::is_current_task_group_canceling()) return;
                              for (std::size_t i = r.begin(); i != r.end(); ++i) {
                                  results[i] = CastPreparedRay(prepared, origins[i], directions[i], tMax);
                              }
                              call.Advance(r.size());
                          });
        detail::ThrowIfCancelled();
    });
}

}  // namespace MeshQueries
