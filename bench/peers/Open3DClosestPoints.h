#pragma once
// Open3D's RaycastingScene (Debian's libopen3d-dev) and its compute_closest_points, in float, on
// the thread count it is given.

#include <array>
#include <memory>
#include <span>

#include "bench/peers/ClosestPointPeers.h"

namespace ClosestPeers {

class Open3DClosestPoints {
public:
    explicit Open3DClosestPoints(const PeerMesh& mesh);
    ~Open3DClosestPoints();
    Open3DClosestPoints(const Open3DClosestPoints&) = delete;
    Open3DClosestPoints& operator=(const Open3DClosestPoints&) = delete;

    // answers[i] for points[i], on `threads` threads (0: Open3D's choice). The scene is committed by
    // the first query, so a warm-up query belongs outside any timing.
    void Query(std::span<const std::array<float, 3>> points, int threads, std::span<PeerAnswer> answers) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace ClosestPeers
