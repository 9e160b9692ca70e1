#pragma once
// Which of a child block's two or three boxes a ray meets, tested together.
//
// The test is the slab test of each box: along every axis the ray parameters t = (c - o) / d of
// the box's two walls, the ray inside the box from the largest entering parameter (at least 0, the
// ray's start) to the smallest leaving one. Both forms compute every parameter as (c - o) * (1 / d)
// in double and compare the same numbers, so they meet the same boxes (boxes whose minimum is not
// above their maximum, as every node's is: the wide form takes the entering wall from the sign of
// the direction, the portable one from the order of the two parameters). The wide form keeps one
// box per vector lane and needs AVX-512, chosen at run time (WideBoxDistancesAvailable); the
// portable form tests one box after another.

#include <algorithm>
#include <limits>

#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// A ray from `origin` (integer unit) along a direction with no zero component, given by the
// reciprocals of its components.
struct RaySlabs {
    double origin[3];
    double inverse[3];
};

// Whether the ray meets `box` (closed box; a ray starting inside it meets it).
inline bool RayMeetsBox(const RaySlabs& ray, const TriangleBox& box) {
    double enter = 0.0, leave = std::numeric_limits<double>::infinity();
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const double t0 = (static_cast<double>(box.min[a]) - ray.origin[a]) * ray.inverse[a];
        const double t1 = (static_cast<double>(box.max[a]) - ray.origin[a]) * ray.inverse[a];
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
    }
    return enter <= leave;
}

// Bit j set when the ray meets block[j].box, for j < count (2 or 3).
inline unsigned BlockRayHitsPortable(const RaySlabs& ray, const TriangleObjectTree::Node* block, unsigned count) {
    unsigned hits = 0;
    for (unsigned j = 0; j < count; ++j) hits |= RayMeetsBox(ray, block[j].box) ? 1u << j : 0u;
    return hits;
}

// The ray laid out for the wide form: origin and reciprocals in the lanes that meet them, and for
// each axis which wall of a box the ray meets first (the lower one where it runs upwards).
struct alignas(64) WideRaySlabs {
    double origin[3][8];
    double inverse[3][8];
    const int (*wallWords)[16];  // which words of the block's nodes go to which lanes
};

// Lays out `ray` for the wide form. Call it only when WideBoxDistancesAvailable().
void MakeWideRaySlabs(const RaySlabs& ray, WideRaySlabs& wide);

// BlockRayHitsPortable's answer, by the wide form. Call it only when WideBoxDistancesAvailable().
unsigned BlockRayHitsWide(const WideRaySlabs& ray, const TriangleObjectTree::Node* block, unsigned count);

}  // namespace MeshQueries::detail
