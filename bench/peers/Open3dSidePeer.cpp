/*
 * Answers inside tests and signed distances for batches of points from one Open3D scene filled at
 * construction. Both queries build their input through PointTensor, make one call on the scene and
 * write the results to the caller's span in point order. Coordinates go in as integer units, so
 * distances come out in that unit too.
 */
#include <open3d/core/Tensor.h>
#include <open3d/t/geometry/RaycastingScene.h>

#include <vector>

#include "bench/peers/SidePeers.h"

namespace PeerBench {

struct Open3dSidePeer::State {
    open3d::t::geometry::RaycastingScene scene;
};

namespace {

// The points as Open3D's {n, 3} tensor of floats; the integer-unit coordinates are float values.
open3d::core::Tensor PointTensor(std::span<const QueryPoint> points) {
    std::vector<float> values;
    values.reserve(3 * points.size());
    for (const QueryPoint& p : points)
        for (int a = 0; a < 3; ++a) values.push_back(static_cast<float>(p.unit[a]));
    return open3d::core::Tensor(values, {static_cast<std::int64_t>(points.size()), 3}, open3d::core::Float32);
}

}  // namespace

Open3dSidePeer::Open3dSidePeer(const IntegerMesh& mesh) : state(std::make_unique<State>()) {
    std::vector<float> vertices;
    vertices.reserve(3 * mesh.vertices.size());
    // Integer coordinates below 2^24 are exact as floats.
    for (const auto& v : mesh.vertices)
        for (int a = 0; a < 3; ++a) vertices.push_back(static_cast<float>(v[a]));
    std::vector<std::uint32_t> triangles;
    triangles.reserve(3 * mesh.triangles.size());
    for (const auto& t : mesh.triangles) triangles.insert(triangles.end(), t.begin(), t.end());
    state->scene.AddTriangles(
        open3d::core::Tensor(vertices, {static_cast<std::int64_t>(mesh.vertices.size()), 3}, open3d::core::Float32),
        open3d::core::Tensor(triangles, {static_cast<std::int64_t>(mesh.triangles.size()), 3}, open3d::core::UInt32));
}

// Defined here, where State is complete, because the unique_ptr has to delete it.
Open3dSidePeer::~Open3dSidePeer() = default;

void Open3dSidePeer::Inside(std::span<const QueryPoint> points, std::span<std::uint8_t> inside, int threads) const {
    const open3d::core::Tensor occupancy = state->scene.ComputeOccupancy(PointTensor(points), threads).Contiguous();
    const float* values = occupancy.GetDataPtr<float>();
    // Occupancy arrives as a float, 1 inside and 0 outside; the halfway threshold turns it into a
    // flag without comparing floats for equality.
    for (std::size_t i = 0; i < points.size(); ++i) inside[i] = values[i] > 0.5f ? 1 : 0;
}

void Open3dSidePeer::SignedDistances(std::span<const QueryPoint> points, std::span<double> distances, int threads) const {
    const open3d::core::Tensor sdf = state->scene.ComputeSignedDistance(PointTensor(points), threads).Contiguous();
    const float* values = sdf.GetDataPtr<float>();
    // Open3D's sign is negative inside and positive outside. The values are computed in float and
    // only widened here, so they keep float precision.
    for (std::size_t i = 0; i < points.size(); ++i) distances[i] = values[i];
}

}  // namespace PeerBench
