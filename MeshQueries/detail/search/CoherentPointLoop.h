#pragma once
// Answering many query points in parallel, neighbouring points together.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/search/MortonOrder.h"

namespace MeshQueries::detail {

namespace coherent_point_loop_detail {

// Orders `positions` a chunk of 2^22 points at a time by `orderOf` (which bounds the order's memory
// to 4 bytes a point) and hands each task's run of the chunk's order to runBody(first, run), in
// parallel in the caller's arena.
template <class OrderOf, class RunBody>
void ForEachOrderedRun(std::span<const std::array<float, 3>> positions, const OrderOf& orderOf,
                       const RunBody& runBody) {
    constexpr std::size_t kChunkPoints = std::size_t{1} << 22;
    constexpr std::size_t kGrainPoints = 64;
    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const std::vector<std::uint32_t> order = orderOf(positions.subspan(first, count));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrainPoints),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              runBody(first, std::span<const std::uint32_t>(order.data() + r.begin(), r.size()));
                          });
    }
}

}  // namespace coherent_point_loop_detail

// Calls answer(i) for every index of `positions`, in parallel in the caller's arena, points that lie
// close together (in Morton order) in one task so that they share the tree's upper levels in cache.
template <class Answer>
void ForEachPointCoherently(std::span<const std::array<float, 3>> positions, const Answer& answer) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, [](auto chunk) { return MortonOrder(chunk); },
        [&](std::size_t first, std::span<const std::uint32_t> run) {
            for (const std::uint32_t k : run) answer(first + k);
        });
}

// As ForEachPointCoherently, but hands each task's points over as one run: answerRun(first, order)
// for the points positions[first + order[k]], neighbours next to each other. The order is the
// coarse Morton order, whose radix sort costs a fraction of the fine one's.
template <class AnswerRun>
void ForEachRunCoherently(std::span<const std::array<float, 3>> positions, const AnswerRun& answerRun) {
    coherent_point_loop_detail::ForEachOrderedRun(
        positions, [](auto chunk) { return CoarseMortonOrder(chunk); }, answerRun);
}

}  // namespace MeshQueries::detail
