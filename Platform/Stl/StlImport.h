#pragma once
/// @file
/// Reading STL files (binary and ASCII) into a stand-in mesh.
///
/// One surface per solid (a binary file is one solid); triangles in file order, so triangle i of the
/// file is the i-th triangle of the mesh's walk; vertices merged when their integer coordinates are
/// equal; each coordinate c becomes std::lround(double(c) * ie). Normals are read and ignored.
///
/// Threading: each call reads its own input into a new mesh; calls may run on many threads at once.
/// Large inputs (binary files of 16,384 facets or more, ASCII files of a megabyte or more) are read
/// on the threads of the caller's task arena, with the same mesh and errors as on one thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

class MStlBase;

/// STL import.
namespace StlIo {

/// What is wrong with an input, with the source's name (and the line, for ASCII) in the message.
class StlImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the STL file at `path` into a new mesh named by the path, with `ie` integer units per
/// file unit. Throws StlImportError for malformed or unreadable input (also for coordinates that
/// are not finite or do not fit in 32 bits once scaled), std::bad_alloc.
std::unique_ptr<MStlBase> ImportFile(const std::filesystem::path& path, std::int32_t ie);
/// Reads STL data of `size` bytes at `data`, as ImportFile; `sourceName` names the input in error
/// messages.
std::unique_ptr<MStlBase> ImportBuffer(const unsigned char* data, std::size_t size,
                                       const std::string& sourceName, std::int32_t ie);

}  // namespace StlIo
