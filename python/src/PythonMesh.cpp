/*
 * Builds the mesh held for Python from arrays or from a file, and serves its table of vertex rows
 * and faces. A mesh from arrays gets its table at once, in the caller's numbering; one from a file
 * gets it at the first call of Rows or Faces. Both ways go through the same once-flag, so the
 * table is filled a single time.
 */
#include "python/src/PythonMesh.h"

#include <stdexcept>

#include "MeshQueries/MeshVertexTable.h"
#include "Platform/Mesh/MStlBulkLoader.h"
#include "tools/meshfiles/MeshFileImport.h"

namespace ZorbelPython {

std::unique_ptr<PythonMesh> PythonMesh::FromRows(const std::vector<std::array<std::int32_t, 3>>& rows,
                                                 std::vector<std::array<std::uint32_t, 3>> faces, std::int32_t ie) {
    auto mesh = std::make_unique<MStlBase>(L"arrays");
    MStlBulkLoader loader(*mesh);
    MStlVertex* first = loader.AddVertices(rows.size(), [&](std::size_t i) {
        MStlVertex v;
        v.x = rows[i][0], v.y = rows[i][1], v.z = rows[i][2];
        return v;
    });
    MStlSurface* surface = mesh->AddSurface(L"");
    loader.AddTriangles(surface, faces.size(), [&](std::size_t j, MStlVertex** corners) {
        // Corners are found by offset from the first added vertex: face (0, 2, 1) gives first,
        // first + 2, first + 1. Nothing here checks the indices, so they must already lie within
        // `rows`.
        for (int k = 0; k < 3; ++k) corners[k] = first + faces[j][k];
    });
    auto made = std::unique_ptr<PythonMesh>(new PythonMesh(std::move(mesh), ie, ""));
    // The table is known: mark it made.
    std::call_once(made->tableMade, [&] {
        made->rows.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) made->rows[i] = first + i;
        // Moved only now, because the loader's callback above still read `faces`.
        made->faces = std::move(faces);
    });
    return made;
}

std::unique_ptr<PythonMesh> PythonMesh::Load(const std::filesystem::path& path, std::int32_t ie) {
    std::unique_ptr<MStlBase> mesh = MeshFiles::ImportMeshFile(path, ie);
    if (mesh->GetNumberOfTriangles() == 0) throw std::invalid_argument(path.string() + ": the mesh has no triangles");
    return std::unique_ptr<PythonMesh>(new PythonMesh(std::move(mesh), ie, path.string()));
}

// Threads that arrive together wait for one of them to fill the table. If that throws, the flag
// stays unset and the next call tries again.
void PythonMesh::MakeTable() const {
    std::call_once(tableMade, [&] {
        MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle());
        rows = std::move(table.vertices);
        faces = std::move(table.triangles);
    });
}

const std::vector<const MStlVertex*>& PythonMesh::Rows() const {
    MakeTable();
    return rows;
}

const std::vector<std::array<std::uint32_t, 3>>& PythonMesh::Faces() const {
    MakeTable();
    return faces;
}

}  // namespace ZorbelPython
