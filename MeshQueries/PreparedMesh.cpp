/*
 * Opens a query on one mesh: checks the arguments, holds the mesh readable and hands out its
 * records. A MeshEntry is constructed first, and only one that is not empty may be asked for
 * records. Each record is fetched at its first request and then kept as a share in the entry, so
 * later requests return the same object. Prepare bundles the tree with the unit and the squared
 * bound for the per-point steps.
 */
#include "MeshQueries/PreparedMesh.h"

#include <stdexcept>
#include <string>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {

bool HasTriangles(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    return mesh.GetStl() != nullptr && mesh->GetProperties().GetNumTriangles() != 0;
}

void CheckSameLength(const char* query, std::size_t positions, std::size_t results) {
    if (positions != results) throw std::invalid_argument(std::string(query) + ": results and positions differ in length");
}

namespace {

const NoxMesh::StlBase::Handle::StlConstHandle& Present(const char* query,
                                                       const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    if (mesh.GetStl() == nullptr) throw std::invalid_argument(std::string(query) + ": no mesh");
    return mesh;
}

}  // namespace

MeshEntry::MeshEntry(const char* query, const NoxMesh::StlBase::Handle::StlConstHandle& handle)
    : mesh(Present(query, handle)) {
    // Left empty for a mesh without triangles, which is also what makes the entry convert to
    // false.
    if (HasTriangles(mesh)) hold.emplace(mesh.GetStl());
}

// The comma operator runs the length check before the null check, so a call wrong in both ways
// reports the lengths.
MeshEntry::MeshEntry(const char* query, std::size_t positions, std::size_t results,
                     const NoxMesh::StlBase::Handle::StlConstHandle& handle)
    : mesh((CheckSameLength(query, positions, results), Present(query, handle))) {
    if (HasTriangles(mesh)) {
        hold.emplace(mesh.GetStl());
        // With 40000 points the view is built for meshes of up to 40000 * 32 = 1280000 triangles;
        // with fewer than 32768 points it is not built for any mesh.
        wideView = BatchBuildsWideView(positions, mesh->GetProperties().GetNumTriangles());
    }
}

const M3DTriangleTree& MeshEntry::Tree(CallControl* call) const {
    if (wideView) return TreeWithWideView(call);
    if (!tree) tree = ShareTriangleTree(mesh, call);
    return *tree;
}

const M3DTriangleTree& MeshEntry::TreeWithWideView(CallControl* call) const {
    // Fetches the tree itself instead of calling Tree, which would call back here without end when
    // wideView is set.
    if (!tree) tree = ShareTriangleTree(mesh, call);
    const TriangleObjectTree& objectTree = tree->objectTree;
    objectTree.wideView.Build(objectTree.root, objectTree.objects.size());
    return *tree;
}

const M3DTriangleNumbering& MeshEntry::Numbering(CallControl* call) const {
    if (!numbering) numbering = ShareTriangleNumbering(mesh, call);
    return *numbering;
}

const M3DSignRecord& MeshEntry::SignRecord(CallControl* call) const {
    if (!sign) sign = ShareSignRecord(mesh, call);
    return *sign;
}

PreparedMesh MeshEntry::Prepare(double maxDistance, CallControl* call) const {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = ToIntegerUnitLength(maxDistance, ie);
    // The tree is passed as a plain pointer owned by the entry's share, so the result must not
    // outlive the entry.
    return {&Tree(call), ie, bound * bound};
}

}  // namespace MeshQueries::detail
