#pragma once
// Branch and bound over one mesh's triangles for the largest distance to another mesh.

#include <cstdint>
#include <functional>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/detail/compare/VertexMeshView.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"

namespace MeshQueries::detail {

struct HausdorffBracketSettings {
    double tolerance;  // integer unit; the gap allowed between the final bounds (allowance included)
    double allowance;  // integer unit; added under the square root of the upper bound (squared)
    // Between rounds: lower and upper bound (integer unit), open pieces, measured points. A Stop
    // ends the bracket in OperationCancelled.
    std::function<ProgressAnswer(double, double, std::uint64_t, std::uint64_t)> progress;
};

struct HausdorffBracket {
    double lower;  // integer unit, the distance of `witness`
    double upper;  // integer unit, proven (allowance included)
    Point3 witness;
    std::uint64_t measuredPoints;
};

// h(A, B) for A given by its vertices and triangles and B by its triangle tree, both in the same
// integer unit. Throws OperationCancelled when its task group is cancelled or its progress says Stop.
HausdorffBracket BracketDirectedHausdorff(const VertexMeshView& a, const M3DTriangleTree& b,
                                          const HausdorffBracketSettings& settings);

}  // namespace MeshQueries::detail
