#pragma once
// The cached sign data of a mesh: which of its closed surfaces are read turned around, its topology
// with the pseudonormals, and the winding number clusters of its triangle tree, both of the surface
// as so oriented; a second mesh property beside the tree, through the same machinery.

#include <memory>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/MeshPropertyLookup.h"
#include "MeshQueries/MeshRecordProperty.h"
#include "MeshQueries/detail/sign/MeshTopology.h"
#include "MeshQueries/detail/sign/SolidOrientation.h"
#include "MeshQueries/detail/sign/WindingNumberTree.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

// Built from the mesh's current triangle tree and thrown away with it (same validity field, same
// change notifications). Every part is indexed by position in the tree's object array: triangle i
// of `topology` is the triangle of `tree.objectTree.objects[i]`, so a search's result leads to its
// pseudonormals without a numbering. On a closed mesh whose outermost surfaces all face outward
// nothing is turned, and the topology and clusters are those of the triangles as they are.
struct M3DSignRecord {
    detail::SolidOrientation orientation;
    detail::MeshTopology topology;
    detail::WindingNumberTree winding;

    // Bytes held: the topology's arrays, the clusters and the turned triangles, by their capacities.
    std::size_t Bytes() const { return topology.Bytes() + winding.Bytes() + orientation.Bytes(); }
};

struct SignRecordTraits {
    using Record = M3DSignRecord;
    // Reads the triangles of the mesh's tree (GetTriangleTree, built first if needed) and computes
    // the topology, the orientation and the clusters, in parallel in the current arena, reaching
    // `checkpoint` between the steps.
    static void Fill(Record& record, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                     const BuildCheckpoint& checkpoint);
};

template <class Handle>
using M3DSignRecordProperty = MeshRecordProperty<SignRecordTraits, Handle>;

// The mesh's sign record, matching the tree that GetTriangleTree(mesh) returns now; built, or
// rebuilt after a change, at the first call that needs it (one build per mesh at a time, in the
// property's own arena). Same preconditions, threading and error rules as GetTriangleTree; the
// reference is good until the mesh changes or the record is released (ReleaseCachedQueryData;
// ShareSignRecord holds it against that). `call`, the exported call that asks, may have a build it
// waits for stopped (ThreadSafeProperty); null: it cannot.
const M3DSignRecord& GetSignRecord(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   detail::CallControl* call = nullptr);

// GetSignRecord, with a share of the record: it stays readable for as long as the share is held,
// even when ReleaseCachedQueryData lets go of it meanwhile. What every exported query holds while it
// reads the record. Same rules otherwise.
std::shared_ptr<const M3DSignRecord> ShareSignRecord(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                     detail::CallControl* call = nullptr);

}  // namespace MeshQueries
