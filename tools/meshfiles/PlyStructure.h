#pragma once
// The structure of a PLY file, checked before the reader sees it.
//
// The Open Asset Import Library's PLY reader loops forever on a header without end_header, stops
// the process on a face list that the data cuts short, and reads a face whose list is longer than
// its line from whatever follows. A file that passes this check has a complete header and exactly
// the data it declares, so the reader meets none of that.

#include <cstddef>
#include <string>

namespace MeshFiles {

// Empty when `size` bytes at `data` are a PLY file whose header is complete (magic, format,
// elements with counts, properties of known types, end_header) and whose data holds every element
// it declares and nothing more: in ASCII one element per line with the numbers its properties ask
// for (lists by their own counts), in binary the bytes they ask for. Otherwise what is wrong, with
// the line or element it is found at.
std::string PlyStructureProblem(const unsigned char* data, std::size_t size);

}  // namespace MeshFiles
