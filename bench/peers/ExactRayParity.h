#pragma once
// The exact side of a query point against a closed integer mesh, for counting who is right when the
// signed queries of the libraries disagree: the parity of the crossings of the ray from the point
// towards +x, with every predicate exact in 128-bit integers. Triangles are binned by their box in
// the (y, z) plane, so one point costs only the triangles its ray may meet.
//
// A point whose ray touches an edge or a vertex, that lies on a triangle, or whose coordinates are
// not whole multiples of 2^-20 (their float value is too fine to scale into the integers) is left
// undecided rather than guessed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace PeerBench {

enum class ExactSide : std::uint8_t { Outside, Inside, Undecided };

class ExactRayParity {
public:
    ExactRayParity(const std::vector<std::array<double, 3>>& vertices,
                   const std::vector<std::array<std::uint32_t, 3>>& triangles)
        : points(vertices.size()), corners(triangles) {
        for (std::size_t i = 0; i < vertices.size(); ++i)
            for (int a = 0; a < 3; ++a) points[i][a] = static_cast<std::int64_t>(vertices[i][a]);
        lo = {INT64_MAX, INT64_MAX};
        hi = {INT64_MIN, INT64_MIN};
        for (const auto& p : points)
            for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], p[a + 1]), hi[a] = std::max(hi[a], p[a + 1]);
        cells = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(double(triangles.size()))));
        std::vector<std::uint32_t> count(static_cast<std::size_t>(cells * cells) + 1, 0);
        ForEachCell([&](std::size_t, std::size_t cell) { ++count[cell + 1]; });
        for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        first = count;
        members.resize(count.back());
        ForEachCell([&](std::size_t t, std::size_t cell) { members[count[cell]++] = static_cast<std::uint32_t>(t); });
    }

    // `point` in the mesh's integer unit (float values widened, as the queries see them).
    ExactSide Side(const std::array<double, 3>& point) const {
        int shift = 0;
        while (shift <= 20 && !(IsWhole(point[0], shift) && IsWhole(point[1], shift) && IsWhole(point[2], shift))) ++shift;
        if (shift > 20) return ExactSide::Undecided;
        const I3 p{static_cast<std::int64_t>(std::ldexp(point[0], shift)), static_cast<std::int64_t>(std::ldexp(point[1], shift)),
                   static_cast<std::int64_t>(std::ldexp(point[2], shift))};
        const std::int64_t y = static_cast<std::int64_t>(std::floor(point[1])), z = static_cast<std::int64_t>(std::floor(point[2]));
        if (y < lo[0] || y > hi[0] || z < lo[1] || z > hi[1]) return ExactSide::Outside;
        const std::size_t cell = Cell(y, z);
        int crossings = 0;
        for (std::uint32_t k = first[cell]; k < first[cell + 1]; ++k) {
            const auto& t = corners[members[k]];
            const I3 a = Scaled(t[0], shift), b = Scaled(t[1], shift), c = Scaled(t[2], shift);
            const int e0 = Sign(Orient2(a, b, p)), e1 = Sign(Orient2(b, c, p)), e2 = Sign(Orient2(c, a, p));
            if (e0 == 0 && e1 == 0 && e2 == 0) continue;  // a triangle seen edge on, the ray in its line
            const bool positive = e0 >= 0 && e1 >= 0 && e2 >= 0, negative = e0 <= 0 && e1 <= 0 && e2 <= 0;
            if (!positive && !negative) continue;
            if (e0 == 0 || e1 == 0 || e2 == 0) return ExactSide::Undecided;  // through an edge or a corner
            // The plane N.(X - a) = 0 meets the ray p + t (1,0,0) at t = -N.(p - a) / N.x.
            const Int128 nx = Orient2(a, b, c);
            const Int128 side = Plane(a, b, c, p);
            if (side == 0) return ExactSide::Undecided;  // on the triangle
            if ((side > 0) != (nx > 0)) ++crossings;
        }
        return crossings % 2 == 1 ? ExactSide::Inside : ExactSide::Outside;
    }

private:
    __extension__ typedef __int128 Int128;
    using I3 = std::array<std::int64_t, 3>;

    static bool IsWhole(double v, int shift) { return std::ldexp(v, shift) == std::floor(std::ldexp(v, shift)); }
    static int Sign(Int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
    I3 Scaled(std::uint32_t v, int shift) const {
        return {points[v][0] * (std::int64_t{1} << shift), points[v][1] * (std::int64_t{1} << shift),
                points[v][2] * (std::int64_t{1} << shift)};
    }
    // Orientation of (a, b, c) projected on the (y, z) plane.
    static Int128 Orient2(const I3& a, const I3& b, const I3& c) {
        return Int128{b[1] - a[1]} * (c[2] - a[2]) - Int128{b[2] - a[2]} * (c[1] - a[1]);
    }
    static Int128 Plane(const I3& a, const I3& b, const I3& c, const I3& p) {
        const Int128 b0 = b[0] - a[0], b1 = b[1] - a[1], b2 = b[2] - a[2];
        const Int128 c0 = c[0] - a[0], c1 = c[1] - a[1], c2 = c[2] - a[2];
        const Int128 n0 = b1 * c2 - b2 * c1, n1 = b2 * c0 - b0 * c2, n2 = b0 * c1 - b1 * c0;
        return n0 * (p[0] - a[0]) + n1 * (p[1] - a[1]) + n2 * (p[2] - a[2]);
    }
    std::size_t Cell(std::int64_t y, std::int64_t z) const {
        const std::int64_t cy = std::min(cells - 1, (y - lo[0]) * cells / (hi[0] - lo[0] + 1));
        const std::int64_t cz = std::min(cells - 1, (z - lo[1]) * cells / (hi[1] - lo[1] + 1));
        return static_cast<std::size_t>(cy * cells + cz);
    }
    // Every cell that the (y, z) box of each triangle overlaps (a point's cell is that of the whole
    // units below it, so a box is widened by one unit on each side).
    template <class Visit>
    void ForEachCell(const Visit& visit) const {
        for (std::size_t t = 0; t < corners.size(); ++t) {
            std::int64_t y0 = INT64_MAX, y1 = INT64_MIN, z0 = INT64_MAX, z1 = INT64_MIN;
            for (const std::uint32_t v : corners[t]) {
                y0 = std::min(y0, points[v][1]), y1 = std::max(y1, points[v][1]);
                z0 = std::min(z0, points[v][2]), z1 = std::max(z1, points[v][2]);
            }
            const std::size_t c0 = Cell(std::max(lo[0], y0 - 1), std::max(lo[1], z0 - 1));
            const std::size_t c1 = Cell(std::min(hi[0], y1 + 1), std::min(hi[1], z1 + 1));
            const std::size_t cy0 = c0 / cells, cz0 = c0 % cells, cy1 = c1 / cells, cz1 = c1 % cells;
            for (std::size_t cy = cy0; cy <= cy1; ++cy)
                for (std::size_t cz = cz0; cz <= cz1; ++cz) visit(t, cy * cells + cz);
        }
    }

    std::vector<I3> points;
    const std::vector<std::array<std::uint32_t, 3>>& corners;
    std::array<std::int64_t, 2> lo, hi;
    std::int64_t cells;
    std::vector<std::uint32_t> first, members;
};

}  // namespace PeerBench
