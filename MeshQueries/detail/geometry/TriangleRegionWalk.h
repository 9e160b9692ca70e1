#pragma once
// The region walk of the point-to-triangle formula, once, for every outcome that is made of it.
//
// The walk decides which part of the triangle (its face, an edge or a corner) is closest to the
// point and computes the squared distance to it, in an operation order that is fixed (the build
// forbids fused multiply-adds), so that equal inputs give bit-identical distances everywhere and
// ties between equally close triangles are decided the same way on every machine. What it makes of
// that is its `Outcome`: the value alone (SquaredDistanceToTriangle), or the value with the
// closest point and its feature (ClosestPointOnTriangle). Both take the same branches and the same
// value, so their distances agree to the last bit by construction.
//
// An Outcome is a type with a `double squaredDistance` and a
// `static Outcome At(double squaredDistance, const Where& where)`, where `where()` gives the point
// and the feature (a FeaturePoint) of the region taken. An outcome that keeps only the value never
// calls `where`, and then computes nothing beyond the value.
//
// Clamps are written as `x < 0 ? 0 : x` so that a NaN passes through them: a NaN query point then
// fails every strict comparison of the search and finds nothing, instead of turning into a
// distance of 0.

#include "MeshQueries/TriangleFeature.h"
#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

using MeshQueries::TriangleFeature;

inline double ClampBelowAtZero(double x) { return x < 0.0 ? 0.0 : x; }

// A point of a triangle, the feature it lies on and its barycentric coordinates (u, v, w): the
// weights of corners V0, V1 and V2 that the point was computed from, each at least 0 and summing to
// 1 up to rounding. A corner is (1, 0, 0), (0, 1, 0) or (0, 0, 1) exactly, and on an edge the weight
// of the corner opposite it is exactly 0.
struct FeaturePoint {
    Point3 point;
    TriangleFeature feature;
    Point3 barycentric;
};

// The barycentric coordinates of a corner (feature Vertex0, Vertex1 or Vertex2).
inline Point3 CornerWeights(TriangleFeature corner) {
    Point3 weights{0.0, 0.0, 0.0};
    weights[static_cast<int>(corner) - static_cast<int>(TriangleFeature::Vertex0)] = 1.0;
    return weights;
}

// (1 - tau) at corner `from` and tau at corner `to` (features Vertex0 to Vertex2), 0 at the third.
inline Point3 SegmentWeights(TriangleFeature from, TriangleFeature to, double tau) {
    Point3 weights{0.0, 0.0, 0.0};
    weights[static_cast<int>(from) - static_cast<int>(TriangleFeature::Vertex0)] = 1.0 - tau;
    weights[static_cast<int>(to) - static_cast<int>(TriangleFeature::Vertex0)] = tau;
    return weights;
}

// Position of the projection of P on the line through S0 and S1, as a multiple of S1 - S0; 0.5,
// the midpoint, when the two ends coincide (their squared distance is below 2^-26).
inline double SegmentParameter(const Point3& P, const Point3& S0, const Point3& S1) {
    const double ex = S1[0] - S0[0], ey = S1[1] - S0[1], ez = S1[2] - S0[2];
    const double length2 = ex * ex + ey * ey + ez * ez;
    if (length2 < 1.4901161193847656e-8) return 0.5;
    return ((P[0] - S0[0]) * ex + (P[1] - S0[1]) * ey + (P[2] - S0[2]) * ez) / length2;
}

// The segment S0 S1 measured from P, not clamped. `first`, `second` and `inside` name the
// segment's ends and the segment itself on the triangle.
template <class Outcome>
inline Outcome WalkSegment(const Point3& P, const Point3& S0, const Point3& S1, TriangleFeature first,
                           TriangleFeature second, TriangleFeature inside) {
    const double tau = SegmentParameter(P, S0, S1);
    Point3 Q;
    if (tau < 0.0) {
        Q = S0;
    } else if (tau > 1.0) {
        Q = S1;
    } else {
        for (int a = 0; a < 3; ++a) Q[a] = (1.0 - tau) * S0[a] + tau * S1[a];
    }
    const double dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
    // y first, then x, then z: the order in which this distance has always been summed. Double
    // additions do not reassociate, so another order could change the last bit of the distance of
    // a degenerate triangle, and with it which of two equally near triangles the search keeps.
    return Outcome::At(dy * dy + dx * dx + dz * dz, [&] {
        if (tau < 0.0) return FeaturePoint{Q, first, CornerWeights(first)};
        if (tau > 1.0) return FeaturePoint{Q, second, CornerWeights(second)};
        // Coinciding ends measure to their midpoint, which is both: the corner that comes first.
        if (S0 == S1 || tau == 0.0) return FeaturePoint{Q, first, CornerWeights(first)};
        if (tau == 1.0) return FeaturePoint{Q, second, CornerWeights(second)};
        return FeaturePoint{Q, inside, SegmentWeights(first, second, tau)};
    });
}

// Region method (Eberly): the closest point V0 + s*E0 + t*E1 is found by the region of the
// (s, t) plane that the unconstrained minimum falls in. Triangles whose corners are collinear or
// coincide (squared cross product below 2^-52) are measured to their three edges instead: the
// first of V0-V2, V0-V1, V1-V2 that is strictly nearest. The value is clamped at zero.
template <class Outcome>
inline Outcome WalkTriangleRegions(const Point3& P, const Point3& V0, const Point3& V1, const Point3& V2) {
    const double D[3] = {V0[0] - P[0], V0[1] - P[1], V0[2] - P[2]};
    const double E0[3] = {V1[0] - V0[0], V1[1] - V0[1], V1[2] - V0[2]};
    const double E1[3] = {V2[0] - V0[0], V2[1] - V0[1], V2[2] - V0[2]};

    const double cx = E0[1] * E1[2] - E0[2] * E1[1];
    const double cy = E0[2] * E1[0] - E0[0] * E1[2];
    const double cz = E0[0] * E1[1] - E0[1] * E1[0];
    if (cx * cx + cy * cy + cz * cz < 2.220446049250313e-16) {
        using F = TriangleFeature;
        Outcome best = WalkSegment<Outcome>(P, V0, V2, F::Vertex0, F::Vertex2, F::Edge20);
        const Outcome on01 = WalkSegment<Outcome>(P, V0, V1, F::Vertex0, F::Vertex1, F::Edge01);
        if (on01.squaredDistance < best.squaredDistance) best = on01;
        const Outcome on12 = WalkSegment<Outcome>(P, V1, V2, F::Vertex1, F::Vertex2, F::Edge12);
        if (on12.squaredDistance < best.squaredDistance) best = on12;
        best.squaredDistance = ClampBelowAtZero(best.squaredDistance);
        return best;
    }

    const double a00 = E0[0] * E0[0] + E0[1] * E0[1] + E0[2] * E0[2];
    const double a01 = E0[0] * E1[0] + E0[1] * E1[1] + E0[2] * E1[2];
    const double a11 = E1[0] * E1[0] + E1[1] * E1[1] + E1[2] * E1[2];
    const double b0 = D[0] * E0[0] + D[1] * E0[1] + D[2] * E0[2];
    const double b1 = D[0] * E1[0] + D[1] * E1[1] + D[2] * E1[2];
    const double c = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
    const double detSigned = a00 * a11 - a01 * a01;
    const double det = detSigned < 0.0 ? -detSigned : detSigned;
    const double s = a01 * b1 - a11 * b0;
    const double t = a01 * b0 - a00 * b1;
    const double denom = a00 - 2.0 * a01 + a11;

    // V0 + sigma * E0 + tau * E1.
    const auto along = [&](double sigma, double tau) {
        return Point3{V0[0] + sigma * E0[0] + tau * E1[0], V0[1] + sigma * E0[1] + tau * E1[1],
                      V0[2] + sigma * E0[2] + tau * E1[2]};
    };
    // On the hypotenuse the parameters are (sigma, 1 - sigma): the point is measured from V1 and V2
    // so that it lies on that edge to the last bit.
    const auto between12 = [&](double sigma, double tau) {
        Point3 point;
        for (int a = 0; a < 3; ++a) point[a] = sigma * V1[a] + tau * V2[a];
        return point;
    };
    const auto quadratic = [&](double sigma, double tau) {
        return (tau * (tau * a11 + sigma * a01 + 2.0 * b1) + sigma * (tau * a01 + sigma * a00 + 2.0 * b0)) + c;
    };

    // The corners and the points of the edges with the weights they are computed from.
    const auto corner0 = [&] { return FeaturePoint{V0, TriangleFeature::Vertex0, {1.0, 0.0, 0.0}}; };
    const auto corner1 = [&] { return FeaturePoint{V1, TriangleFeature::Vertex1, {0.0, 1.0, 0.0}}; };
    const auto corner2 = [&] { return FeaturePoint{V2, TriangleFeature::Vertex2, {0.0, 0.0, 1.0}}; };
    const auto onEdge01 = [&](double sigma) {
        return FeaturePoint{along(sigma, 0.0), TriangleFeature::Edge01, {1.0 - sigma, sigma, 0.0}};
    };
    const auto onEdge20 = [&](double tau) {
        return FeaturePoint{along(0.0, tau), TriangleFeature::Edge20, {1.0 - tau, 0.0, tau}};
    };
    const auto onEdge12 = [&](double sigma, double tau) {
        return FeaturePoint{between12(sigma, tau), TriangleFeature::Edge12, {0.0, sigma, tau}};
    };

    const auto at0 = [&] { return Outcome::At(c, corner0); };
    const auto at1 = [&] { return Outcome::At((2.0 * b0 + a00) + c, corner1); };
    const auto at2 = [&] { return Outcome::At((2.0 * b1 + a11) + c, corner2); };
    const auto on01 = [&] {
        const double sigma = -b0 / a00;
        return Outcome::At(b0 * sigma + c, [&] { return onEdge01(sigma); });
    };
    const auto on02 = [&] {
        const double tau = -b1 / a11;
        return Outcome::At(tau * b1 + c, [&] { return onEdge20(tau); });
    };
    const auto on12 = [&](double sigma, double tau) {
        return Outcome::At(quadratic(sigma, tau), [&] { return onEdge12(sigma, tau); });
    };

    Outcome r;
    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0 && b0 < 0.0) {
                r = -b0 >= a00 ? at1() : on01();
            } else {
                r = b1 >= 0.0 ? at0() : (-b1 >= a11 ? at2() : on02());
            }
        } else if (t < 0.0) {
            r = b0 >= 0.0 ? at0() : (-b0 >= a00 ? at1() : on01());
        } else {
            const double k = 1.0 / det;
            const double sigma = s * k, tau = t * k;
            r = Outcome::At(quadratic(sigma, tau), [&] {
                // The unconstrained minimum lies in the closed triangle; on its border the point is
                // named by the edge or corner it is on. s * (1 / det) need not round to exactly 1:
                // a corner is its own point, and a point on the hypotenuse is measured from its ends.
                if (s == 0.0 && t == 0.0) return corner0();
                if (s == 0.0) return t == det ? corner2() : onEdge20(tau);
                if (t == 0.0) return s == det ? corner1() : onEdge01(sigma);
                if (s + t == det) return onEdge12(sigma, tau);
                // Rounding can take sigma + tau a unit in the last place beyond 1: V0's weight
                // stays at least 0.
                const double u = (1.0 - sigma) - tau;
                return FeaturePoint{along(sigma, tau), TriangleFeature::Face, {u < 0.0 ? 0.0 : u, sigma, tau}};
            });
        }
    } else if (s < 0.0) {
        const double u = a01 + b0;
        const double v = a11 + b1;
        if (v > u) {
            const double n = v - u;
            const double sigma = n / denom;
            r = n >= denom ? at1() : on12(sigma, 1.0 - sigma);
        } else {
            r = v <= 0.0 ? at2() : (b1 >= 0.0 ? at0() : on02());
        }
    } else if (t < 0.0) {
        const double u = a01 + b1;
        const double v = a00 + b0;
        if (v > u) {
            const double n = v - u;
            const double tau = n / denom;
            r = n >= denom ? at2() : on12(1.0 - tau, tau);
        } else {
            r = v <= 0.0 ? at1() : (b0 >= 0.0 ? at0() : on01());
        }
    } else {
        const double n = ((a11 + b1) - a01) - b0;
        const double sigma = n / denom;
        r = n <= 0.0 ? at2() : (n >= denom ? at1() : on12(sigma, 1.0 - sigma));
    }
    r.squaredDistance = ClampBelowAtZero(r.squaredDistance);
    return r;
}

}  // namespace MeshQueries::detail
