// The coarse Morton order: a permutation of the points, sorted by the Morton code of each point's
// cell on a 1024-cell grid over the points' box, ties in index order, the same on one thread as on
// many; points with a NaN or infinite coordinate included.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/search/MortonOrder.h"

namespace {

TEST(CoarseMortonOrder, SortsByCellCodeThenIndexOnAnyNumberOfThreads) {
    // Many points share a cell (a coarse lattice), over more than one block of the parallel sort.
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> lattice(0, 40);
    std::vector<std::array<float, 3>> points(70000);
    for (auto& p : points) p = {lattice(random) * 2.5f - 50.0f, lattice(random) * 0.01f, lattice(random) * 100.0f};
    points[17] = {std::nanf(""), 0.0f, 0.0f};
    points[18] = {0.0f, std::numeric_limits<float>::infinity(), 0.0f};
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : points)
        for (int a = 0; a < 3; ++a)
            if (std::isfinite(p[a])) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    const auto code = [&](std::uint32_t i) {
        std::uint64_t c = 0;
        for (int a = 0; a < 3; ++a) {
            const double q = (double(points[i][a]) - double(lo[a])) * (1023.0 / (double(hi[a]) - double(lo[a])));
            const std::uint64_t cell = q > 0.0 ? std::min<std::uint64_t>(q >= 1023.0 ? 1023 : std::uint64_t(q), 1023) : 0;
            c |= MeshQueries::detail::SpreadBits3(cell) << a;
        }
        return c;
    };
    const std::vector<std::uint32_t> order = MeshQueries::detail::CoarseMortonOrder(points);
    ASSERT_EQ(order.size(), points.size());
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "not a permutation";
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint64_t before = code(order[k - 1]), here = code(order[k]);
        ASSERT_TRUE(before < here || (before == here && order[k - 1] < order[k])) << "at " << k;
    }
    std::vector<std::uint32_t> serial;
    tbb::task_arena(1).execute([&] { serial = MeshQueries::detail::CoarseMortonOrder(points); });
    EXPECT_EQ(serial, order);
    EXPECT_TRUE(MeshQueries::detail::CoarseMortonOrder(std::vector<std::array<float, 3>>{}).empty());
}

}  // namespace
