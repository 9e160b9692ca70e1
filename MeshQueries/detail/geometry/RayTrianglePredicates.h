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

#include "MeshQueries/detail/geometry/Point3.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// Each predicate is a sum of products of differences; 32 units in the last place of its magnitude
// bound cover their rounding with room to spare.
inline constexpr double kRayPredicateRelativeError = 32.0 * std::numeric_limits<double>::epsilon();

// A triangle's corners less a ray's origin, and the largest magnitude among their coordinates.
struct CornerOffsets {
    Point3 c[3];
    double largest;
};

inline CornerOffsets OffsetsFromOrigin(const MStlTriangle& triangle, const Point3& origin) {
    CornerOffsets offsets;
    offsets.largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        offsets.c[k] = Sub(CornerPoint(triangle, k), origin);
        for (int a = 0; a < 3; ++a) offsets.largest = std::max(offsets.largest, std::abs(offsets.c[k][a]));
    }
    return offsets;
}

// d . (u x v).
inline double Triple(const Point3& d, const Point3& u, const Point3& v) { return Dot(d, Cross(u, v)); }

// The rounding bound of Triple(d, c_i, c_j) for a direction whose components are at most 1 in
// magnitude: each of its six product terms is below largest^2.
inline double TripleErrorBound(double largest) { return kRayPredicateRelativeError * 6.0 * largest * largest; }

// det(c0, c1, c2) = c0 . (c1 x c2).
inline double Determinant(const Point3 (&c)[3]) { return Dot(c[0], Cross(c[1], c[2])); }

// The rounding bound of Determinant: its six product terms are below largest^3.
inline double DeterminantErrorBound(double largest) {
    return kRayPredicateRelativeError * 6.0 * largest * largest * largest;
}

// -1, 0 (undecided) or +1: the sign of `value` when it exceeds `bound`.
inline int SignBeyond(double value, double bound) { return value > bound ? 1 : (value < -bound ? -1 : 0); }

}  // namespace MeshQueries::detail
