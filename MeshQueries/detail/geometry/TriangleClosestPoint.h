#pragma once
// The closest point of a triangle to a point, with the feature (face, edge or corner) it lies on.
//
// It walks the same regions of the same formula as SquaredDistanceToTriangle, in the same
// operation order, so its squared distance is bit-identical to that function's for every input;
// the point and the feature come from the region whose value was taken.

#include <cstdint>

#include "MeshQueries/TriangleFeature.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"

namespace MeshQueries::detail {

// Where on the triangle the point lies (public, since hosts get it with their closest points).
using MeshQueries::TriangleFeature;

struct TriangleClosestPoint {
    double squaredDistance;  // bit-identical to SquaredDistanceToTriangle(P, V0, V1, V2)
    Point3 point;            // the closest point, in the unit of the corners
    TriangleFeature feature;
};

namespace closest_point_detail {

inline Point3 Along(const Point3& origin, double sigma, const double (&e0)[3], double tau, const double (&e1)[3]) {
    return {origin[0] + sigma * e0[0] + tau * e1[0], origin[1] + sigma * e0[1] + tau * e1[1],
            origin[2] + sigma * e0[2] + tau * e1[2]};
}

// SquaredDistanceToSegment's value and the point it measured to. `first`, `second` and `inside`
// name the segment's ends and the segment itself on the triangle.
struct SegmentHit {
    double squaredDistance;
    Point3 point;
    TriangleFeature feature;
};

inline SegmentHit ClosestOnSegment(const Point3& P, const Point3& S0, const Point3& S1, TriangleFeature first,
                                   TriangleFeature second, TriangleFeature inside) {
    const double tau = SegmentParameter(P, S0, S1);
    SegmentHit hit;
    if (tau < 0.0) {
        hit.point = S0, hit.feature = first;
    } else if (tau > 1.0) {
        hit.point = S1, hit.feature = second;
    } else {
        for (int a = 0; a < 3; ++a) hit.point[a] = (1.0 - tau) * S0[a] + tau * S1[a];
        // Coinciding ends measure to their midpoint, which is both: the corner that comes first.
        hit.feature = S0 == S1 || tau == 0.0 ? first : (tau == 1.0 ? second : inside);
    }
    const double dx = P[0] - hit.point[0], dy = P[1] - hit.point[1], dz = P[2] - hit.point[2];
    hit.squaredDistance = dy * dy + dx * dx + dz * dz;
    return hit;
}

}  // namespace closest_point_detail

// The point of triangle V0 V1 V2 closest to P, its squared distance and its feature. Degenerate
// triangles (collinear or coinciding corners) answer with the segment that SquaredDistanceToTriangle
// measured, or its end: the first of V0-V2, V0-V1, V1-V2 that is strictly nearest. A NaN input gives
// a NaN distance, as SquaredDistanceToTriangle does.
inline TriangleClosestPoint ClosestPointOnTriangle(const Point3& P, const Point3& V0, const Point3& V1,
                                                   const Point3& V2) {
    using closest_point_detail::Along;
    using closest_point_detail::ClosestOnSegment;
    const double D[3] = {V0[0] - P[0], V0[1] - P[1], V0[2] - P[2]};
    const double E0[3] = {V1[0] - V0[0], V1[1] - V0[1], V1[2] - V0[2]};
    const double E1[3] = {V2[0] - V0[0], V2[1] - V0[1], V2[2] - V0[2]};

    const double cx = E0[1] * E1[2] - E0[2] * E1[1];
    const double cy = E0[2] * E1[0] - E0[0] * E1[2];
    const double cz = E0[0] * E1[1] - E0[1] * E1[0];
    if (cx * cx + cy * cy + cz * cz < 2.220446049250313e-16) {
        auto best = ClosestOnSegment(P, V0, V2, TriangleFeature::Vertex0, TriangleFeature::Vertex2,
                                     TriangleFeature::Edge20);
        const auto on01 =
            ClosestOnSegment(P, V0, V1, TriangleFeature::Vertex0, TriangleFeature::Vertex1, TriangleFeature::Edge01);
        if (on01.squaredDistance < best.squaredDistance) best = on01;
        const auto on12 =
            ClosestOnSegment(P, V1, V2, TriangleFeature::Vertex1, TriangleFeature::Vertex2, TriangleFeature::Edge12);
        if (on12.squaredDistance < best.squaredDistance) best = on12;
        return {ClampBelowAtZero(best.squaredDistance), best.point, best.feature};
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

    // Each outcome's value has exactly the operation order of SquaredDistanceToTriangle's.
    TriangleClosestPoint r;
    const auto at0 = [&] { r = {c, V0, TriangleFeature::Vertex0}; };
    const auto at1 = [&] { r = {(2.0 * b0 + a00) + c, V1, TriangleFeature::Vertex1}; };
    const auto at2 = [&] { r = {(2.0 * b1 + a11) + c, V2, TriangleFeature::Vertex2}; };
    const auto on01 = [&] {
        const double sigma = -b0 / a00;
        r = {b0 * sigma + c, Along(V0, sigma, E0, 0.0, E1), TriangleFeature::Edge01};
    };
    const auto on02 = [&] {
        const double tau = -b1 / a11;
        r = {tau * b1 + c, Along(V0, 0.0, E0, tau, E1), TriangleFeature::Edge20};
    };
    const auto Q = [&](double sigma, double tau, TriangleFeature feature) {
        r = {(tau * (tau * a11 + sigma * a01 + 2.0 * b1) + sigma * (tau * a01 + sigma * a00 + 2.0 * b0)) + c,
             Along(V0, sigma, E0, tau, E1), feature};
    };
    // On the hypotenuse the parameters are (sigma, 1 - sigma): the point is measured from V1 and V2
    // so that it lies on that edge to the last bit.
    const auto on12 = [&](double sigma, double tau) {
        Q(sigma, tau, TriangleFeature::Edge12);
        for (int a = 0; a < 3; ++a) r.point[a] = sigma * V1[a] + tau * V2[a];
    };

    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0 && b0 < 0.0) {
                -b0 >= a00 ? at1() : on01();
            } else {
                b1 >= 0.0 ? at0() : (-b1 >= a11 ? at2() : on02());
            }
        } else if (t < 0.0) {
            b0 >= 0.0 ? at0() : (-b0 >= a00 ? at1() : on01());
        } else {
            const double k = 1.0 / det;
            // The unconstrained minimum lies in the closed triangle; on its border the point is
            // named by the edge or corner it is on.
            TriangleFeature feature = TriangleFeature::Face;
            if (s == 0.0 && t == 0.0) {
                feature = TriangleFeature::Vertex0;
            } else if (s == 0.0) {
                feature = t == det ? TriangleFeature::Vertex2 : TriangleFeature::Edge20;
            } else if (t == 0.0) {
                feature = s == det ? TriangleFeature::Vertex1 : TriangleFeature::Edge01;
            } else if (s + t == det) {
                feature = TriangleFeature::Edge12;
            }
            const double sigma = s * k, tau = t * k;
            Q(sigma, tau, feature);
            // s * (1 / det) need not round to exactly 1: a corner is its own point, and a point on
            // the hypotenuse is measured from its ends.
            if (feature == TriangleFeature::Vertex0) r.point = V0;
            if (feature == TriangleFeature::Vertex1) r.point = V1;
            if (feature == TriangleFeature::Vertex2) r.point = V2;
            if (feature == TriangleFeature::Edge12)
                for (int a = 0; a < 3; ++a) r.point[a] = sigma * V1[a] + tau * V2[a];
        }
    } else if (s < 0.0) {
        const double u = a01 + b0;
        const double v = a11 + b1;
        if (v > u) {
            const double n = v - u;
            const double sigma = n / denom;
            n >= denom ? at1() : on12(sigma, 1.0 - sigma);
        } else {
            v <= 0.0 ? at2() : (b1 >= 0.0 ? at0() : on02());
        }
    } else if (t < 0.0) {
        const double u = a01 + b1;
        const double v = a00 + b0;
        if (v > u) {
            const double n = v - u;
            const double tau = n / denom;
            n >= denom ? at2() : on12(1.0 - tau, tau);
        } else {
            v <= 0.0 ? at1() : (b0 >= 0.0 ? at0() : on01());
        }
    } else {
        const double n = ((a11 + b1) - a01) - b0;
        const double sigma = n / denom;
        n <= 0.0 ? at2() : (n >= denom ? at1() : on12(sigma, 1.0 - sigma));
    }
    r.squaredDistance = ClampBelowAtZero(r.squaredDistance);
    return r;
}

}  // namespace MeshQueries::detail
