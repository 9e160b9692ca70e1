#pragma once
/// @file
/// How signed distances and inside tests decide the side of a point, and the error for a mesh that
/// cannot be signed the way that was asked.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Utils/Export.h"

namespace MeshQueries {

/// Which rule gives the sign of a signed distance or the answer of an inside test.
enum class SignMethod : std::uint8_t {
    /// The pseudonormal rule on meshes that are closed and consistently oriented, the winding
    /// number rule on every other mesh.
    Auto,
    /// The angle-weighted pseudonormal of the face, edge or corner that the closest point lies on.
    /// Exact on a closed, consistently oriented mesh; such a mesh is required (MeshNotClosedError).
    Normal,
    /// The generalized winding number: inside where it exceeds 1/2. Meaningful on open meshes too.
    Winding,
};

/// Thrown when SignMethod::Normal is asked for on a mesh that is not closed and consistently
/// oriented. The message says how many boundary, non-manifold and misoriented edges the mesh has.
/// Its type information is exported from the shared library, so that the library and a host share
/// one type_info for it and matching a host's `catch` does not rest on comparing type names.
class OZBL_EXPORT MeshNotClosedError : public std::runtime_error {
public:
    /// An error for a mesh with these counts of boundary, non-manifold and misoriented edges; makes
    /// the message from them. Throws what allocating the message throws.
    MeshNotClosedError(std::uint64_t boundary, std::uint64_t nonManifold, std::uint64_t misoriented)
        : std::runtime_error(Describe(boundary, nonManifold, misoriented)),
          boundaryEdges(boundary),
          nonManifoldEdges(nonManifold),
          misorientedEdges(misoriented) {}

    /// Edges used by one triangle only.
    std::uint64_t boundaryEdges;
    /// Edges used by more than two triangles.
    std::uint64_t nonManifoldEdges;
    /// Edges used by two triangles that run them in the same direction.
    std::uint64_t misorientedEdges;

private:
    static std::string Describe(std::uint64_t boundary, std::uint64_t nonManifold, std::uint64_t misoriented) {
        std::string text = boundary == 0 && nonManifold == 0 ? "the mesh is not consistently oriented ("
                                                             : "the mesh is not closed (";
        text += std::to_string(boundary) + " boundary edges, " + std::to_string(nonManifold) + " non-manifold edges";
        if (misoriented != 0) text += ", " + std::to_string(misoriented) + " edges run twice in one direction";
        return text + ")";
    }
};

}  // namespace MeshQueries
