#pragma once
// An exact inside test for closed meshes, independent of the library's sign code: the parity of
// the crossings of a segment from the point to far outside the mesh, with every predicate an exact
// orientation in 128-bit integer arithmetic. A segment that touches an edge, a vertex or a
// triangle's plane is discarded and another direction is tried, so no crossing is ever guessed.
//
// Points are given as integers over a power of two (point = numerator / 2^shift, in the mesh's
// integer unit), which covers every float and lets the mesh be scaled up by 2^shift exactly.
// Meshes and points must stay within about 2^36 after scaling.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "MeshQueries/detail/sign/MeshTopology.h"

namespace ozbl_test {

enum class ExactSide { Outside, Inside, OnSurface };

using I3 = std::array<std::int64_t, 3>;
__extension__ typedef __int128 Int128;

inline Int128 Orient(const I3& a, const I3& b, const I3& c, const I3& d) {
    const Int128 b0 = b[0] - a[0], b1 = b[1] - a[1], b2 = b[2] - a[2];
    const Int128 c0 = c[0] - a[0], c1 = c[1] - a[1], c2 = c[2] - a[2];
    const Int128 d0 = d[0] - a[0], d1 = d[1] - a[1], d2 = d[2] - a[2];
    return b0 * (c1 * d2 - c2 * d1) - b1 * (c0 * d2 - c2 * d0) + b2 * (c0 * d1 - c1 * d0);
}

inline int Sign(Int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The side of `point / 2^shift` against the closed mesh `triangles`. `seed` chooses the directions
// tried; on a closed mesh every seed gives the same answer, on an open one they may differ.
inline ExactSide ExactInside(std::span<const MeshQueries::detail::TriangleCorners> triangles, const I3& point,
                             int shift = 0, std::uint64_t seed = 0) {
    std::vector<std::array<I3, 3>> scaled;
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const auto& t : triangles) {
        std::array<I3, 3> s;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                s[k][a] = std::int64_t{t[3 * k + a]} * (std::int64_t{1} << shift);
                lo = std::min(lo, s[k][a]);
                hi = std::max(hi, s[k][a]);
            }
        // Zero-area triangles have no inside to cross; their sides are sides of other triangles.
        if (Orient(s[0], s[1], s[2], I3{s[0][0] + 1, s[0][1], s[0][2]}) == 0 &&
            Orient(s[0], s[1], s[2], I3{s[0][0], s[0][1] + 1, s[0][2]}) == 0 &&
            Orient(s[0], s[1], s[2], I3{s[0][0], s[0][1], s[0][2] + 1}) == 0)
            continue;
        scaled.push_back(s);
    }
    std::int64_t reach = hi - lo + 1;
    for (int a = 0; a < 3; ++a) reach += (point[a] < lo ? lo - point[a] : 0) + (point[a] > hi ? point[a] - hi : 0);
    std::uint64_t state = 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull * seed;
    for (int attempt = 0; attempt < 64; ++attempt) {
        I3 direction;
        do {
            for (int a = 0; a < 3; ++a) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                direction[a] = static_cast<std::int64_t>((state >> 33) % 2001) - 1000;
            }
        } while (direction[0] == 0 && direction[1] == 0 && direction[2] == 0);
        // Far enough along the direction's largest component to leave the mesh's box.
        const I3 far{point[0] + 2 * reach * direction[0], point[1] + 2 * reach * direction[1],
                     point[2] + 2 * reach * direction[2]};
        bool degenerate = false;
        int crossings = 0;
        for (const auto& t : scaled) {
            const int sp = Sign(Orient(t[0], t[1], t[2], point));
            const int sf = Sign(Orient(t[0], t[1], t[2], far));
            if (sp != 0 && sp == sf) continue;
            const int e0 = Sign(Orient(point, far, t[0], t[1]));
            const int e1 = Sign(Orient(point, far, t[1], t[2]));
            const int e2 = Sign(Orient(point, far, t[2], t[0]));
            const bool allPositive = e0 >= 0 && e1 >= 0 && e2 >= 0;
            const bool allNegative = e0 <= 0 && e1 <= 0 && e2 <= 0;
            if (!allPositive && !allNegative) continue;  // the line misses the triangle
            if (sp == 0 && sf != 0) return ExactSide::OnSurface;  // starts in the plane, inside the triangle
            if (sp == 0 || sf == 0 || e0 == 0 || e1 == 0 || e2 == 0) {
                degenerate = true;
                break;
            }
            ++crossings;
        }
        if (!degenerate) return crossings % 2 == 1 ? ExactSide::Inside : ExactSide::Outside;
    }
    throw std::logic_error("exact inside test: no direction without degeneracies");
}

}  // namespace ozbl_test
