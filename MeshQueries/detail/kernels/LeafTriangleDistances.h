#pragma once
// The squared distances from a point to the triangles of a small leaf, up to four of them measured
// together.
//
// Each distance is bit-identical to SquaredDistanceToTriangle of the triangle: the wide form keeps
// one triangle per vector lane and in every lane the formula's own operations in the formula's
// order. A lane takes the branch of the region method that the formula takes for its triangle:
// every lane computes the candidates, and each keeps the one its own comparisons select (a lane
// needs at most one quotient for a quadratic and one for an edge, whose operands it picks first).
// A triangle whose corners are collinear is measured by the formula itself. The wide form needs
// AVX2 and is chosen at run time (WideForms.h); the portable form is the formula, one triangle after
// another.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/kernels/WideForms.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// The most triangles one call measures.
inline constexpr unsigned kWideTriangleLanes = 4;

// The formula for object j of a leaf of m objects of the corner copy (one that is in it, see
// CornerCopy::IsCopied), from the copied corners: the same points as the object's record gives.
inline double SquaredDistanceToCopiedTriangle(const Point3& P, const CornerCopy::Value* leaf, std::uint64_t m,
                                              std::uint64_t j, const std::int32_t (&boxMin)[3]) {
    const auto corner = [&](int i) {
        return Point3{static_cast<double>(CornerCopy::Coordinate(leaf, m, j, i, 0, boxMin)),
                      static_cast<double>(CornerCopy::Coordinate(leaf, m, j, i, 1, boxMin)),
                      static_cast<double>(CornerCopy::Coordinate(leaf, m, j, i, 2, boxMin))};
    };
    return SquaredDistanceToTriangle(P, corner(0), corner(1), corner(2));
}

// d[k] = SquaredDistanceToTriangle(P, corners of objects[k]) for k < count (1 to 4); the other
// entries are left undefined. Reads only the records of the `count` triangles. Call it only when
// WideTriangleDistancesAvailable(). Inline, so that a walk compiled for AVX2 takes it in.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace wide_triangles {

#define OZBL_AVX2 __attribute__((target("avx2")))

using Lanes = __m256d;

// One operation per lane, the same as the formula's scalar one. Comparisons are ordered (false
// when a NaN takes part), as C++'s are, and a selection by a comparison's mask is the formula's
// `if` or `?:` on it, its complement the `else`.
OZBL_AVX2 inline Lanes Add(Lanes a, Lanes b) { return _mm256_add_pd(a, b); }
OZBL_AVX2 inline Lanes Sub(Lanes a, Lanes b) { return _mm256_sub_pd(a, b); }
OZBL_AVX2 inline Lanes Mul(Lanes a, Lanes b) { return _mm256_mul_pd(a, b); }
OZBL_AVX2 inline Lanes Div(Lanes a, Lanes b) { return _mm256_div_pd(a, b); }
OZBL_AVX2 inline Lanes Negate(Lanes a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
OZBL_AVX2 inline Lanes Less(Lanes a, Lanes b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
OZBL_AVX2 inline Lanes LessEqual(Lanes a, Lanes b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
OZBL_AVX2 inline Lanes Greater(Lanes a, Lanes b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
OZBL_AVX2 inline Lanes GreaterEqual(Lanes a, Lanes b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
OZBL_AVX2 inline Lanes And(Lanes a, Lanes b) { return _mm256_and_pd(a, b); }
OZBL_AVX2 inline Lanes Or(Lanes a, Lanes b) { return _mm256_or_pd(a, b); }
OZBL_AVX2 inline Lanes AndNot(Lanes notThis, Lanes b) { return _mm256_andnot_pd(notThis, b); }
OZBL_AVX2 inline Lanes Select(Lanes mask, Lanes ifTrue, Lanes ifFalse) {
    return _mm256_blendv_pd(ifFalse, ifTrue, mask);
}

// One coordinate of one corner of the four triangles, converted exactly.
OZBL_AVX2 inline Lanes CornerLanes(const MStlVertex* const (&corner)[kWideTriangleLanes],
                                   std::int32_t MStlVertex::*axis) {
    return _mm256_cvtepi32_pd(_mm_setr_epi32(corner[0]->*axis, corner[1]->*axis, corner[2]->*axis, corner[3]->*axis));
}

// Four consecutive values of the corner copy, widened to 32 bits.
OZBL_AVX2 inline __m128i CopiedOffsets(const CornerCopy::Value* at) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// Copied offsets plus their box minimum, converted exactly: the objects' own coordinates for every
// copied object (other lanes may wrap, and are not used).
OZBL_AVX2 inline Lanes CopiedLanes(__m128i offsets, __m128i boxMin) {
    return _mm256_cvtepi32_pd(_mm_add_epi32(offsets, boxMin));
}

// The formula in four lanes from the corners' coordinates (vKa: corner K, axis a); stores the
// distances into d and returns the lanes whose corners are collinear (bit k for lane k), which the
// caller measures by the formula itself.
OZBL_AVX2 inline int Distances(const Point3& P, Lanes v0x, Lanes v0y, Lanes v0z, Lanes v1x, Lanes v1y, Lanes v1z,
                               Lanes v2x, Lanes v2y, Lanes v2z, double (&d)[kWideTriangleLanes]) {
    const Lanes px = _mm256_set1_pd(P[0]), py = _mm256_set1_pd(P[1]), pz = _mm256_set1_pd(P[2]);
    const Lanes zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);

    const Lanes Dx = Sub(v0x, px), Dy = Sub(v0y, py), Dz = Sub(v0z, pz);
    const Lanes E0x = Sub(v1x, v0x), E0y = Sub(v1y, v0y), E0z = Sub(v1z, v0z);
    const Lanes E1x = Sub(v2x, v0x), E1y = Sub(v2y, v0y), E1z = Sub(v2z, v0z);

    const Lanes cx = Sub(Mul(E0y, E1z), Mul(E0z, E1y));
    const Lanes cy = Sub(Mul(E0z, E1x), Mul(E0x, E1z));
    const Lanes cz = Sub(Mul(E0x, E1y), Mul(E0y, E1x));
    const Lanes cross2 = Add(Add(Mul(cx, cx), Mul(cy, cy)), Mul(cz, cz));
    const int collinear = _mm256_movemask_pd(Less(cross2, _mm256_set1_pd(2.220446049250313e-16)));

    const Lanes a00 = Add(Add(Mul(E0x, E0x), Mul(E0y, E0y)), Mul(E0z, E0z));
    const Lanes a01 = Add(Add(Mul(E0x, E1x), Mul(E0y, E1y)), Mul(E0z, E1z));
    const Lanes a11 = Add(Add(Mul(E1x, E1x), Mul(E1y, E1y)), Mul(E1z, E1z));
    const Lanes b0 = Add(Add(Mul(Dx, E0x), Mul(Dy, E0y)), Mul(Dz, E0z));
    const Lanes b1 = Add(Add(Mul(Dx, E1x), Mul(Dy, E1y)), Mul(Dz, E1z));
    const Lanes c = Add(Add(Mul(Dx, Dx), Mul(Dy, Dy)), Mul(Dz, Dz));
    const Lanes detSigned = Sub(Mul(a00, a11), Mul(a01, a01));
    const Lanes det = Select(Less(detSigned, zero), Negate(detSigned), detSigned);
    const Lanes s = Sub(Mul(a01, b1), Mul(a11, b0));
    const Lanes t = Sub(Mul(a01, b0), Mul(a00, b1));

    const Lanes at0 = c;
    const Lanes at1 = Add(Add(Mul(two, b0), a00), c);
    const Lanes at2 = Add(Add(Mul(two, b1), a11), c);
    const Lanes denom = Add(Sub(a00, Mul(two, a01)), a11);

    // The regions: inside (s + t <= det) with s < 0 and t < 0 and b0 < 0 (A), the rest of s < 0
    // (B), t < 0 (C), neither (D); outside with s < 0 (E), t < 0 (F), neither (G).
    const Lanes inside = LessEqual(Add(s, t), det);
    const Lanes sNegative = Less(s, zero), tNegative = Less(t, zero);
    const Lanes toEdge01 = And(tNegative, Less(b0, zero));
    const Lanes regionB = And(inside, AndNot(toEdge01, sNegative));
    const Lanes regionD = AndNot(sNegative, AndNot(tNegative, inside));
    const Lanes regionE = AndNot(inside, sNegative);
    const Lanes regionF = AndNot(inside, AndNot(sNegative, tNegative));

    const Lanes uE = Add(a01, b0), vE = Add(a11, b1);
    const Lanes uF = Add(a01, b1), vF = Add(a00, b0);
    const Lanes nE = Sub(vE, uE), nF = Sub(vF, uF);
    const Lanes nG = Sub(Sub(Add(a11, b1), a01), b0);
    const Lanes edgeE = Greater(vE, uE), edgeF = Greater(vF, uF);
    const Lanes n = Select(regionE, nE, Select(regionF, nF, nG));

    // The one quadratic a lane may use: at (s, t) / det in D, along edge 12 elsewhere.
    const Lanes q = Div(Select(regionD, one, n), Select(regionD, det, denom));
    const Lanes oneMinusQ = Sub(one, q);
    const Lanes sigma = Select(regionD, Mul(s, q), Select(regionF, oneMinusQ, q));
    const Lanes tau = Select(regionD, Mul(t, q), Select(regionF, q, oneMinusQ));
    const Lanes quadratic =
        Add(Add(Mul(tau, Add(Add(Mul(tau, a11), Mul(sigma, a01)), Mul(two, b1))),
                Mul(sigma, Add(Add(Mul(tau, a01), Mul(sigma, a00)), Mul(two, b0)))),
            c);

    // The one edge a lane may use: edge 20 in B and in E off its edge 12, edge 01 elsewhere.
    const Lanes onEdge20 = Or(regionB, AndNot(edgeE, regionE));
    const Lanes bEdge = Select(onEdge20, b1, b0);
    const Lanes edgeQuotient = Div(Negate(bEdge), Select(onEdge20, a11, a00));
    const Lanes onEdge = Add(Select(onEdge20, Mul(edgeQuotient, bEdge), Mul(bEdge, edgeQuotient)), c);

    const Lanes b0NotNegative = GreaterEqual(b0, zero), b1NotNegative = GreaterEqual(b1, zero);
    const Lanes beyond1 = GreaterEqual(Negate(b0), a00), beyond2 = GreaterEqual(Negate(b1), a11);
    const Lanes valueA = Select(beyond1, at1, onEdge);
    const Lanes valueB = Select(b1NotNegative, at0, Select(beyond2, at2, onEdge));
    const Lanes valueC = Select(b0NotNegative, at0, Select(beyond1, at1, onEdge));
    const Lanes valueE = Select(edgeE, Select(GreaterEqual(n, denom), at1, quadratic),
                                Select(LessEqual(vE, zero), at2, Select(b1NotNegative, at0, onEdge)));
    const Lanes valueF = Select(edgeF, Select(GreaterEqual(n, denom), at2, quadratic),
                                Select(LessEqual(vF, zero), at1, Select(b0NotNegative, at0, onEdge)));
    const Lanes valueG = Select(LessEqual(n, zero), at2, Select(GreaterEqual(n, denom), at1, quadratic));
    const Lanes value = Select(inside,
                               Select(sNegative, Select(toEdge01, valueA, valueB),
                                      Select(tNegative, valueC, quadratic)),
                               Select(sNegative, valueE, Select(tNegative, valueF, valueG)));
    // max(0, x) returns x itself for a NaN and for -0, as `x < 0 ? 0 : x` does.
    _mm256_storeu_pd(d, _mm256_max_pd(zero, value));
    return collinear;
}

}  // namespace wide_triangles

OZBL_AVX2 inline void SquaredDistancesToTrianglesWide(const Point3& P,
                                                      const NoxMesh::StlBase::Handle::Triangle* objects,
                                                      unsigned count, double (&d)[kWideTriangleLanes]) {
    // Lanes past `count` repeat the first triangle, so that every lane holds a real one.
    const MStlVertex* corners[3][kWideTriangleLanes];
    for (unsigned k = 0; k < kWideTriangleLanes; ++k) {
        const MStlTriangle& triangle = *objects[k < count ? k : 0].triangle;
        for (int i = 0; i < 3; ++i) corners[i][k] = triangle.GetVertexPtr(i);
    }
    using namespace wide_triangles;
    const int collinear = Distances(
        P, CornerLanes(corners[0], &MStlVertex::x), CornerLanes(corners[0], &MStlVertex::y),
        CornerLanes(corners[0], &MStlVertex::z), CornerLanes(corners[1], &MStlVertex::x),
        CornerLanes(corners[1], &MStlVertex::y), CornerLanes(corners[1], &MStlVertex::z),
        CornerLanes(corners[2], &MStlVertex::x), CornerLanes(corners[2], &MStlVertex::y),
        CornerLanes(corners[2], &MStlVertex::z), d);
    for (unsigned k = 0; k < count; ++k) {
        if (collinear & (1 << k)) d[k] = SquaredDistanceToTriangle(P, *objects[k].triangle);
    }
}

// The same for the `count` objects from j on of the leaf of m objects whose corner copy starts at
// `leaf` and whose box has the minimum `boxMin`; `objects` is the leaf's first object. Objects that
// are not in the copy, and collinear ones, are measured through their records. Reads up to four
// objects' values (the copy is padded for that); lanes past `count` hold whatever follows.
OZBL_AVX2 inline void SquaredDistancesToCopiedTrianglesWide(const Point3& P, const CornerCopy::Value* leaf,
                                                            std::uint64_t m, std::uint64_t j,
                                                            const std::int32_t (&boxMin)[3],
                                                            const NoxMesh::StlBase::Handle::Triangle* objects,
                                                            unsigned count, double (&d)[kWideTriangleLanes]) {
    using namespace wide_triangles;
    const CornerCopy::Value* const at = leaf + j;
    const __m128i first = CopiedOffsets(at);
    const int notCopied = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(first, _mm_setzero_si128())));
    const __m128i minX = _mm_set1_epi32(boxMin[0]), minY = _mm_set1_epi32(boxMin[1]), minZ = _mm_set1_epi32(boxMin[2]);
    const int collinear = Distances(P, CopiedLanes(first, minX), CopiedLanes(CopiedOffsets(at + m), minY),
                                    CopiedLanes(CopiedOffsets(at + 2 * m), minZ),
                                    CopiedLanes(CopiedOffsets(at + 3 * m), minX),
                                    CopiedLanes(CopiedOffsets(at + 4 * m), minY),
                                    CopiedLanes(CopiedOffsets(at + 5 * m), minZ),
                                    CopiedLanes(CopiedOffsets(at + 6 * m), minX),
                                    CopiedLanes(CopiedOffsets(at + 7 * m), minY),
                                    CopiedLanes(CopiedOffsets(at + 8 * m), minZ), d);
    const int remeasured = collinear | notCopied;
    if (remeasured != 0) {
        for (unsigned k = 0; k < count; ++k) {
            if (remeasured & (1 << k)) d[k] = SquaredDistanceToTriangle(P, *objects[j + k].triangle);
        }
    }
}

#undef OZBL_AVX2
#else
inline void SquaredDistancesToTrianglesWide(const Point3& P, const NoxMesh::StlBase::Handle::Triangle* objects,
                                            unsigned count, double (&d)[kWideTriangleLanes]) {
    for (unsigned k = 0; k < count; ++k) d[k] = SquaredDistanceToTriangle(P, *objects[k].triangle);
}

inline void SquaredDistancesToCopiedTrianglesWide(const Point3& P, const CornerCopy::Value* leaf, std::uint64_t m,
                                                  std::uint64_t j, const std::int32_t (&boxMin)[3],
                                                  const NoxMesh::StlBase::Handle::Triangle* objects, unsigned count,
                                                  double (&d)[kWideTriangleLanes]) {
    for (unsigned k = 0; k < count; ++k)
        d[k] = CornerCopy::IsCopied(leaf, j + k) ? SquaredDistanceToCopiedTriangle(P, leaf, m, j + k, boxMin)
                                                 : SquaredDistanceToTriangle(P, *objects[j + k].triangle);
}
#endif


}  // namespace MeshQueries::detail
