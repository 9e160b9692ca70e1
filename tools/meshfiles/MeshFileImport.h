#pragma once
// Reading a mesh file of any of the formats the tools take: STL, PLY, OBJ and OFF.

#include <cstdint>
#include <filesystem>
#include <memory>

class MStlBase;

namespace MeshFiles {

// Reads the file at `path` into a new mesh, with `ie` integer units per file unit. The format is
// told by DetectMeshFileFormat from the name and the first bytes. STL files go to the project's
// own reader (StlIo::ImportFile, with its errors, StlIo::StlImportError, and its meshes: one
// without triangles is read); PLY, OBJ and OFF files to ImportWithAssimp, which refuses a file
// without triangles. Throws MeshFileError for those and for a PLY, OBJ or OFF file that cannot be
// opened or read, the message naming the file; also std::bad_alloc. Any thread.
std::unique_ptr<MStlBase> ImportMeshFile(const std::filesystem::path& path, std::int32_t ie);

}  // namespace MeshFiles
