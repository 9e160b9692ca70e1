#pragma once
// The box distances of a child block's two or three nodes, measured together.
//
// Each distance is bit-identical to SquaredDistanceToBox of the node's box: the wide form keeps
// one box per vector lane and in every lane the formula's own operations in the formula's order
// (clamps that let a NaN through, the six squares summed x, y, z with the term above before the
// one below). It needs AVX-512 and is chosen at run time; the portable form is the formula itself.

#include "MeshQueries/detail/TriangleDistance.h"
#include "MeshQueries/detail/TriangleObjectTree.h"

namespace MeshQueries::detail {

// The query point laid out for the wide form: x, y and z each repeated in the lanes it meets.
struct alignas(64) WideBoxPoint {
    double lanes[3][8];
};

WideBoxPoint MakeWideBoxPoint(const double (&point)[3]);

// True when this processor runs the wide form (AVX-512 foundation instructions).
bool WideBoxDistancesAvailable();

// d[j] = SquaredDistanceToBox(point, block[j].box) for j < count (2 or 3); d[2] is left undefined
// for a block of two. The wide form reads only the block's own nodes. Call it only when
// WideBoxDistancesAvailable().
void BlockBoxDistancesWide(const WideBoxPoint& point, const TriangleObjectTree::Node* block, unsigned count,
                           double (&d)[3]);

inline void BlockBoxDistancesPortable(const double (&point)[3], const TriangleObjectTree::Node* block,
                                      unsigned count, double (&d)[3]) {
    d[0] = SquaredDistanceToBox(point, block[0].box);
    d[1] = SquaredDistanceToBox(point, block[1].box);
    if (count == 3) d[2] = SquaredDistanceToBox(point, block[2].box);
}

}  // namespace MeshQueries::detail
