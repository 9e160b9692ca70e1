#pragma once
// The one loop over many query points: in a spatially coherent (Morton) order, in runs of
// neighbouring points, in parallel; each search can start warm from the answer before it
// (WarmSquaredBound).

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/MortonOrder.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// The triangle that the search before this one found, for the next to start from
// (WarmSquaredBound); null where a run starts cold.
using WarmStartHint = const MStlTriangle*;

// Where the runs of a loop start from.
enum class RunStart : std::uint8_t {
    // Each task of the scheduler's split carries its hint from one run to the next: the more of
    // its searches start warm, the less they cost. The answers must not depend on the hint.
    Warm,
    // Every run starts cold, at a multiple of the run length: what a run computes from its start
    // is then the same whatever the threads did.
    Cold,
};

// The longest run of a warm task: progress and cancellation are looked at between runs.
inline constexpr std::size_t kWarmRunEntries = 256;

// Hands `order` to runBody(run, hint) in runs of consecutive entries, in parallel in the current
// arena; a run is visited by one thread, in order, so that neighbours share the tree's upper levels
// in cache. `hint` is the run's warm start, which the body updates as it answers. With
// RunStart::Warm the scheduler splits the order into tasks of at least `length` entries, each handed
// over in runs of at most max(length, kWarmRunEntries) with its hint carried from run to run; with
// RunStart::Cold every run is `length` entries from a multiple of `length` (the last may be
// shorter). The entries done are counted towards `call`'s progress (when given); a cancellation
// stops the loop between runs and ends it in OperationCancelled. `length` is at least 1.

template <class RunBody>
void ForEachRun(std::span<const std::uint32_t> order, std::size_t length, RunStart start, CallControl* call,
                const RunBody& runBody) {
    auto visit = [&](std::size_t begin, std::size_t end, std::size_t runLength) {
        WarmStartHint hint = nullptr;
        for (std::size_t at = begin; at < end; at += runLength) {
            if (tbb::is_current_task_group_canceling()) return;
            const std::size_t count = std::min(runLength, end - at);
            runBody(order.subspan(at, count), hint);
            if (call != nullptr) call->Advance(count);
        }
    };
    if (start == RunStart::Warm) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), length),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              visit(r.begin(), r.end(), std::max(length, kWarmRunEntries));
                          });
    } else {
        tbb::parallel_for(std::size_t{0}, (order.size() + length - 1) / length, [&](std::size_t k) {
            visit(k * length, std::min(order.size(), (k + 1) * length), length);
        });
    }
    ThrowIfCancelled();
}

// ForEachRun over the Morton order of `points` (in double precision: points on a mesh, or the
// centres of a mesh's triangles, in its integer unit); run entries index `points`.
template <class RunBody>
void ForEachRunInMortonOrder(std::span<const Point3> points, std::size_t length, RunStart start, CallControl* call,
                             const RunBody& runBody) {
    const std::vector<std::uint32_t> order = MortonOrder(points);
    ForEachRun(order, length, start, call, runBody);
}

namespace coherent_point_loop_detail {

// Orders `positions` a chunk of 2^22 points at a time by `orderOf` (which bounds the order's memory
// to 4 bytes a point) and hands the chunk's order to runBody(first, run, hint) in warm runs.
template <class Coordinate, class OrderOf, class RunBody>
void ForEachOrderedRun(std::span<const std::array<Coordinate, 3>> positions, CallControl* call, const OrderOf& orderOf,
                       const RunBody& runBody) {
    constexpr std::size_t kChunkPoints = std::size_t{1} << 22;
    constexpr std::size_t kRunPoints = 64;
    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const std::vector<std::uint32_t> order = orderOf(positions.subspan(first, count));
        ForEachRun(order, kRunPoints, RunStart::Warm, call,
                   [&](std::span<const std::uint32_t> run, WarmStartHint& hint) { runBody(first, run, hint); });
    }
}

}  // namespace coherent_point_loop_detail

// Calls answer(i) for every index of `positions` (host unit, as the queries take them, in float or
// in double), in parallel in the current arena, points that lie close together (in Morton order)
// in one run.
template <class Coordinate, class Answer>
void ForEachPointCoherently(std::span<const std::array<Coordinate, 3>> positions, CallControl* call,
                            const Answer& answer) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, call, [](auto chunk) { return MortonOrder(chunk); },
        [&](std::size_t first, std::span<const std::uint32_t> run, WarmStartHint&) {
            for (const std::uint32_t k : run) answer(first + k);
        });
}

// As ForEachPointCoherently, but hands the runs over whole: answerRun(first, order, hint) for the
// points positions[first + order[k]], neighbours next to each other, `hint` the run's warm start.
// The order is the coarse Morton order, whose radix sort costs a fraction of the fine one's.
template <class Coordinate, class AnswerRun>
void ForEachRunCoherently(std::span<const std::array<Coordinate, 3>> positions, CallControl* call,
                          const AnswerRun& answerRun) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, call, [](auto chunk) { return CoarseMortonOrder(chunk); }, answerRun);
}

}  // namespace MeshQueries::detail
