#pragma once
// The one loop over many query points: in a spatially coherent (Morton) order, in runs of
// neighbouring points, in parallel; each run's searches start warm from the one before
// (WarmSquaredBound).

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/search/MortonOrder.h"

namespace MeshQueries::detail {

// How a loop splits its visiting order into runs.
enum class RunSplit : std::uint8_t {
    // Runs of at least the given length (the last may be shorter), as long as the scheduler leaves
    // them: the longer a run, the more of its searches start warm.
    AtLeast,
    // Runs of exactly the given length from the start of the order (the last may be shorter): what
    // a run computes from where it starts is then the same whatever the threads.
    Exactly,
};

// Hands `order` to runBody(run) in runs of consecutive entries, in parallel in the current arena;
// each run is visited by one thread, in order, so that neighbours share the tree's upper levels in
// cache and each search can start from its predecessor's answer.
template <class RunBody>
void ForEachRun(std::span<const std::uint32_t> order, std::size_t length, RunSplit split, const RunBody& runBody) {
    if (split == RunSplit::AtLeast) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), length),
                          [&](const tbb::blocked_range<std::size_t>& r) { runBody(order.subspan(r.begin(), r.size())); });
        return;
    }
    const std::size_t runs = (order.size() + length - 1) / length;
    tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t k) {
        const std::size_t begin = k * length;
        runBody(order.subspan(begin, std::min(length, order.size() - begin)));
    });
}

// ForEachRun over the Morton order of `points` (in double precision: points on a mesh, or the
// centres of a mesh's triangles, in its integer unit); run entries index `points`.
template <class RunBody>
void ForEachRunInMortonOrder(std::span<const Point3> points, std::size_t length, RunSplit split,
                             const RunBody& runBody) {
    const std::vector<std::uint32_t> order = MortonOrder(points);
    ForEachRun(order, length, split, runBody);
}

namespace coherent_point_loop_detail {

// Orders `positions` a chunk of 2^22 points at a time by `orderOf` (which bounds the order's memory
// to 4 bytes a point) and hands each task's run of the chunk's order to runBody(first, run).
template <class OrderOf, class RunBody>
void ForEachOrderedRun(std::span<const std::array<float, 3>> positions, const OrderOf& orderOf,
                       const RunBody& runBody) {
    constexpr std::size_t kChunkPoints = std::size_t{1} << 22;
    constexpr std::size_t kGrainPoints = 64;
    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const std::vector<std::uint32_t> order = orderOf(positions.subspan(first, count));
        ForEachRun(order, kGrainPoints, RunSplit::AtLeast,
                   [&](std::span<const std::uint32_t> run) { runBody(first, run); });
    }
}

}  // namespace coherent_point_loop_detail

// Calls answer(i) for every index of `positions` (host unit, as the queries take them), in
// parallel in the current arena, points that lie close together (in Morton order) in one run.
template <class Answer>
void ForEachPointCoherently(std::span<const std::array<float, 3>> positions, const Answer& answer) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, [](auto chunk) { return MortonOrder(chunk); },
        [&](std::size_t first, std::span<const std::uint32_t> run) {
            for (const std::uint32_t k : run) answer(first + k);
        });
}

// As ForEachPointCoherently, but hands each run over whole: answerRun(first, order) for the points
// positions[first + order[k]], neighbours next to each other. The order is the coarse Morton order,
// whose radix sort costs a fraction of the fine one's.
template <class AnswerRun>
void ForEachRunCoherently(std::span<const std::array<float, 3>> positions, const AnswerRun& answerRun) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, [](auto chunk) { return CoarseMortonOrder(chunk); }, answerRun);
}

}  // namespace MeshQueries::detail
