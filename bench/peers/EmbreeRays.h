#pragma once
// Embree 3's first-hit query (rtcIntersect1, one ray at a time, incoherent context) over a scene of
// the mesh.

#include <memory>
#include <span>

#include "bench/peers/RayPeers.h"

namespace RayPeers {

class EmbreeRays {
public:
    // Builds the scene (default flags and quality) on the threads of the calling task arena. Throws
    // std::runtime_error when Embree fails.
    explicit EmbreeRays(const PeerMesh& mesh);
    ~EmbreeRays();
    EmbreeRays(const EmbreeRays&) = delete;
    EmbreeRays& operator=(const EmbreeRays&) = delete;

    // hits[i] for rays[i], unbounded, in parallel on the calling task arena.
    void Cast(std::span<const PeerRay> rays, std::span<PeerHit> hits) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace RayPeers
