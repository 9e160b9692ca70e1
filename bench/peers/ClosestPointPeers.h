#pragma once
// What the closest-point peers (Embree's point query, Open3D's RaycastingScene) are given and
// answer in the closest_qps benchmark: the mesh and the query points in the mesh's integer unit,
// exact in float (integer coordinates below 2^24, points that are float products).

#include <array>
#include <cstdint>
#include <vector>

namespace ClosestPeers {

struct PeerMesh {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// One answer: the nearest triangle's index in the mesh and the nearest point on it.
struct PeerAnswer {
    std::uint32_t triangle = 0;
    std::array<double, 3> point{};
};

}  // namespace ClosestPeers
