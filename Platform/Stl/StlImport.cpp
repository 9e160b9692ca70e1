#include "Platform/Stl/StlImport.h"

#include "Platform/Mesh/MStlBase.h"

namespace StlIo {

std::unique_ptr<MStlBase> ImportFile(const std::filesystem::path& path, std::int32_t) {
    throw StlImportError(path.string() + ": STL import is not available yet");
}

std::unique_ptr<MStlBase> ImportBuffer(const unsigned char*, std::size_t, const std::string& sourceName, std::int32_t) {
    throw StlImportError(sourceName + ": STL import is not available yet");
}

}  // namespace StlIo
