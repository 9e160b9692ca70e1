#pragma once
// Meshes with known distances for the surface comparison tests, and a brute-force distance oracle.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/support/BruteForceDistance.h"
#include "tools/meshgen/MeshGenerators.h"

namespace ComparisonMeshes {

using MeshQueries::detail::CornerPoint;
using MeshQueries::detail::Point3;
using Soup = MeshGen::TriangleSoup;

constexpr std::int32_t kIe = 1000;  // the default integer unit, which the tests leave in place

inline std::unique_ptr<MStlBase> ToMesh(const Soup& soup) { return MeshGen::ToMesh(soup, kIe); }

// The closed box [0, a]^3 moved by `offset`, twelve triangles wound outwards.
inline Soup Box(float a, std::array<float, 3> offset = {0, 0, 0}) {
    Soup soup;
    for (int i = 0; i < 8; ++i)
        soup.vertices.push_back({offset[0] + (i & 1 ? a : 0.0f), offset[1] + (i & 2 ? a : 0.0f), offset[2] + (i & 4 ? a : 0.0f)});
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        soup.triangles.push_back({q[0], q[1], q[2]});
        soup.triangles.push_back({q[0], q[2], q[3]});
    }
    return soup;
}

// The regular octahedron with its corners at distance r from the origin on the axes.
inline Soup Octahedron(float r) {
    Soup soup;
    soup.vertices = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    for (std::uint32_t x : {0u, 1u})
        for (std::uint32_t y : {2u, 3u})
            for (std::uint32_t z : {4u, 5u}) soup.triangles.push_back({x, y, z});
    return soup;
}

// Triangles given corner by corner, each corner its own vertex (a degenerate "point triangle" has
// three equal corners).
inline Soup Triangles(const std::vector<std::array<std::array<float, 3>, 3>>& triangles) {
    Soup soup;
    for (const auto& t : triangles) {
        const auto base = static_cast<std::uint32_t>(soup.vertices.size());
        for (const auto& c : t) soup.vertices.push_back(c);
        soup.triangles.push_back({base, base + 1, base + 2});
    }
    return soup;
}

// Every triangle of a mesh as three corners in the integer unit, in mesh order.
inline std::vector<std::array<Point3, 3>> AllTriangles(const MStlBase& mesh) {
    std::vector<std::array<Point3, 3>> out;
    for (const auto& t : ozbl_test::MeshTriangles(mesh)) {
        out.push_back({CornerPoint(*t, 0), CornerPoint(*t, 1), CornerPoint(*t, 2)});
    }
    return out;
}

// The distance from a point (integer unit) to the mesh by the shared brute-force oracle, which
// measures every triangle; host unit.
inline double BruteForceDistance(const std::vector<NoxMesh::StlBase::Handle::Triangle>& triangles, const Point3& p) {
    return std::sqrt(ozbl_test::ScanForNearest(triangles, p, std::numeric_limits<double>::infinity()).squaredDistance) / kIe;
}

// The largest brute-force distance of a vertex of `from` to `to`; where `to` is a convex solid that
// `from` lies outside of, this is h(from, to), since the distance to a convex set is convex.
inline double LargestVertexDistance(const MStlBase& from, const MStlBase& to) {
    const auto target = ozbl_test::MeshTriangles(to);
    double worst = 0.0;
    for (const auto& t : AllTriangles(from))
        for (const Point3& c : t) worst = std::max(worst, BruteForceDistance(target, c));
    return worst;
}

}  // namespace ComparisonMeshes
