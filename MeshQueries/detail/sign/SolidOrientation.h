#pragma once
// Which way the closed surfaces of a mesh face, read as the boundary of the solid they enclose.
//
// A closed, oriented mesh is one or more closed surfaces: its connected components, triangles joined
// through the edges they share. Each encloses a volume, positive by the right-hand rule when its
// facets face outward and negative when they face inward, as in an STL file written with its winding
// reversed. The sign of a point reads the mesh as a solid: a component that faces inward and lies
// inside no other component is the outer boundary of a solid written inside out, and it is read
// turned around together with every component inside it, so that a cavity of such a solid (whose
// facets then face outward) stays a cavity. A component inside an outward one keeps its facets as
// they are: an inward shell there is a cavity. A mesh whose outermost components all face outward
// is read as it is written.
//
// Whether one component lies inside another is decided exactly: by the parity of the crossings of a
// ray from inside one of its triangles with the other's triangles, every predicate an exact integer
// orientation, and a ray that meets an edge, a corner or the plane of a triangle it would cross
// replaced by another. The enclosed volumes are exact integer sums.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "MeshQueries/detail/sign/MeshTopology.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

struct SolidOrientation {
    // Per triangle, by position in the tree's object array: 1 where the triangle is read turned
    // around (its corners 1 and 2 swapped), else 0. Empty when no triangle is turned.
    std::vector<std::uint8_t> turned;
    // The components that face inward and lie inside no other component: each is turned around
    // with everything inside it.
    std::uint64_t inwardComponents = 0;

    // Bytes held by `turned`, by its capacity.
    std::size_t Bytes() const { return turned.capacity() * sizeof(std::uint8_t); }
};

// The orientation of the mesh whose triangles, in the tree's object order, are `triangles`, with
// `topology` = ComputeMeshTopology(triangles) and `tree` the tree over them. Nothing is turned on a
// mesh that is not closed and oriented. A component that cannot be placed (every ray tried starts on
// or grazes another component: surfaces that overlap) is taken to lie inside no other. Runs in
// parallel in the caller's arena; the result does not depend on the number of threads.
SolidOrientation OrientSolid(std::span<const TriangleCorners> triangles, const MeshTopology& topology,
                             const TriangleObjectTree& tree);

}  // namespace MeshQueries::detail
