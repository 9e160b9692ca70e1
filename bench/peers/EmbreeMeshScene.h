#pragma once
// An Embree 3 scene holding one triangle mesh as its one geometry, for the peers that query it.

#include <embree3/rtcore.h>

#include <vector>

#include "bench/peers/ClosestPointPeers.h"

namespace ClosestPeers {

class EmbreeMeshScene {
public:
    // Builds the device and the committed scene; throws std::runtime_error when Embree cannot.
    explicit EmbreeMeshScene(const PeerMesh& mesh);
    ~EmbreeMeshScene();
    EmbreeMeshScene(const EmbreeMeshScene&) = delete;
    EmbreeMeshScene& operator=(const EmbreeMeshScene&) = delete;

    RTCScene Scene() const { return scene; }

private:
    void Release();

    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<float> vertices;  // one float of padding: Embree reads vertices 16 bytes at a time
};

}  // namespace ClosestPeers
