/*
 * Gives the squared distance to the nearest triangle through Embree, with the distances measured
 * in double. EmbreePeer owns the device and the vertex and index buffers, and each Build makes a
 * new scene that shares them, so the peer and the caller's mesh must outlive the indexes. During a
 * query Embree offers candidates to ClosestTriangle, which keeps the best distance and narrows the
 * radius. The device reports its allocations to a counter in State.
 */
#include "bench/peers/EmbreePeer.h"

#include <embree3/rtcore.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/peers/PointTriangleDistance.h"

namespace PeerBench {

struct EmbreePeer::State {
    const IntegerMesh* mesh = nullptr;
    RTCDevice device = nullptr;
    std::atomic<std::ptrdiff_t> deviceBytes{0};
    // Shared with Embree; one float of padding, because Embree reads vertices 16 bytes at a time.
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};

namespace {

// Embree passes a positive count for memory taken and a negative one for memory given back, so the
// sum is what is held now. Allocations may come from several threads, hence the atomic; relaxed
// order is enough because only the total matters. Returning true lets the allocation go ahead.
bool CountDeviceBytes(void* user, ssize_t bytes, bool /*post*/) {
    static_cast<std::atomic<std::ptrdiff_t>*>(user)->fetch_add(bytes, std::memory_order_relaxed);
    return true;
}

// What the closest-point callback carries through one query.
struct ClosestSoFar {
    const IntegerMesh* mesh;
    Vec3 point;
    double squaredDistance;  // strictly below this to count; the bound on entry
    bool found;
};

bool ClosestTriangle(RTCPointQueryFunctionArguments* args) {
    auto* closest = static_cast<ClosestSoFar*>(args->userPtr);
    const auto& t = closest->mesh->triangles[args->primID];
    const auto& v = closest->mesh->vertices;
    const double d = SquaredDistanceToTriangle(closest->point, v[t[0]], v[t[1]], v[t[2]]);
    // Embree's float radius is only a coarse filter; this strict test in double decides. A
    // triangle exactly at the bound does not count, and false tells Embree that the radius is
    // unchanged.
    if (!(d < closest->squaredDistance)) return false;
    closest->squaredDistance = d;
    closest->found = true;
    // Round the radius up, so that the float radius never excludes a triangle the double
    // distance would still have to look at.
    args->query->radius = std::nextafter(static_cast<float>(std::sqrt(d)), std::numeric_limits<float>::infinity());
    return true;
}

class EmbreeIndex final : public NearestTriangleIndex {
public:
    EmbreeIndex(RTCDevice device, const EmbreePeer::State& state) : mesh(state.mesh), scene(rtcNewScene(device)) {
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, state.vertices.data(), 0,
                                   3 * sizeof(float), mesh->vertices.size());
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, state.indices.data(), 0,
                                   3 * sizeof(std::uint32_t), mesh->triangles.size());
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
            // The destructor does not run when a constructor throws, so the scene is released by
            // hand.
            rtcReleaseScene(scene);
            throw std::runtime_error("Embree failed to build the scene");
        }
    }
    ~EmbreeIndex() override { rtcReleaseScene(scene); }
    EmbreeIndex(const EmbreeIndex&) = delete;
    EmbreeIndex& operator=(const EmbreeIndex&) = delete;

    double SquaredDistance(const QueryPoint& point, double squaredBound) const override {
        ClosestSoFar closest{mesh, point.unit, squaredBound, false};
        RTCPointQuery query;
        // The query point is a float product, so it is exact in float.
        query.x = static_cast<float>(point.unit[0]);
        query.y = static_cast<float>(point.unit[1]);
        query.z = static_cast<float>(point.unit[2]);
        query.time = 0.0f;
        // Rounded up for the same reason as in the callback: a bound of 25 gives the next float
        // above 5. Triangles let in by that margin still have to pass the test in double.
        query.radius = squaredBound == kNothingFound
                           ? std::numeric_limits<float>::infinity()
                           : std::nextafter(static_cast<float>(std::sqrt(squaredBound)),
                                            std::numeric_limits<float>::infinity());
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        rtcPointQuery(scene, &query, &context, ClosestTriangle, &closest);
        // When nothing was nearer, squaredDistance still holds the bound, which must not be
        // returned as a distance.
        return closest.found ? closest.squaredDistance : kNothingFound;
    }

private:
    const IntegerMesh* mesh;
    RTCScene scene;
};

}  // namespace

EmbreePeer::EmbreePeer(const IntegerMesh& mesh) : state(std::make_unique<State>()) {
    state->mesh = &mesh;
    state->vertices.reserve(3 * mesh.vertices.size() + 1);
    for (const auto& v : mesh.vertices) {
        for (double c : v) {
            const auto f = static_cast<float>(c);
            // Fails, for example, for 16777217 (2^24 + 1), which becomes 16777216 in float. The
            // device does not exist yet at this point, so the throw leaves nothing to release.
            if (double(f) != c) throw std::runtime_error("vertex coordinate not exact in float");
            state->vertices.push_back(f);
        }
    }
    state->vertices.push_back(0.0f);
    state->indices.reserve(3 * mesh.triangles.size());
    for (const auto& t : mesh.triangles) state->indices.insert(state->indices.end(), t.begin(), t.end());

    state->device = rtcNewDevice(nullptr);
    if (state->device == nullptr) throw std::runtime_error("Embree cannot make a device");
    // Installed before any scene is made, so that the memory of every build is counted.
    rtcSetDeviceMemoryMonitorFunction(state->device, CountDeviceBytes, &state->deviceBytes);
}

// The members of State are destroyed after this body, so the counter and buffers are still there
// while the device is released.
EmbreePeer::~EmbreePeer() { rtcReleaseDevice(state->device); }

std::unique_ptr<NearestTriangleIndex> EmbreePeer::Build() const {
    return std::make_unique<EmbreeIndex>(state->device, *state);
}

std::ptrdiff_t EmbreePeer::DeviceBytes() const { return state->deviceBytes.load(); }

}  // namespace PeerBench
