#pragma once
// The filtered predicates of a ray against one triangle, shared by the crossing count of the inside
// test and by ray casting. With c_k the triangle's corner k less the ray's origin and d the ray's
// direction:
//   - Triple(d, c_i, c_j) = d . (c_i x c_j) tells on which side of the edge from corner i to corner
//     j the ray's line passes (the three share a sign exactly when the line crosses the inside of
//     the triangle, and their sum is d . n for the right-hand normal n = (c1 - c0) x (c2 - c0));
//   - Determinant(c) = det(c0, c1, c2) = c0 . n tells on which side of the triangle's plane the
//     origin lies.
// Each is evaluated in double together with a bound on its rounding, and its sign is trusted only
// beyond the bound (SignBeyond): a sign it gives is exact, a 0 means "too close to tell".

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// Each predicate is a sum of products of differences; 32 units in the last place of its magnitude
// bound cover their rounding with room to spare.
inline constexpr double kRayPredicateRelativeError = 32.0 * std::numeric_limits<double>::epsilon();

// A triangle's corners less a ray's origin, and the largest magnitude among their coordinates.
struct CornerOffsets {
    double c[3][3];
    double largest;
};

inline CornerOffsets OffsetsFromOrigin(const MStlTriangle& triangle, const double (&origin)[3]) {
    CornerOffsets offsets;
    offsets.largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const MStlVertex& v = triangle.GetVertex(k);
        offsets.c[k][0] = static_cast<double>(v.x) - origin[0];
        offsets.c[k][1] = static_cast<double>(v.y) - origin[1];
        offsets.c[k][2] = static_cast<double>(v.z) - origin[2];
        for (int a = 0; a < 3; ++a) offsets.largest = std::max(offsets.largest, std::abs(offsets.c[k][a]));
    }
    return offsets;
}

// d . (u x v).
inline double Triple(const double (&d)[3], const double (&u)[3], const double (&v)[3]) {
    return d[0] * (u[1] * v[2] - u[2] * v[1]) + d[1] * (u[2] * v[0] - u[0] * v[2]) + d[2] * (u[0] * v[1] - u[1] * v[0]);
}

// The rounding bound of Triple(d, c_i, c_j) for a direction whose components are at most 1 in
// magnitude: each of its six product terms is below largest^2.
inline double TripleErrorBound(double largest) { return kRayPredicateRelativeError * 6.0 * largest * largest; }

// det(c0, c1, c2).
inline double Determinant(const double (&c)[3][3]) {
    const double* a = c[0];
    const double* b = c[1];
    const double* d = c[2];
    return a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) + a[2] * (b[0] * d[1] - b[1] * d[0]);
}

// The rounding bound of Determinant: its six product terms are below largest^3.
inline double DeterminantErrorBound(double largest) {
    return kRayPredicateRelativeError * 6.0 * largest * largest * largest;
}

// -1, 0 (undecided) or +1: the sign of `value` when it exceeds `bound`.
inline int SignBeyond(double value, double bound) { return value > bound ? 1 : (value < -bound ? -1 : 0); }

}  // namespace MeshQueries::detail
