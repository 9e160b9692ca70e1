/*
 * Computes a mesh's sign data from its cached triangle tree and hands it out through the property
 * lookup. Fill copies the corners out in tree order, and the topology, the orientation and the
 * winding clusters follow in that order, because the later steps take the results of the earlier
 * ones. The two getters differ only in what they read from the valid property: a bare pointer or a
 * share.
 */
#include "MeshQueries/M3DSignRecord.h"

#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Mesh/MStlBase.h"

namespace MeshQueries {

void SignRecordTraits::Fill(M3DSignRecord& record, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                            const BuildCheckpoint& checkpoint) {
    // Shared for the build's length: a release of the tree meanwhile leaves this build its copy.
    const std::shared_ptr<const M3DTriangleTree> shared = ShareTriangleTree(mesh);
    const M3DTriangleTree& tree = *shared;
    const auto& objects = tree.objectTree.objects;
    // The record is indexed by the tree's positions, so the tree must hold the mesh as it is now.
    if (objects.size() != mesh->GetNumberOfTriangles())
        throw std::runtime_error("Sign record: the triangle tree does not hold the mesh's triangles");
    std::vector<detail::TriangleCorners> corners(objects.size());
    // Ranges of up to 4096 triangles are not split further, so a small mesh runs as one piece.
    // Each index writes only its own element, so the threads need no lock.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, objects.size(), 4096),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) {
                              for (int k = 0; k < 3; ++k) {
                                  const MStlVertex& v = objects[i]->GetVertex(k);
                                  // Vertex k fills slots 3k to 3k + 2: the last one, k = 2, goes
                                  // to 6, 7 and 8.
                                  corners[i][3 * k] = v.x, corners[i][3 * k + 1] = v.y, corners[i][3 * k + 2] = v.z;
                              }
                          }
                      });
    record.topology = detail::ComputeMeshTopology(corners);
    ReachCheckpoint(checkpoint);
    // Needs the topology of the triangles as they stand, so that one is computed first, without a
    // turned list.
    record.orientation = detail::OrientSolid(corners, record.topology, tree.objectTree);
    // Only a mesh with a surface to turn pays for the topology twice.
    if (!record.orientation.turned.empty())
        record.topology = detail::ComputeMeshTopology(corners, record.orientation.turned);
    ReachCheckpoint(checkpoint);
    // Takes the same turned list as the topology, so that both describe one surface.
    record.winding = detail::BuildWindingNumberTree(tree.objectTree, record.orientation.turned);
}

const M3DSignRecord& GetSignRecord(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, detail::CallControl* call) {
    return *WithValidMeshProperty<M3DSignRecordProperty>(
        mesh,
        [](const M3DSignRecordProperty<NoxMesh::StlBase::Handle::StlConstHandle>& property) {
            return property.GetRecord();
        },
        call);
}

std::shared_ptr<const M3DSignRecord> ShareSignRecord(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                     detail::CallControl* call) {
    // The share is copied while the lookup still holds the reader lock and has just found the
    // property valid.
    return WithValidMeshProperty<M3DSignRecordProperty>(
        mesh,
        [](const M3DSignRecordProperty<NoxMesh::StlBase::Handle::StlConstHandle>& property) { return property.ShareRecord(); },
        call);
}

}  // namespace MeshQueries
