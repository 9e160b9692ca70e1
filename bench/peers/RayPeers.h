#pragma once
// What the ray peers (Embree's rtcIntersect1, Open3D's RaycastingScene cast_rays) are given and
// answer in the rays benchmark: the mesh and the rays in the mesh's integer unit, in float.

#include <array>
#include <cstdint>
#include <limits>

#include "bench/peers/ClosestPointPeers.h"

namespace RayPeers {

using ClosestPeers::PeerMesh;

// origin + t * direction, t >= 0.
struct PeerRay {
    std::array<float, 3> origin;
    std::array<float, 3> direction;
};

// The first hit: its parameter (+infinity for none) and its triangle's index in the mesh.
struct PeerHit {
    float t = std::numeric_limits<float>::infinity();
    std::uint32_t triangle = 0;
};

}  // namespace RayPeers
