/*
 * Loads the mesh into an Open3D scene once, at construction, then answers each batch of points
 * with a single ComputeClosestPoints call and unpacks the result tensors into the caller's
 * answers.
 */
#include "bench/peers/Open3DClosestPoints.h"

#include "bench/peers/Open3DMeshScene.h"

#include <open3d/core/Tensor.h>
#include <open3d/t/geometry/RaycastingScene.h>

#include <cstring>
#include <vector>

namespace ClosestPeers {

struct Open3DClosestPoints::State {
    open3d::t::geometry::RaycastingScene scene;
};

Open3DClosestPoints::Open3DClosestPoints(const PeerMesh& mesh) : state(std::make_unique<State>()) {
    AddPeerMesh(state->scene, mesh);
}

// Defaulted here because unique_ptr can only delete State where it is a complete type.
Open3DClosestPoints::~Open3DClosestPoints() = default;

void Open3DClosestPoints::Query(std::span<const std::array<float, 3>> points, int threads,
                                std::span<PeerAnswer> answers) const {
    using open3d::core::Tensor;
    const auto n = static_cast<std::int64_t>(points.size());
    std::vector<float> flat(3 * points.size());
    // Point i becomes row i of the tensor, floats 3i to 3i+2.
    std::memcpy(flat.data(), points.data(), flat.size() * sizeof(float));
    auto result = state->scene.ComputeClosestPoints(Tensor(flat, {n, 3}, open3d::core::Float32), threads);
    // Contiguous gives packed rows, which the p[3 * i] indexing below relies on; both tensors must
    // outlive the raw pointers taken from them.
    const Tensor closest = result["points"].Contiguous();
    const Tensor ids = result["primitive_ids"].Contiguous();
    const float* p = closest.GetDataPtr<float>();
    const std::uint32_t* id = ids.GetDataPtr<std::uint32_t>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        answers[i] = {id[i], {double(p[3 * i]), double(p[3 * i + 1]), double(p[3 * i + 2])}};
    }
}

}  // namespace ClosestPeers
