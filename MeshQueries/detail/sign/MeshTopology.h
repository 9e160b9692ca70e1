#pragma once
// Edge adjacency, closedness and angle-weighted pseudonormals of a triangle list.
//
// Vertices are identified by their integer coordinates: corners at the same position are one
// vertex, whichever vertex records they came from. The sign of a point against a surface is a
// question of geometry, and a mesh whose seams repeat vertex records at one position is as closed
// as one that shares them (STL import already merges equal coordinates, so there the two agree).
//
// An edge is a pair of distinct vertices that a triangle runs from one to the other; an edge with
// both ends at one vertex (a collapsed triangle side) is no edge. The mesh is closed when every edge
// is run by exactly two triangles, and oriented when, in addition, those two run it in opposite
// directions.
//
// Normals are computed in double from the exact integer cross product. A degenerate triangle (zero
// area) has a zero normal and contributes nothing; so that no pseudonormal silently misses the part
// of the surface such a triangle folds away, every edge and vertex that touches a degenerate
// triangle gets a zero pseudonormal, which tells the sign query to decide by other means.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// A triangle as the integer coordinates of its three corners: x0 y0 z0 x1 y1 z1 x2 y2 z2.
using TriangleCorners = std::array<std::int32_t, 9>;

inline constexpr std::uint32_t kNoEdge = 0xffffffffu;

struct MeshTopology {
    // Per triangle, in input order: its vertices (ids into `vertexPositions`), the edge it runs from
    // corner k to corner k+1 (kNoEdge for a collapsed side), and its unit normal (zero if degenerate).
    std::vector<std::array<std::uint32_t, 3>> triangleVertices;
    std::vector<std::array<std::uint32_t, 3>> triangleEdges;
    std::vector<Point3> faceNormals;
    // Per edge: the sum of the unit normals of the triangles that run it. Zero when one of them is
    // degenerate.
    std::vector<Point3> edgeNormals;
    // Per vertex: its position and the sum of its triangles' unit normals, each weighted by the
    // triangle's angle at the vertex. Zero when one of them is degenerate.
    std::vector<std::array<std::int32_t, 3>> vertexPositions;
    std::vector<Point3> vertexNormals;

    std::uint64_t boundaryEdges = 0;     // run by one triangle
    std::uint64_t nonManifoldEdges = 0;  // run by more than two
    std::uint64_t misorientedEdges = 0;  // run by two, in the same direction
    std::uint64_t degenerateTriangles = 0;
    // Triangles with area but an angle so small (sine below 1e-3) that the closest-point formula's
    // regions and squared distances lose most of their digits: a search may then pick a triangle
    // that is not the nearest, and a side read from its pseudonormal may be wrong.
    std::uint64_t thinTriangles = 0;
    // Edges run by two triangles with area whose unit normals nearly cancel (sum below 0.25, an angle
    // below about 14 degrees between the two faces): the surface folds back there, and just outside
    // the fold a point can be as near, to within the rounding of the squared distances, to the far
    // face, whose plane it lies inside of, as to the near one. Within 4 degrees of a fold the
    // rounding reaches beyond the band next to the surface where the nearest feature is chosen again.
    std::uint64_t foldedEdges = 0;
    // Whether the nearest triangle a search finds may not be the nearest feature's: the sign query
    // then confirms the side by other means.
    bool HasFragileNearest() const { return thinTriangles > 0 || foldedEdges > 0; }
    // Six times the volume the triangles enclose, by the right-hand rule (negative when a closed
    // mesh's normals point inwards); meaningful for closed meshes only.
    double enclosedVolume6 = 0.0;

    // Bytes held by the arrays, by their capacities.
    std::size_t Bytes() const {
        return triangleVertices.capacity() * sizeof(triangleVertices[0]) +
               triangleEdges.capacity() * sizeof(triangleEdges[0]) + faceNormals.capacity() * sizeof(Point3) +
               edgeNormals.capacity() * sizeof(Point3) + vertexPositions.capacity() * sizeof(vertexPositions[0]) +
               vertexNormals.capacity() * sizeof(Point3);
    }

    bool IsClosed() const { return boundaryEdges == 0 && nonManifoldEdges == 0; }
    bool IsClosedAndOriented() const { return IsClosed() && misorientedEdges == 0; }
};

// Computes the topology of `triangles`, each read turned around (corners 1 and 2 swapped) where
// `turned` holds 1 for it; `turned` is empty or as long as `triangles`. Turning changes the normals
// and the enclosed volume, nothing else. Runs in parallel (oneTBB, in the caller's arena) for large
// inputs; the result does not depend on the number of threads. Throws std::length_error for more
// than 1431655765 triangles (edge and vertex ids are 32-bit) and passes on allocation failures.
MeshTopology ComputeMeshTopology(std::span<const TriangleCorners> triangles, std::span<const std::uint8_t> turned = {});

}  // namespace MeshQueries::detail
