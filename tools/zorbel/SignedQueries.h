#pragma once
// What the signed and inside commands share: the thread limit, the mesh handle of an object, and
// naming the mesh in the error of a mesh that cannot be signed as asked.

#include <cstddef>
#include <string>

#include <tbb/task_arena.h>

#include "MeshQueries/SignMethod.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Mesh/StlHandle.h"
#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

// Runs `work` on `threads` threads (0: in the default arena, on all of them).
template <class Work>
void RunWithThreads(int threads, const Work& work) {
    if (threads == 0) {
        work();
        return;
    }
    tbb::task_arena arena(threads);
    arena.execute(work);
}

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
