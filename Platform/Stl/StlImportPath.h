#pragma once
/// @file
/// The two ways the STL importer reads a file: one facet after the other, or on many threads. Both
/// give the same mesh and the same errors; ImportBuffer chooses by size, tests use both.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MStlBase;

namespace StlIo::detail {

/// How a file is read.
enum class ImportPath {
    Serial,    ///< on the calling thread, one facet after the other
    Parallel,  ///< on the threads of the caller's task arena
};

/// Binary files of at least this many facets are read in parallel when the arena has more than
/// one thread: below it, the parallel steps cost more than they save.
inline constexpr std::uint32_t kParallelBinaryFacets = 16384;

/// ASCII files of at least this many bytes are read in parallel when the arena has more than one
/// thread.
inline constexpr std::size_t kParallelAsciiBytes = std::size_t{1} << 20;

/// StlIo::ImportBuffer, read the given way.
std::unique_ptr<MStlBase> ImportBufferBy(ImportPath path, const unsigned char* data, std::size_t size,
                                         const std::string& sourceName, std::int32_t ie);

}  // namespace StlIo::detail
