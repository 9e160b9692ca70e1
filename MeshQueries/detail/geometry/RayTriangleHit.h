#pragma once
// Where a ray meets one triangle, by the filtered predicates of RayTrianglePredicates.h.
//
// The triangle counts as closed: a ray whose line passes through an edge or a corner, or so close
// to one that the predicates cannot tell on which side, meets it (so a ray never slips between two
// triangles that share an edge). A ray parallel to the triangle's plane, or so nearly parallel that
// the sign of d . n cannot be told, does not meet it; neither does a degenerate triangle (corners
// in a line), whose d . n is 0 for every direction. Where a predicate decides, the decision is
// exact for the ray as given.

#include <cmath>

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/geometry/RayTrianglePredicates.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// A ray in a mesh's integer unit: the points origin + t * direction for t >= 0. `largest` is the
// largest magnitude of the direction's components (the predicates' error bounds scale with it).
struct RayInUnit {
    Point3 origin;
    Point3 direction;
    double largest;
};

struct RayTriangleHit {
    bool hit;
    // The parameter of the ray where it meets the triangle's plane: (c0 . n) / (d . n), rounded
    // (slightly below 0 for a ray that starts on the plane, or within the rounding of it).
    double t;
    // The barycentric weights of corners 0, 1 and 2 of the point where the ray's line meets the
    // triangle: at least 0, summing to 1 up to rounding; 0 exactly for the corner opposite an edge
    // that the line passes through (within the predicates' resolution), so 1 at a corner it
    // passes through.
    double weights[3];
    // The sign of d . n: -1 when the ray meets the triangle's front (the side its right-hand normal
    // points to), +1 its back.
    int side;
};

// (V1 - V0) x (V2 - V0), the right-hand normal scaled by twice the triangle's area; exact while the
// corners' differences stay below 2^26 units.
inline Point3 TriangleNormal(const MStlTriangle& triangle) {
    const Point3 v0 = CornerPoint(triangle, 0);
    return Cross(Sub(CornerPoint(triangle, 1), v0), Sub(CornerPoint(triangle, 2), v0));
}

inline RayTriangleHit HitTriangle(const RayInUnit& ray, const MStlTriangle& triangle) {
    const RayTriangleHit miss{false, 0.0, {0.0, 0.0, 0.0}, 0};
    const CornerOffsets offsets = OffsetsFromOrigin(triangle, ray.origin);
    const auto& c = offsets.c;
    const double bound = TripleErrorBound(offsets.largest) * ray.largest;
    const double t01 = Triple(ray.direction, c[0], c[1]);
    const double t12 = Triple(ray.direction, c[1], c[2]);
    const int s01 = SignBeyond(t01, bound), s12 = SignBeyond(t12, bound);
    if (s01 * s12 < 0) return miss;  // the line passes outside one of the two edges
    const double t20 = Triple(ray.direction, c[2], c[0]);
    const int s20 = SignBeyond(t20, bound);
    if (s01 * s20 < 0 || s12 * s20 < 0) return miss;

    // d . n = t01 + t12 + t20. Where all three signs are decided they are its sign; otherwise the sum
    // decides it: its rounding stays below three of the triples' bounds plus that of two additions,
    // within 4 * bound. Undecided, the ray runs (nearly) parallel to the plane and is not taken to
    // meet the triangle. Decided, its sign is that of every decided triple (the undecided ones add
    // less than 2 * bound), and at least one triple is decided.
    int side = s01;
    if (s01 == 0 || s12 == 0 || s20 == 0) {
        side = SignBeyond(t01 + t12 + t20, 4.0 * bound);
        if (side == 0) return miss;
    }
    // det(c0, c1, c2) = (V0 - origin) . n has the sign of d . n when the plane lies ahead of the
    // origin, the opposite sign when it lies behind; undecided, the origin lies on the plane or
    // within the rounding of it, and the ray meets the triangle at about t = 0.
    const int originSide = SignBeyond(Determinant(c), DeterminantErrorBound(offsets.largest));
    if (originSide == -side) return miss;

    // The parameter from the normal of the integer corners, which keeps its precision when the
    // origin is far from the triangle (the determinant's rounding grows with the distance cubed).
    const Point3 n = TriangleNormal(triangle);
    const double toPlane = Dot(c[0], n);
    const double along = Dot(ray.direction, n);

    // Corner k's weight is the triple of the edge opposite it; an undecided one counts as 0.
    const double w0 = s12 == 0 ? 0.0 : std::abs(t12);
    const double w1 = s20 == 0 ? 0.0 : std::abs(t20);
    const double w2 = s01 == 0 ? 0.0 : std::abs(t01);
    const double sum = w0 + w1 + w2;
    return RayTriangleHit{true, toPlane / along, {w0 / sum, w1 / sum, w2 / sum}, side};
}

}  // namespace MeshQueries::detail
