#pragma once
// What the signed and inside commands share: the mesh handle of an object, and naming the mesh in
// the error of a mesh that cannot be signed as asked.

#include <cstddef>
#include <string>

#include "MeshQueries/SignMethod.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Mesh/StlHandle.h"
#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

// The mesh of a mesh object, as the queries take it.
inline NoxMesh::StlBase::Handle::StlConstHandle MeshHandle(Vantor::MeshObject& object) {
    return NoxMesh::StlBase::Handle::StlConstHandle(object.GetMesh());
}

// Runs `query` on mesh `index` (read from `path`); a MeshNotClosedError leaves as a FileError that
// names the mesh, so that the tool exits 1 with it.
template <class Query>
void WithMeshNamedInErrors(const std::string& path, std::size_t index, const Query& query) {
    try {
        query();
    } catch (const MeshQueries::MeshNotClosedError& e) {
        throw FileError("mesh " + std::to_string(index) + " (" + path + "): " + e.what());
    }
}

}  // namespace Zorbel
