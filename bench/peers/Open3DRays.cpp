/*
 * Loads the mesh into an Open3D scene at construction, then casts each batch of rays in one call
 * and copies the hit parameters and triangle ids out in ray order.
 */
#include "bench/peers/Open3DRays.h"

#include "bench/peers/Open3DMeshScene.h"

#include <open3d/core/Tensor.h>
#include <open3d/t/geometry/RaycastingScene.h>

#include <cstring>
#include <vector>

namespace RayPeers {

using ClosestPeers::AddPeerMesh;

struct Open3DRays::State {
    open3d::t::geometry::RaycastingScene scene;
};

Open3DRays::Open3DRays(const PeerMesh& mesh) : state(std::make_unique<State>()) {
    AddPeerMesh(state->scene, mesh);
}

Open3DRays::~Open3DRays() = default;

void Open3DRays::Cast(std::span<const PeerRay> rays, int threads, std::span<PeerHit> hits) const {
    using open3d::core::Tensor;
    // The memcpy below needs each ray to be exactly one tensor row: origin, then direction.
    static_assert(sizeof(PeerRay) == 6 * sizeof(float));
    const auto n = static_cast<std::int64_t>(rays.size());
    std::vector<float> flat(6 * rays.size());
    std::memcpy(flat.data(), rays.data(), flat.size() * sizeof(float));
    auto result = state->scene.CastRays(Tensor(flat, {n, 6}, open3d::core::Float32), threads);
    const Tensor t = result["t_hit"].Contiguous();
    const Tensor ids = result["primitive_ids"].Contiguous();
    const float* tHit = t.GetDataPtr<float>();
    const std::uint32_t* id = ids.GetDataPtr<std::uint32_t>();
    // A miss has infinite t, so test t before using the triangle. Directions aren't normalized:
    // with direction (0, 0, 2), a surface 10 units ahead gives t = 5.
    for (std::size_t i = 0; i < rays.size(); ++i) hits[i] = {tHit[i], id[i]};
}

}  // namespace RayPeers
