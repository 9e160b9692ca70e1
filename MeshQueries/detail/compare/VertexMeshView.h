#pragma once
// A mesh as its shared vertices and the corner indices of its triangles, borrowed from whoever owns
// the arrays (a mesh vertex table, for the comparison functions).

#include <array>
#include <cstdint>
#include <span>

#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

struct VertexMeshView {
    std::span<const MStlVertex* const> vertices;
    std::span<const std::array<std::uint32_t, 3>> triangles;  // indices into `vertices`
};

}  // namespace MeshQueries::detail
