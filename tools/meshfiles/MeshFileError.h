#pragma once
// The error of a PLY, OBJ or OFF file that cannot be read as a mesh.

#include <stdexcept>

namespace MeshFiles {

// What is wrong with a mesh file, the file's name first in the message, then the reason (the
// reader's own words where it gives some). STL files keep their own error, StlIo::StlImportError.
class MeshFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace MeshFiles
