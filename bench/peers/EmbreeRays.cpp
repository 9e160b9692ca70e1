/*
 * Casts a batch of rays in parallel and reports the first hit of each, over a scene that still
 * reads the caller's triangle indices, so the mesh must outlive this object.
 */
#include "bench/peers/EmbreeRays.h"

#include "bench/peers/EmbreeMeshScene.h"

#include <embree3/rtcore.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace RayPeers {

using ClosestPeers::EmbreeMeshScene;

struct EmbreeRays::State {
    explicit State(const PeerMesh& peerMesh) : embree(peerMesh) {}
    EmbreeMeshScene embree;
};

EmbreeRays::EmbreeRays(const PeerMesh& mesh) : state(std::make_unique<State>(mesh)) {}

EmbreeRays::~EmbreeRays() = default;

void EmbreeRays::Cast(std::span<const PeerRay> rays, std::span<PeerHit> hits) const {
    // Each task writes only its own range of hits, which must be at least as long as rays.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rays.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            RTCRayHit query{};
            query.ray.org_x = rays[i].origin[0];
            query.ray.org_y = rays[i].origin[1];
            query.ray.org_z = rays[i].origin[2];
            query.ray.dir_x = rays[i].direction[0];
            query.ray.dir_y = rays[i].direction[1];
            query.ray.dir_z = rays[i].direction[2];
            query.ray.tnear = 0.0f;
            query.ray.tfar = std::numeric_limits<float>::infinity();
            // The zeroed mask would match no geometry in an Embree built with ray masks.
            query.ray.mask = ~0u;
            query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(state->embree.Scene(), &context, &query);
            // Embree leaves geomID invalid on a miss; on a hit it lowers tfar to the hit's ray
            // parameter, a distance only when the direction has unit length.
            hits[i] = query.hit.geomID == RTC_INVALID_GEOMETRY_ID ? PeerHit{} : PeerHit{query.ray.tfar, query.hit.primID};
        }
    });
}

}  // namespace RayPeers
