#pragma once
// The mesh behind a zorbel.Mesh: a stand-in mesh that nothing edits, its unit, and its vertices
// and faces as the Python side shows them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"

namespace ZorbelPython {

class PythonMesh {
public:
    // A mesh made from vertex rows (integer units) and faces (indices into them, all checked).
    // Vertex i is record i of the mesh, used or not; triangle j is face j.
    static std::unique_ptr<PythonMesh> FromRows(const std::vector<std::array<std::int32_t, 3>>& rows,
                                                std::vector<std::array<std::uint32_t, 3>> faces, std::int32_t ie);
    // A mesh read from a file by MeshFiles::ImportMeshFile (its errors). Its vertices are its
    // distinct vertex records in the order their corners first appear, its faces its triangles in
    // mesh order. Throws std::invalid_argument for a mesh without triangles.
    static std::unique_ptr<PythonMesh> Load(const std::filesystem::path& path, std::int32_t ie);

    NoxMesh::StlBase::Handle::StlConstHandle Handle() const { return NoxMesh::StlBase::Handle::StlConstHandle(mesh.get()); }
    std::int32_t Ie() const { return ie; }
    std::uint64_t TriangleCount() const { return mesh->GetNumberOfTriangles(); }
    // The file it was read from, empty for a mesh made from arrays.
    const std::string& Source() const { return source; }

    // The vertex records, row by row, and the faces as row indices; for a loaded mesh made on
    // first use (from any thread; the first caller makes them, the others wait).
    const std::vector<const MStlVertex*>& Rows() const;
    const std::vector<std::array<std::uint32_t, 3>>& Faces() const;

private:
    PythonMesh(std::unique_ptr<MStlBase> m, std::int32_t unit, std::string from)
        : mesh(std::move(m)), ie(unit), source(std::move(from)) {}
    void MakeTable() const;

    std::unique_ptr<MStlBase> mesh;
    std::int32_t ie;
    std::string source;
    mutable std::once_flag tableMade;
    mutable std::vector<const MStlVertex*> rows;
    mutable std::vector<std::array<std::uint32_t, 3>> faces;
};

}  // namespace ZorbelPython
