#pragma once
// Our side of the peer benchmark: a stand-in mesh in a document object, its triangle tree as a
// host gets it (GetTriangleTree on a fresh mesh), and queries through the search on that tree or
// through the exported GetDistanceToStl.

#include <memory>

#include "bench/peers/NearestTriangleIndex.h"

class MStlBase;

namespace Vantor {
class MeshObject;
}

namespace PeerBench {

class ZorbelIndex final : public NearestTriangleIndex {
public:
    // With `wideView` every Build also builds the tree's wide view.
    explicit ZorbelIndex(std::unique_ptr<MStlBase> mesh, bool wideView = false);
    ~ZorbelIndex() override;

    // Builds the mesh's tree through GetTriangleTree, and its wide view through
    // PrepareMeshQueries when the index was made with it. The property it creates takes the
    // concurrency of the calling thread's task arena, as it would in a host.
    void Build();

    // FindClosestTriangle on the tree record: the search over the whole tree.
    double SquaredDistance(const QueryPoint& point, double squaredBound) const override;

    const Vantor::MeshObject& Object() const { return *object; }

private:
    std::unique_ptr<Vantor::MeshObject> object;
    const void* tree = nullptr;  // the M3DTriangleTree of the last Build
    bool wideView = false;
};

// Every query through Vantor::Utils::GetDistanceToStl, as a host makes it, with a point object of
// its own per query.
class ZorbelApiIndex final : public NearestTriangleIndex {
public:
    explicit ZorbelApiIndex(const ZorbelIndex& built) : base(built) {}
    double SquaredDistance(const QueryPoint& point, double squaredBound) const override;

private:
    const ZorbelIndex& base;
};

}  // namespace PeerBench
