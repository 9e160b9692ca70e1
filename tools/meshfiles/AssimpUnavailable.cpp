// The reader of a build made without the Open Asset Import Library: PLY, OBJ and OFF files are
// refused with the reason.

#include "Platform/Mesh/MStlBase.h"
#include "tools/meshfiles/AssimpImport.h"
#include "tools/meshfiles/MeshFileError.h"

namespace MeshFiles {

std::unique_ptr<MStlBase> ImportWithAssimp(const unsigned char*, std::size_t, MeshFileFormat format,
                                           const std::string& sourceName, std::int32_t) {
    throw MeshFileError(sourceName + ": reading " + MeshFileFormatName(format) +
                        " files needs the Open Asset Import Library (Debian's libassimp-dev), which this build "
                        "was made without");
}

}  // namespace MeshFiles
