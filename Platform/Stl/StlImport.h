#pragma once
// Reading STL files (binary and ASCII) into a stand-in mesh.
//
// One surface per solid (a binary file is one solid); triangles in file order, so triangle i of the
// file is the i-th triangle of the mesh's walk; vertices merged when their integer coordinates are
// equal; each coordinate c becomes std::lround(double(c) * ie). Normals are read and ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

class MStlBase;

namespace StlIo {

// What is wrong with an input, with the source's name (and the line, for ASCII) in the message.
class StlImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws StlImportError for malformed or unreadable input.
std::unique_ptr<MStlBase> ImportFile(const std::filesystem::path& path, std::int32_t ie);
// `sourceName` names the input in error messages.
std::unique_ptr<MStlBase> ImportBuffer(const unsigned char* data, std::size_t size,
                                       const std::string& sourceName, std::int32_t ie);

}  // namespace StlIo
