#pragma once
// Answering many query points in parallel, neighbouring points together.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/detail/MortonOrder.h"

namespace MeshQueries::detail {

// Calls answer(i) for every index of `positions`, in parallel in the caller's arena, points that lie
// close together (in Morton order) in one task so that they share the tree's upper levels in cache.
// Points are ordered a chunk of 2^22 at a time, which bounds the order's memory (4 bytes a point).
template <class Answer>
void ForEachPointCoherently(std::span<const std::array<float, 3>> positions, const Answer& answer) {
    constexpr std::size_t kChunkPoints = std::size_t{1} << 22;
    constexpr std::size_t kGrainPoints = 64;
    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const std::vector<std::uint32_t> order = MortonOrder(positions.subspan(first, count));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrainPoints),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t k = r.begin(); k != r.end(); ++k) answer(first + order[k]);
                          });
    }
}

// As ForEachPointCoherently, but hands each task's points over as one run: answerRun(first, order)
// for the points positions[first + order[k]], neighbours next to each other. The order is the
// coarse Morton order, whose radix sort costs a fraction of the fine one's.
template <class AnswerRun>
void ForEachRunCoherently(std::span<const std::array<float, 3>> positions, const AnswerRun& answerRun) {
    constexpr std::size_t kChunkPoints = std::size_t{1} << 22;
    constexpr std::size_t kGrainPoints = 64;
    for (std::size_t first = 0; first < positions.size(); first += kChunkPoints) {
        const std::size_t count = std::min(kChunkPoints, positions.size() - first);
        const std::vector<std::uint32_t> order = CoarseMortonOrder(positions.subspan(first, count));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrainPoints),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              answerRun(first, std::span<const std::uint32_t>(order.data() + r.begin(), r.size()));
                          });
    }
}

}  // namespace MeshQueries::detail
