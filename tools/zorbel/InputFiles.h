#pragma once
// The text inputs of zorbel: points files, rays files and initial-link files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "MeshQueries/RigidTransform.h"

namespace Zorbel {

// An input file that cannot be read or is malformed; the message names the file (and the line).
// The tool prints it and exits 1.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One point per line, "x,y,z", read as floats. Blank lines and lines starting with '#' are
// skipped, and the first remaining line may be the header "x,y,z".
std::vector<std::array<float, 3>> ReadPointsFile(const std::filesystem::path& path);

// One ray per line, "ox,oy,oz,dx,dy,dz" (its origin and direction), read as doubles, with the
// same rules for blank lines, comments and the header "ox,oy,oz,dx,dy,dz" as points files.
struct RaysFile {
    std::vector<std::array<double, 3>> origins;
    std::vector<std::array<double, 3>> directions;
};
RaysFile ReadRaysFile(const std::filesystem::path& path);

// One line per point, in point order: a mesh index below `meshCount`, or an empty line for no
// link. Lines starting with '#' are skipped; blank lines after the last point are ignored.
// Returns -1 for no link.
std::vector<std::int64_t> ReadLinksFile(const std::filesystem::path& path, std::size_t pointCount,
                                        std::size_t meshCount);

// A rigid motion as a 4x4 matrix in row order: 16 numbers separated by white space and/or commas
// (lines starting with '#' are skipped), the last row 0 0 0 1, the rotation orthonormal with
// determinant +1 within 1e-9 (MeshQueries::RigidTransform). Anything else is a FileError.
MeshQueries::RigidTransform ReadRigidTransformFile(const std::filesystem::path& path);

}  // namespace Zorbel
