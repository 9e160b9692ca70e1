#include "MeshQueries/PreparedMesh.h"

#include <stdexcept>
#include <string>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"

namespace MeshQueries::detail {

bool HasTriangles(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    return mesh.GetStl() != nullptr && mesh->GetProperties().GetNumTriangles() != 0;
}

void CheckSameLength(const char* query, std::size_t positions, std::size_t results) {
    if (positions != results) throw std::invalid_argument(std::string(query) + ": results and positions differ in length");
}

MeshEntry::MeshEntry(const NoxMesh::StlBase::Handle::StlConstHandle& handle) : mesh(handle) {
    if (HasTriangles(mesh)) hold.emplace(mesh.GetStl());
}

MeshEntry::MeshEntry(const char* query, std::size_t positions, std::size_t results,
                     const NoxMesh::StlBase::Handle::StlConstHandle& handle)
    : mesh(handle) {
    CheckSameLength(query, positions, results);
    if (HasTriangles(mesh)) hold.emplace(mesh.GetStl());
}

const M3DTriangleTree& MeshEntry::Tree(CallControl* call) const { return *GetTriangleTree(mesh, call); }

PreparedMesh MeshEntry::Prepare(double maxDistance, CallControl* call) const {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = ToIntegerUnitLength(maxDistance, ie);
    return {&Tree(call), ie, bound * bound};
}

}  // namespace MeshQueries::detail
