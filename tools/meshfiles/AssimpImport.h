#pragma once
// PLY, OBJ and OFF files read by the Open Asset Import Library into a stand-in mesh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/meshfiles/MeshFileFormat.h"

class MStlBase;

namespace MeshFiles {

// Reads `size` bytes at `data` as a `format` file (PLY, OBJ or OFF; the content is not sniffed
// again) into a new mesh named `sourceName`, with `ie` integer units per file unit. The reader
// triangulates polygons and joins identical vertices, and changes nothing else: no normals, no
// transforms, no cleaning (it also validates what it read, which changes nothing). Each of its meshes becomes one surface, in its order, with the
// triangles in its face order (lines and points are left out); vertices are merged when their
// integer coordinates are equal, numbered in the order their corners first appear, and each
// coordinate c (a float, as the reader keeps it) becomes std::lround(double(c) * ie), all as the
// STL reader does, so that the same triangles give the same mesh from either format.
//
// Throws MeshFileError naming `sourceName`: a PLY or OFF file of broken structure (PlyStructure,
// OffStructure), the reader's reason when it cannot read the data or logs an error while reading
// it (AssimpErrorLog), a face that refers to a vertex it does not have, a coordinate that is not
// finite or does not fit in 32 bits once scaled, and a file without triangles. Also
// std::bad_alloc. Any thread; each call has its own reader.
std::unique_ptr<MStlBase> ImportWithAssimp(const unsigned char* data, std::size_t size, MeshFileFormat format,
                                           const std::string& sourceName, std::int32_t ie);

}  // namespace MeshFiles
