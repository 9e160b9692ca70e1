#pragma once
// What the peer benchmark asks of every nearest-triangle index it compares, and the inputs they
// all share: the mesh in integer units and the query points.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace PeerBench {

// A mesh's integer vertices as doubles (exact) and its triangles in mesh order.
struct IntegerMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A query point in the host's unit, and the same point in the mesh's integer unit as every index
// sees it: each float coordinate multiplied by float(IE) in float, then widened.
struct QueryPoint {
    std::array<float, 3> host;
    std::array<double, 3> unit;
};

inline constexpr double kNothingFound = std::numeric_limits<double>::infinity();

class NearestTriangleIndex {
public:
    virtual ~NearestTriangleIndex() = default;
    // The smallest squared distance (integer unit squared) from the point to a triangle, if it is
    // strictly below `squaredBound`; kNothingFound otherwise. Safe to call from many threads.
    virtual double SquaredDistance(const QueryPoint& point, double squaredBound) const = 0;
};

}  // namespace PeerBench
