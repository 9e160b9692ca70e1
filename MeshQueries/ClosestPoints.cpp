#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <utility>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"

namespace MeshQueries {

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results) {
    FindClosestPoints(mesh, positions, maxDistance, results, BatchProgressCallback());
}

namespace {

// The batch's one loop. For each run of neighbouring points, handleRun(answerRun) is called on the
// thread that answers the run; answerRun(store) searches the run's points in order and calls
// store(i, answer) for each, i indexing `positions` (in float or in double). prefetchSlot(j) asks
// for the place where the answer for positions[j] will go, one point ahead.
template <class Coordinate, class PrefetchSlot, class HandleRun>
void AnswerEveryPosition(const detail::MeshEntry& entry, std::span<const std::array<Coordinate, 3>> positions,
                         double maxDistance, const BatchProgressCallback& progress, const PrefetchSlot& prefetchSlot,
                         const HandleRun& handleRun) {
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        const detail::PreparedClosestPointMesh prepared = detail::PrepareClosestPointMesh(entry, maxDistance, &call);
        // Neighbouring points (in a coarse Morton order) are answered together, so that they share
        // the tree's upper levels in cache, and each starts from its predecessor's answer, which is
        // usually close by (WarmSquaredBound says why the answer stays the same).
        detail::ForEachRunCoherently(
            positions, &call,
            [&](std::size_t first, std::span<const std::uint32_t> run, detail::WarmStartHint& previous) {
                handleRun([&](const auto& store) {
                    for (std::size_t n = 0; n < run.size(); ++n) {
                        // The points and their answers lie scattered in input order: the next point's
                        // position and answer slot are requested while this one is searched, which
                        // takes far longer.
                        if (n + 1 < run.size()) {
                            const std::size_t j = first + run[n + 1];
                            __builtin_prefetch(&positions[j]);
                            prefetchSlot(j);
                        }
                        const std::size_t i = first + run[n];
                        const double bound = detail::WarmSquaredBound(prepared, positions[i], previous);
                        store(i, detail::QueryClosestPoint(prepared, positions[i], bound, &previous));
                    }
                });
            });
    });
}

// The form that stores every answer in `results`, for positions in float or in double.
template <class Coordinate>
void StoreEveryAnswer(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                      std::span<const std::array<Coordinate, 3>> positions, double maxDistance,
                      std::span<std::optional<ClosestPoint>> results, const BatchProgressCallback& progress) {
    if (positions.empty() && results.empty()) {
        if (!mesh) throw std::invalid_argument("FindClosestPoints: no mesh");
        return;  // nothing to ask: no tree is built for it
    }
    const detail::MeshEntry entry("FindClosestPoints", positions.size(), results.size(), mesh);
    if (!entry) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    AnswerEveryPosition(
        entry, positions, maxDistance, progress,
        [&](std::size_t j) {
            // An answer spans up to three cache lines.
            __builtin_prefetch(&results[j], 1);
            __builtin_prefetch(reinterpret_cast<const char*>(&results[j]) + 64, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(&results[j] + 1) - 1, 1);
        },
        [&](const auto& answerRun) {
            answerRun([&](std::size_t i, std::optional<ClosestPoint>&& answer) { results[i] = std::move(answer); });
        });
}

}  // namespace

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results, const BatchProgressCallback& progress) {
    StoreEveryAnswer(mesh, positions, maxDistance, results, progress);
}

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<double, 3>> positions, double maxDistance,
                       std::span<std::optional<ClosestPoint>> results, const BatchProgressCallback& progress) {
    StoreEveryAnswer(mesh, positions, maxDistance, results, progress);
}

void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                       std::span<const std::array<float, 3>> positions, double maxDistance,
                       const ClosestPointReceiver& receive, const BatchProgressCallback& progress) {
    if (positions.empty()) {
        if (!mesh) throw std::invalid_argument("FindClosestPoints: no mesh");
        return;  // nothing to ask: no tree is built for it
    }
    const detail::MeshEntry entry("FindClosestPoints", positions.size(), positions.size(), mesh);
    if (!entry) {
        std::array<std::size_t, kClosestPointGroup> indices;
        const std::array<std::optional<ClosestPoint>, kClosestPointGroup> none{};
        for (std::size_t first = 0; first < positions.size(); first += kClosestPointGroup) {
            const std::size_t count = std::min(kClosestPointGroup, positions.size() - first);
            for (std::size_t k = 0; k < count; ++k) indices[k] = first + k;
            receive(std::span(indices).first(count), std::span(none).first(count));
        }
        return;
    }
    // A group is gathered while its points are searched and handed over whole: the caller's writes
    // into its own scattered places then come together, after the searches, instead of competing
    // with each search's reads of the tree.
    struct Group {
        std::array<std::size_t, kClosestPointGroup> indices;
        std::array<std::optional<ClosestPoint>, kClosestPointGroup> answers;
        std::size_t count = 0;
    };
    AnswerEveryPosition(
        entry, positions, maxDistance, progress, [](std::size_t) {},
        [&](const auto& answerRun) {
            Group group;
            answerRun([&](std::size_t i, std::optional<ClosestPoint>&& answer) {
                group.indices[group.count] = i;
                group.answers[group.count] = std::move(answer);
                if (++group.count == kClosestPointGroup) {
                    receive(group.indices, group.answers);
                    group.count = 0;
                }
            });
            if (group.count != 0)
                receive(std::span(group.indices).first(group.count), std::span(group.answers).first(group.count));
        });
}

}  // namespace MeshQueries
