#pragma once
// A mesh as its shared vertices and the corner indices of its triangles, borrowed from whoever owns
// the arrays (the comparison functions, from a mesh vertex table placed in the other mesh's frame).

#include <array>
#include <cstdint>
#include <span>

#include "MeshQueries/detail/geometry/Point3.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

struct VertexMeshView {
    std::span<const Point3> points;                           // the vertices, integer unit
    std::span<const std::array<std::uint32_t, 3>> triangles;  // indices into `points`
    // Per triangle, the other mesh's triangle with the same corners, or null (TrianglesOnTarget);
    // empty: none has one.
    std::span<const MStlTriangle* const> onTarget;
};

}  // namespace MeshQueries::detail
