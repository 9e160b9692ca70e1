#pragma once
// Squared distance from a point to a triangle in double, by the closest point's Voronoi region
// (vertex, edge or face), for the Embree callback. Triangles without area measure to the nearest
// of their edges.

#include <algorithm>
#include <array>

namespace PeerBench {

using Vec3 = std::array<double, 3>;

inline Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double Dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline double SquaredDistanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = Minus(b, a), ap = Minus(p, a);
    const double len2 = Dot3(ab, ab);
    const double t = len2 > 0 ? std::clamp(Dot3(ap, ab) / len2, 0.0, 1.0) : 0.0;
    const Vec3 d{ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
    return Dot3(d, d);
}

inline double SquaredDistanceToTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = Minus(b, a), ac = Minus(c, a), ap = Minus(p, a);
    const Vec3 n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    if (Dot3(n, n) == 0.0)
        return std::min({SquaredDistanceToSegment(p, a, b), SquaredDistanceToSegment(p, b, c),
                         SquaredDistanceToSegment(p, c, a)});
    auto squared = [&](const Vec3& q) {
        const Vec3 d = Minus(p, q);
        return Dot3(d, d);
    };
    const double d1 = Dot3(ab, ap), d2 = Dot3(ac, ap);
    if (d1 <= 0 && d2 <= 0) return squared(a);
    const Vec3 bp = Minus(p, b);
    const double d3 = Dot3(ab, bp), d4 = Dot3(ac, bp);
    if (d3 >= 0 && d4 <= d3) return squared(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return SquaredDistanceToSegment(p, a, b);
    const Vec3 cp = Minus(p, c);
    const double d5 = Dot3(ab, cp), d6 = Dot3(ac, cp);
    if (d6 >= 0 && d5 <= d6) return squared(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return SquaredDistanceToSegment(p, a, c);
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return SquaredDistanceToSegment(p, b, c);
    // Inside the face: the squared distance to the plane.
    const double h = Dot3(ap, n);
    return h * h / Dot3(n, n);
}

}  // namespace PeerBench
