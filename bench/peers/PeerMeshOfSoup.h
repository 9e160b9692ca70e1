#pragma once
// A generated mesh as the peers are given it, and the box of its vertices.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "bench/peers/ClosestPointPeers.h"
#include "tools/meshgen/MeshGenerators.h"

namespace ClosestPeers {

// The soup's corners rounded to the integer unit at `ie`, as MeshGen::ToMesh rounds them for this
// library, so that every index measures the same triangles; the triangles as they are.
inline PeerMesh PeerMeshOfSoup(const MeshGen::TriangleSoup& soup, double ie) {
    PeerMesh mesh;
    mesh.vertices.reserve(soup.vertices.size());
    for (const auto& v : soup.vertices) {
        mesh.vertices.push_back({float(std::lround(double(v[0]) * ie)), float(std::lround(double(v[1]) * ie)),
                                 float(std::lround(double(v[2]) * ie))});
    }
    mesh.triangles = soup.triangles;
    return mesh;
}

// The smallest and the largest coordinate of the soup's vertices on every axis.
inline std::pair<std::array<float, 3>, std::array<float, 3>> SoupBox(const MeshGen::TriangleSoup& soup) {
    std::array<float, 3> lo = soup.vertices.front(), hi = lo;
    for (const auto& v : soup.vertices)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    return {lo, hi};
}

}  // namespace ClosestPeers
