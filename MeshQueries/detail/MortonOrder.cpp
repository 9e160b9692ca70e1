/*
 * Sorts points by the Morton code of their grid cell and returns their indices in that order. One
 * parallel pass reduces the finite coordinates to a bounding box, from which a scale per axis
 * follows. A second pass turns each point into a code paired with its index, and the sorted pairs
 * are then stripped to the indices. Each parallel loop writes only the elements of its own range,
 * so no locking is needed.
 */
#include "MeshQueries/detail/MortonOrder.h"

#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

namespace MeshQueries::detail {

namespace {

// Starts inverted (lo at +infinity, hi at -infinity), so it is the identity of the reduction:
// merging an empty one changes nothing.
struct Bounds {
    std::array<float, 3> lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity()};
    std::array<float, 3> hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};

    void Add(const std::array<float, 3>& p) {
        for (int a = 0; a < 3; ++a) {
            // One infinite coordinate would stretch the extent to infinity and the scale to 0,
            // putting all points in one cell on that axis.
            if (!std::isfinite(p[a])) continue;
            if (p[a] < lo[a]) lo[a] = p[a];
            if (p[a] > hi[a]) hi[a] = p[a];
        }
    }
    void Add(const Bounds& other) {
        for (int a = 0; a < 3; ++a) {
            if (other.lo[a] < lo[a]) lo[a] = other.lo[a];
            if (other.hi[a] > hi[a]) hi[a] = other.hi[a];
        }
    }
};

// The grid cell along one axis, clamped to [0, 2^21 - 1]; NaN goes to 0.
std::uint64_t Cell(float value, float lo, double scale) {
    const double q = (static_cast<double>(value) - static_cast<double>(lo)) * scale;
    // Written negated so that NaN, which fails every comparison, also lands here instead of
    // reaching the integer cast.
    if (!(q > 0.0)) return 0;
    if (q >= 2097151.0) return 2097151;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

std::vector<std::uint32_t> MortonOrder(std::span<const std::array<float, 3>> points) {
    const std::size_t n = points.size();
    const Bounds bounds = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, n), Bounds{},
        [&](const tbb::blocked_range<std::size_t>& r, Bounds b) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) b.Add(points[i]);
            return b;
        },
        [](Bounds a, const Bounds& b) {
            a.Add(b);
            return a;
        });
    std::array<double, 3> scale{};
    for (int a = 0; a < 3; ++a) {
        const double extent = static_cast<double>(bounds.hi[a]) - static_cast<double>(bounds.lo[a]);
        // With lo 0 and hi 10 the scale is 209715.1, so 5 falls in cell 1048575. A flat axis, or
        // one without finite values, gets 0 and avoids the division.
        scale[a] = extent > 0.0 ? 2097151.0 / extent : 0.0;
    }

    // Code and index side by side, sorted by code and then by index, so that the order is the same
    // on every run.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& p = points[i];
            const std::uint64_t code = SpreadBits3(Cell(p[0], bounds.lo[0], scale[0])) |
                                       SpreadBits3(Cell(p[1], bounds.lo[1], scale[1])) << 1 |
                                       SpreadBits3(Cell(p[2], bounds.lo[2], scale[2])) << 2;
            keyed[i] = {code, static_cast<std::uint32_t>(i)};
        }
    });
    // The indices differ, so no two pairs are equal and the unstable sort has only one possible
    // result.
    tbb::parallel_sort(keyed.begin(), keyed.end());

    std::vector<std::uint32_t> order(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) order[k] = keyed[k].second;
    });
    return order;
}

}  // namespace MeshQueries::detail
