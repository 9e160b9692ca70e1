#pragma once
// The structure of an OFF file, checked before the reader sees it.
//
// The Open Asset Import Library's OFF reader mends some faults without a word: a face line with
// fewer indices than its count gets made-up corners, and a negative index reads as another
// vertex. A file that passes this check has every vertex and face it declares, each face with as
// many indices as it says, all of them vertices of the file.

#include <cstddef>
#include <string>

namespace MeshFiles {

// Empty when `size` bytes at `data` are an OFF file (a header word OFF with its variants'
// prefixes, the vertex, face and edge counts, on the header's line or the next, then one vertex
// per line with at least three numbers and one face per line: a count from 1 and that many vertex
// indices below the vertex count, then anything, such as a colour); blank lines and # comments
// are skipped. Otherwise what is wrong, with its line.
std::string OffStructureProblem(const unsigned char* data, std::size_t size);

}  // namespace MeshFiles
