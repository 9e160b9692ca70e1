#pragma once
// Where a triangle is sampled: the centres of its k x k regular subdivision.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// Calls visit(point) for the centres of the k^2 congruent triangles of the regular subdivision of
// (v0, v1, v2) with k parts per edge: first the upright ones, row by row, then the upside-down
// ones. Each stands for 1/k^2 of the triangle's area. With k = 1 it is the centroid.
template <class Visit>
void ForEachSample(const Point3& v0, const Point3& v1, const Point3& v2, std::uint32_t k, Visit&& visit) {
    const Point3 e0 = Sub(v1, v0);
    const Point3 e1 = Sub(v2, v0);
    const double step = 1.0 / k;
    auto at = [&](double u, double v) {
        return Point3{v0[0] + u * e0[0] + v * e1[0], v0[1] + u * e0[1] + v * e1[1], v0[2] + u * e0[2] + v * e1[2]};
    };
    for (std::uint32_t i = 0; i < k; ++i)
        for (std::uint32_t j = 0; i + j < k; ++j) visit(at((i + 1.0 / 3.0) * step, (j + 1.0 / 3.0) * step));
    for (std::uint32_t i = 0; i + 1 < k; ++i)
        for (std::uint32_t j = 0; i + j + 1 < k; ++j) visit(at((i + 2.0 / 3.0) * step, (j + 2.0 / 3.0) * step));
}

// Calls visit(point) for `count` of the centres of the regular subdivision with k parts per edge,
// k the smallest with k^2 >= count: those at positions floor((i + 1/2) k^2 / count), i < count, of
// ForEachSample's order, spread evenly over the triangle. With count = k^2 it is every centre.
template <class Visit>
void ForEachChosenSample(const Point3& v0, const Point3& v1, const Point3& v2, std::uint64_t count, Visit&& visit) {
    if (count == 0) return;
    std::uint64_t k = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(count)));
    while (k * k < count) ++k;
    while (k > 1 && (k - 1) * (k - 1) >= count) --k;
    const std::uint64_t cells = k * k;
    std::uint64_t position = 0, chosen = 0;
    ForEachSample(v0, v1, v2, static_cast<std::uint32_t>(k), [&](const Point3& p) {
        if (chosen < count && position == ((2 * chosen + 1) * cells) / (2 * count)) {
            visit(p);
            ++chosen;
        }
        ++position;
    });
}

// Twice the area of the triangle, in its coordinates' unit squared.
inline double DoubleArea(const Point3& v0, const Point3& v1, const Point3& v2) {
    return Norm(Cross(Sub(v1, v0), Sub(v2, v0)));
}

}  // namespace MeshQueries::detail
