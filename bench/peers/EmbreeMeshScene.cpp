/*
 * Copies the mesh's vertices into a padded buffer but lets Embree read the triangle indices in
 * place, so the mesh must outlive the scene.
 */
#include "bench/peers/EmbreeMeshScene.h"

#include <cstdint>
#include <stdexcept>

namespace ClosestPeers {

EmbreeMeshScene::EmbreeMeshScene(const PeerMesh& mesh) {
    for (const auto& v : mesh.vertices) vertices.insert(vertices.end(), v.begin(), v.end());
    // Added before data() is handed over, since growing the vector later could move the buffer
    // Embree reads.
    vertices.push_back(0.0f);
    device = rtcNewDevice(nullptr);
    if (device == nullptr) throw std::runtime_error("Embree cannot make a device");
    scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                               3 * sizeof(float), mesh.vertices.size());
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.triangles.data(), 0,
                               3 * sizeof(std::uint32_t), mesh.triangles.size());
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference after the attach.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    // Errors of the calls above are collected by the device and read once here. A throwing
    // constructor runs no destructor, hence the explicit Release.
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        Release();
        throw std::runtime_error("Embree failed to build the scene");
    }
}

EmbreeMeshScene::~EmbreeMeshScene() { Release(); }

void EmbreeMeshScene::Release() {
    if (scene != nullptr) rtcReleaseScene(scene);
    if (device != nullptr) rtcReleaseDevice(device);
    scene = nullptr;
    device = nullptr;
}

}  // namespace ClosestPeers
