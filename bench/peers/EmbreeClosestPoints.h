#pragma once
// Embree 3's closest-point query (rtcPointQuery with a callback that computes the closest point of
// each candidate triangle in double and shrinks the query radius), over a scene of the mesh.

#include <array>
#include <memory>
#include <span>

#include "bench/peers/ClosestPointPeers.h"

namespace ClosestPeers {

class EmbreeClosestPoints {
public:
    // Builds the scene (default quality) on the threads of the calling task arena. Throws
    // std::runtime_error when Embree fails.
    explicit EmbreeClosestPoints(const PeerMesh& mesh);
    ~EmbreeClosestPoints();
    EmbreeClosestPoints(const EmbreeClosestPoints&) = delete;
    EmbreeClosestPoints& operator=(const EmbreeClosestPoints&) = delete;

    // answers[i] for points[i], unbounded, in parallel on the calling task arena.
    void Query(std::span<const std::array<float, 3>> points, std::span<PeerAnswer> answers) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace ClosestPeers
