#pragma once
// Which reader a mesh file goes to: told by its extension, and by its first bytes where those say
// otherwise.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace MeshFiles {

enum class MeshFileFormat : std::uint8_t { Stl, Ply, Obj, Off };

// "STL", "PLY", "OBJ" or "OFF".
const char* MeshFileFormatName(MeshFileFormat format);

// The format of a file named `path`, of `size` bytes, that begins with `head` (its first bytes,
// up to a few kilobytes; all of them for a small file). The extension (.stl, .ply, .obj, .off, in
// any case) decides while the content agrees with it or says nothing clear; content that is
// plainly another format wins over the extension:
//   PLY  "ply" and a line end;
//   OFF  a first word OFF, optionally prefixed ST, C, N, 4 or n as the variants of the format are;
//   STL  a size of 84 + 50 n bytes for the facet count n in a binary header, or a first word solid;
//   OBJ  a first statement (after blank and # lines) that is an OBJ keyword (v, vt, vn, f, o, g, ...).
// A file with any other extension and no clear content is STL, as every mesh file was before the
// other formats were read.
MeshFileFormat DetectMeshFileFormat(const std::filesystem::path& path, std::string_view head, std::uint64_t size);

}  // namespace MeshFiles
