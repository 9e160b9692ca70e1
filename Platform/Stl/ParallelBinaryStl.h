#pragma once
/// @file
/// Reading the facets of a binary STL file on many threads.

#include <cstdint>
#include <memory>
#include <string>

class MStlBase;

namespace StlIo::detail {

/// Reads the `count` facets of the binary STL data at `data` (its size already checked against the
/// count) into a new mesh named `source`: the same mesh, vertex records, triangles and errors as
/// reading the facets one by one in order. Runs on the threads of the caller's task arena.
/// Precondition: 3 * count < 2^32. Throws StlImportError, std::bad_alloc.
std::unique_ptr<MStlBase> ReadBinaryInParallel(const unsigned char* data, const std::string& source, std::int32_t ie,
                                               std::uint32_t count);

}  // namespace StlIo::detail
