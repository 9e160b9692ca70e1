#pragma once
// Squared distances from a point to a box, a segment and a triangle, in double precision (README.md,
// "Precision of the answers", says how close they come to the exact ones).
//
// The operation order of every formula is fixed (and the build forbids fused multiply-adds), so
// that equal inputs give bit-identical distances everywhere and ties between equally close
// triangles are decided the same way on every machine. Clamps are written as `x < 0 ? 0 : x` so
// that a NaN passes through them: a NaN query point then fails every strict comparison of the
// search and finds nothing, instead of turning into a distance of 0.

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Mesh/BoundingBox.h"

namespace MeshQueries::detail {

using Point3 = std::array<double, 3>;

inline double ClampBelowAtZero(double x) { return x < 0.0 ? 0.0 : x; }

inline double SquaredDistanceToBox(const double (&point)[3], const NoxSDK::Math::boundingbox<int, 3>& box) {
#if defined(__SSE2__)
    // The x and y terms side by side: each lane does the scalar operations, the clamp is
    // maxpd(0, x), which like `x < 0 ? 0 : x` returns x itself for a NaN and for -0, and the six
    // squares are summed in the same order as below, so the result is bit-identical. The search
    // measures two or three boxes per node it enters, which makes this its hottest arithmetic.
    const __m128d zero = _mm_setzero_pd();
    const __m128d pxy = _mm_loadu_pd(&point[0]);
    const __m128d lo = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&box.min[0])));
    const __m128d hi = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&box.max[0])));
    const __m128d above = _mm_max_pd(zero, _mm_sub_pd(pxy, hi));
    const __m128d below = _mm_max_pd(zero, _mm_sub_pd(lo, pxy));
    const __m128d above2 = _mm_mul_pd(above, above);
    const __m128d below2 = _mm_mul_pd(below, below);
    const double aboveZ = ClampBelowAtZero(point[2] - static_cast<double>(box.max[2]));
    const double belowZ = ClampBelowAtZero(static_cast<double>(box.min[2]) - point[2]);
    double sum = 0.0;
    sum += _mm_cvtsd_f64(above2);
    sum += _mm_cvtsd_f64(below2);
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(above2, above2));
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(below2, below2));
    sum += aboveZ * aboveZ;
    sum += belowZ * belowZ;
    return sum;
#else
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double above = ClampBelowAtZero(point[a] - static_cast<double>(box.max[a]));
        const double below = ClampBelowAtZero(static_cast<double>(box.min[a]) - point[a]);
        sum += above * above;
        sum += below * below;
    }
    return sum;
#endif
}

// Position of the projection of P on the line through S0 and S1, as a multiple of S1 - S0; 0.5,
// the midpoint, when the two ends coincide (their squared distance is below 2^-26).
inline double SegmentParameter(const Point3& P, const Point3& S0, const Point3& S1) {
    const double ex = S1[0] - S0[0], ey = S1[1] - S0[1], ez = S1[2] - S0[2];
    const double length2 = ex * ex + ey * ey + ez * ez;
    if (length2 < 1.4901161193847656e-8) return 0.5;
    return ((P[0] - S0[0]) * ex + (P[1] - S0[1]) * ey + (P[2] - S0[2]) * ez) / length2;
}

inline double SquaredDistanceToSegment(const Point3& P, const Point3& S0, const Point3& S1) {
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
    return dy * dy + dx * dx + dz * dz;
}

// Region method (Eberly): the closest point V0 + s*E0 + t*E1 is found by the region of the
// (s, t) plane that the unconstrained minimum falls in. Triangles whose corners are collinear or
// coincide (squared cross product below 2^-52) are measured to their three edges instead.
inline double SquaredDistanceToTriangle(const Point3& P, const Point3& V0, const Point3& V1, const Point3& V2) {
    const double D[3] = {V0[0] - P[0], V0[1] - P[1], V0[2] - P[2]};
    const double E0[3] = {V1[0] - V0[0], V1[1] - V0[1], V1[2] - V0[2]};
    const double E1[3] = {V2[0] - V0[0], V2[1] - V0[1], V2[2] - V0[2]};

    const double cx = E0[1] * E1[2] - E0[2] * E1[1];
    const double cy = E0[2] * E1[0] - E0[0] * E1[2];
    const double cz = E0[0] * E1[1] - E0[1] * E1[0];
    if (cx * cx + cy * cy + cz * cz < 2.220446049250313e-16) {
        double d = SquaredDistanceToSegment(P, V0, V2);
        const double d01 = SquaredDistanceToSegment(P, V0, V1);
        if (d01 < d) d = d01;
        const double d12 = SquaredDistanceToSegment(P, V1, V2);
        if (d12 < d) d = d12;
        return ClampBelowAtZero(d);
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

    const auto at0 = [&] { return c; };
    const auto at1 = [&] { return (2.0 * b0 + a00) + c; };
    const auto at2 = [&] { return (2.0 * b1 + a11) + c; };
    const auto on01 = [&] { return b0 * (-b0 / a00) + c; };
    const auto on02 = [&] { return (-b1 / a11) * b1 + c; };
    const auto Q = [&](double sigma, double tau) {
        return (tau * (tau * a11 + sigma * a01 + 2.0 * b1) + sigma * (tau * a01 + sigma * a00 + 2.0 * b0)) + c;
    };
    const double denom = a00 - 2.0 * a01 + a11;

    double value;
    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0 && b0 < 0.0) {
                value = -b0 >= a00 ? at1() : on01();
            } else {
                value = b1 >= 0.0 ? at0() : (-b1 >= a11 ? at2() : on02());
            }
        } else if (t < 0.0) {
            value = b0 >= 0.0 ? at0() : (-b0 >= a00 ? at1() : on01());
        } else {
            const double k = 1.0 / det;
            value = Q(s * k, t * k);
        }
    } else if (s < 0.0) {
        const double u = a01 + b0;
        const double v = a11 + b1;
        if (v > u) {
            const double n = v - u;
            const double sigma = n / denom;
            value = n >= denom ? at1() : Q(sigma, 1.0 - sigma);
        } else {
            value = v <= 0.0 ? at2() : (b1 >= 0.0 ? at0() : on02());
        }
    } else if (t < 0.0) {
        const double u = a01 + b1;
        const double v = a00 + b0;
        if (v > u) {
            const double n = v - u;
            const double tau = n / denom;
            value = n >= denom ? at2() : Q(1.0 - tau, tau);
        } else {
            value = v <= 0.0 ? at1() : (b0 >= 0.0 ? at0() : on01());
        }
    } else {
        const double n = ((a11 + b1) - a01) - b0;
        const double sigma = n / denom;
        value = n <= 0.0 ? at2() : (n >= denom ? at1() : Q(sigma, 1.0 - sigma));
    }
    return ClampBelowAtZero(value);
}

}  // namespace MeshQueries::detail
