#include "bench/peers/EmbreeRays.h"

#include <embree3/rtcore.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace RayPeers {

struct EmbreeRays::State {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<float> vertices;  // one float of padding: Embree reads vertices 16 bytes at a time
};

EmbreeRays::EmbreeRays(const PeerMesh& mesh) : state(std::make_unique<State>()) {
    for (const auto& v : mesh.vertices) state->vertices.insert(state->vertices.end(), v.begin(), v.end());
    state->vertices.push_back(0.0f);
    state->device = rtcNewDevice(nullptr);
    if (state->device == nullptr) throw std::runtime_error("Embree cannot make a device");
    state->scene = rtcNewScene(state->device);
    RTCGeometry geometry = rtcNewGeometry(state->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, state->vertices.data(), 0,
                               3 * sizeof(float), mesh.vertices.size());
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.triangles.data(), 0,
                               3 * sizeof(std::uint32_t), mesh.triangles.size());
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(state->scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(state->scene);
    if (rtcGetDeviceError(state->device) != RTC_ERROR_NONE) throw std::runtime_error("Embree failed to build the scene");
}

EmbreeRays::~EmbreeRays() {
    if (state->scene != nullptr) rtcReleaseScene(state->scene);
    if (state->device != nullptr) rtcReleaseDevice(state->device);
}

void EmbreeRays::Cast(std::span<const PeerRay> rays, std::span<PeerHit> hits) const {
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
            query.ray.mask = ~0u;
            query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(state->scene, &context, &query);
            hits[i] = query.hit.geomID == RTC_INVALID_GEOMETRY_ID ? PeerHit{} : PeerHit{query.ray.tfar, query.hit.primID};
        }
    });
}

}  // namespace RayPeers
