#pragma once
/// @file
/// Where on a triangle a closest point lies.

#include <cstdint>

namespace MeshQueries {

/// Where on a triangle V0 V1 V2 a closest point lies: inside the face, inside an edge, or at a
/// corner (edges and corners in the triangle's own corner order).
enum class TriangleFeature : std::uint8_t {
    Face,     ///< inside the triangle
    Edge01,   ///< inside the edge joining V0 and V1
    Edge12,   ///< inside the edge joining V1 and V2
    Edge20,   ///< inside the edge joining V2 and V0
    Vertex0,  ///< at corner V0
    Vertex1,  ///< at corner V1
    Vertex2,  ///< at corner V2
};

}  // namespace MeshQueries
