/*
 * Flattens the mesh's vertices and triangle indices into packed buffers and adds them to the scene
 * as one geometry, keeping triangle order so that primitive ids are mesh triangle indices.
 */
#include "bench/peers/Open3DMeshScene.h"

#include <open3d/core/Tensor.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ClosestPeers {

void AddPeerMesh(open3d::t::geometry::RaycastingScene& scene, const PeerMesh& mesh) {
    using open3d::core::Tensor;
    const auto nv = static_cast<std::int64_t>(mesh.vertices.size());
    const auto nt = static_cast<std::int64_t>(mesh.triangles.size());
    std::vector<float> vertices(3 * mesh.vertices.size());
    std::memcpy(vertices.data(), mesh.vertices.data(), vertices.size() * sizeof(float));
    std::vector<std::uint32_t> triangles(3 * mesh.triangles.size());
    std::memcpy(triangles.data(), mesh.triangles.data(), triangles.size() * sizeof(std::uint32_t));
    // The returned geometry id is dropped, so a primitive id identifies a triangle only while the
    // scene holds one mesh.
    scene.AddTriangles(Tensor(vertices, {nv, 3}, open3d::core::Float32), Tensor(triangles, {nt, 3}, open3d::core::UInt32));
}

}  // namespace ClosestPeers
