#pragma once
// The Embree 3 side of the peer benchmark: a scene with one triangle geometry over the mesh's
// vertices (exact in float: integer coordinates below 2^24), built with the default quality and
// queried with rtcPointQuery and a closest-point callback that measures in double.

#include <cstddef>
#include <memory>

#include "bench/peers/NearestTriangleIndex.h"

namespace PeerBench {

class EmbreePeer {
public:
    // Makes the device and the shared vertex and index buffers (not part of any timed build).
    // Throws std::runtime_error if Embree cannot make a device or a coordinate is not exact in float.
    explicit EmbreePeer(const IntegerMesh& mesh);
    ~EmbreePeer();
    EmbreePeer(const EmbreePeer&) = delete;
    EmbreePeer& operator=(const EmbreePeer&) = delete;

    // Builds the scene on the threads of the calling task arena.
    std::unique_ptr<NearestTriangleIndex> Build() const;
    // Bytes that the device holds now, as its memory monitor counts them.
    std::ptrdiff_t DeviceBytes() const;

    struct State;  // the device, its byte count and the shared buffers

private:
    std::unique_ptr<State> state;
};

}  // namespace PeerBench
