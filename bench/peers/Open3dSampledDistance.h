#pragma once
// Open3D's RaycastingScene as today's tools use it for surface distances: sample one surface,
// measure the samples against the other, take the largest distance.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Peers {

struct Surface {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// `count` points on the surface, uniformly by area (the usual random sampling), from a fixed seed.
std::vector<std::array<float, 3>> SampleUniformly(const Surface& surface, std::size_t count, std::uint64_t seed);

// A RaycastingScene holding one surface.
class Open3dDistanceScene {
public:
    explicit Open3dDistanceScene(const Surface& surface);
    ~Open3dDistanceScene();
    Open3dDistanceScene(const Open3dDistanceScene&) = delete;
    Open3dDistanceScene& operator=(const Open3dDistanceScene&) = delete;

    // The largest distance of the points to the surface (float32 arithmetic, Open3D's own), on
    // `threads` threads.
    double LargestDistance(const std::vector<std::array<float, 3>>& points, int threads) const;

private:
    struct Scene;
    std::unique_ptr<Scene> scene;
};

}  // namespace Peers
