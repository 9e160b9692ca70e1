#include "MeshQueries/detail/MortonOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

namespace MeshQueries::detail {
namespace {

// Spreads the low 21 bits of x so that two zero bits follow each one.
std::uint64_t Spread(std::uint64_t x) {
    x &= 0x1fffff;
    x = (x | x << 32) & 0x1f00000000ffffull;
    x = (x | x << 16) & 0x1f0000ff0000ffull;
    x = (x | x << 8) & 0x100f00f00f00f00full;
    x = (x | x << 4) & 0x10c30c30c30c30c3ull;
    x = (x | x << 2) & 0x1249249249249249ull;
    return x;
}

}  // namespace

std::vector<std::uint32_t> MortonOrder(const std::vector<Point3>& points) {
    Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity()};
    Point3 hi{-lo[0], -lo[1], -lo[2]};
    for (const Point3& p : points) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) scale[a] = hi[a] > lo[a] ? 2097151.0 / (hi[a] - lo[a]) : 0.0;

    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(points.size());
    tbb::parallel_for(std::size_t{0}, points.size(), [&](std::size_t i) {
        std::uint64_t code = 0;
        for (int a = 0; a < 3; ++a) {
            const double cell = (points[i][a] - lo[a]) * scale[a];
            // A NaN coordinate or a rounding past the top lands in a valid cell.
            const auto q = static_cast<std::uint64_t>(cell >= 0.0 ? std::min(cell, 2097151.0) : 0.0);
            code |= Spread(q) << a;
        }
        keyed[i] = {code, static_cast<std::uint32_t>(i)};
    });
    tbb::parallel_sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> order(points.size());
    tbb::parallel_for(std::size_t{0}, points.size(), [&](std::size_t i) { order[i] = keyed[i].second; });
    return order;
}

}  // namespace MeshQueries::detail
