#pragma once
// Open3D's RaycastingScene (Debian's libopen3d-dev) and its cast_rays, in float, on the thread count
// it is given.

#include <memory>
#include <span>

#include "bench/peers/RayPeers.h"

namespace RayPeers {

class Open3DRays {
public:
    explicit Open3DRays(const PeerMesh& mesh);
    ~Open3DRays();
    Open3DRays(const Open3DRays&) = delete;
    Open3DRays& operator=(const Open3DRays&) = delete;

    // hits[i] for rays[i], on `threads` threads (0: Open3D's choice). The scene is committed by the
    // first cast, so a warm-up cast belongs outside any timing.
    void Cast(std::span<const PeerRay> rays, int threads, std::span<PeerHit> hits) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace RayPeers
