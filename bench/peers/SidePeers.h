#pragma once
// The peers of the signed-distance and inside benchmark: CGAL's Side_of_triangle_mesh (with the
// distance of an AABB tree over the same faces for the signed distance) and Open3D's
// RaycastingScene. Each peer's headers are seen only by its own .cpp file. Both take the mesh in
// the integer unit and points in the integer unit, so that every library sees the same geometry.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bench/peers/NearestTriangleIndex.h"

namespace PeerBench {

class CgalSidePeer {
public:
    // Builds a surface mesh, its AABB tree (with the kd-tree of hints) and the side functor.
    explicit CgalSidePeer(const IntegerMesh& mesh);
    ~CgalSidePeer();
    CgalSidePeer(const CgalSidePeer&) = delete;
    CgalSidePeer& operator=(const CgalSidePeer&) = delete;

    // In parallel on the threads of the caller's arena. inside: 1 on the bounded side or on the
    // boundary, 0 on the unbounded side.
    void Inside(std::span<const QueryPoint> points, std::span<std::uint8_t> inside) const;
    void SignedDistances(std::span<const QueryPoint> points, std::span<double> distances) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

class Open3dSidePeer {
public:
    explicit Open3dSidePeer(const IntegerMesh& mesh);
    ~Open3dSidePeer();
    Open3dSidePeer(const Open3dSidePeer&) = delete;
    Open3dSidePeer& operator=(const Open3dSidePeer&) = delete;

    // `threads` as Open3D takes it: 0 for all. inside: its occupancy (1 inside).
    void Inside(std::span<const QueryPoint> points, std::span<std::uint8_t> inside, int threads) const;
    void SignedDistances(std::span<const QueryPoint> points, std::span<double> distances, int threads) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace PeerBench
