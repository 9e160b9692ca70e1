/*
 * Estimates how far one surface lies from another by drawing random points on the first and taking
 * the largest distance Open3D finds from them to the second. The sampling needs no scene; the
 * scene holds the surface measured against. A result covers one direction only, so a two-way
 * distance takes the larger of two such results.
 */
#include "bench/peers/Open3dSampledDistance.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <open3d/core/Tensor.h>
#include <open3d/t/geometry/RaycastingScene.h>

namespace Peers {

// Each point takes its draws in the same order, triangle, u, v, so with one seed a larger count
// begins with the points of a smaller one.
std::vector<std::array<float, 3>> SampleUniformly(const Surface& surface, std::size_t count, std::uint64_t seed) {
    std::vector<double> cumulative(surface.triangles.size());
    double total = 0.0;
    for (std::size_t t = 0; t < surface.triangles.size(); ++t) {
        const auto& a = surface.vertices[surface.triangles[t][0]];
        const auto& b = surface.vertices[surface.triangles[t][1]];
        const auto& c = surface.vertices[surface.triangles[t][2]];
        const double e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x = e0[1] * e1[2] - e0[2] * e1[1], y = e0[2] * e1[0] - e0[0] * e1[2], z = e0[0] * e1[1] - e0[1] * e1[0];
        total += 0.5 * std::sqrt(x * x + y * y + z * z);
        cumulative[t] = total;
    }
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::array<float, 3>> points(count);
    for (auto& p : points) {
        // Picks the first triangle whose running area reaches the draw: areas 1 and 3 give sums 1
        // and 4, so a draw of 0.5 becomes 2 and selects triangle 1. The min keeps the index in
        // range even if the search returns the end.
        const std::size_t t = std::min<std::size_t>(
            surface.triangles.size() - 1,
            std::lower_bound(cumulative.begin(), cumulative.end(), unit(random) * total) - cumulative.begin());
        double u = unit(random), v = unit(random);
        // Folds the half of the unit square beyond the diagonal back onto the triangle, which
        // keeps the density even: (0.75, 0.5) becomes (0.25, 0.5).
        if (u + v > 1.0) u = 1.0 - u, v = 1.0 - v;
        const auto& a = surface.vertices[surface.triangles[t][0]];
        const auto& b = surface.vertices[surface.triangles[t][1]];
        const auto& c = surface.vertices[surface.triangles[t][2]];
        for (int k = 0; k < 3; ++k) p[k] = float(a[k] + u * (b[k] - a[k]) + v * (c[k] - a[k]));
    }
    return points;
}

struct Open3dDistanceScene::Scene {
    open3d::t::geometry::RaycastingScene raycasting;
};

Open3dDistanceScene::Open3dDistanceScene(const Surface& surface) : scene(std::make_unique<Scene>()) {
    using open3d::core::Tensor;
    std::vector<float> v;
    for (const auto& p : surface.vertices) v.insert(v.end(), p.begin(), p.end());
    std::vector<std::uint32_t> t;
    for (const auto& tri : surface.triangles) t.insert(t.end(), tri.begin(), tri.end());
    const auto nv = static_cast<std::int64_t>(surface.vertices.size()), nt = static_cast<std::int64_t>(surface.triangles.size());
    scene->raycasting.AddTriangles(Tensor(v, {nv, 3}, open3d::core::Float32), Tensor(t, {nt, 3}, open3d::core::UInt32));
}

Open3dDistanceScene::~Open3dDistanceScene() = default;

double Open3dDistanceScene::LargestDistance(const std::vector<std::array<float, 3>>& points, int threads) const {
    using open3d::core::Tensor;
    std::vector<float> flat;
    flat.reserve(points.size() * 3);
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    const Tensor query(flat, {static_cast<std::int64_t>(points.size()), 3}, open3d::core::Float32);
    const Tensor distances = scene->raycasting.ComputeDistance(query, threads);
    // Max over dimension 0 leaves one value, which Item has to read as the tensor's own type,
    // float, before it widens to double.
    return distances.Max({0}).Item<float>();
}

}  // namespace Peers
