#pragma once
// A mesh handed to an Open3D raycasting scene, for the peers that query it.

#include <open3d/t/geometry/RaycastingScene.h>

#include "bench/peers/ClosestPointPeers.h"

namespace ClosestPeers {

// Adds `mesh` to `scene` as one geometry (float32 vertices, uint32 triangles).
void AddPeerMesh(open3d::t::geometry::RaycastingScene& scene, const PeerMesh& mesh);

}  // namespace ClosestPeers
