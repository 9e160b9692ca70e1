#pragma once
// The CGAL side of the peer benchmark: an AABB tree over the mesh's triangles, with or without the
// kd-tree of hints that accelerate_distance_queries() adds. Only CgalPeer.cpp sees CGAL's headers.

#include <cstddef>
#include <memory>

#include "bench/peers/NearestTriangleIndex.h"

namespace PeerBench {

class CgalPeer {
public:
    // Converts the mesh into CGAL's input triangles (not part of any timed build).
    explicit CgalPeer(const IntegerMesh& mesh);
    ~CgalPeer();
    CgalPeer(const CgalPeer&) = delete;
    CgalPeer& operator=(const CgalPeer&) = delete;

    // Builds the tree (and the kd-tree when `accelerate`), ready for concurrent queries. Unbounded
    // queries use the tree's own squared_distance; bounded ones a traversal that starts with the
    // bound as its radius and shrinks it to the best distance found.
    std::unique_ptr<NearestTriangleIndex> Build(bool accelerate) const;
    // Bytes of the input triangles the tree refers to.
    std::size_t InputBytes() const;

private:
    struct Input;
    std::unique_ptr<Input> input;
};

}  // namespace PeerBench
