#pragma once
// The scene that 'zorbel distance', 'closest', 'relink', 'signed' and 'inside' work on: the points
// of --points and the meshes given as arguments, with the bound of --max.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/HostScene.h"

namespace Zorbel {

// Whether the points also become point objects of the scene's document. Measuring needs only
// their positions; a relink needs the objects. A point object costs far more than its position,
// which matters for points files of millions of lines.
enum class PointObjects { None, InDocument };

struct PointsAndMeshes {
    double bound;                                  // --max, default +infinity
    std::vector<std::array<float, 3>> positions;  // the points in file order (host length unit)
    std::unique_ptr<HostScene> scene;              // the MESH files in argument order, then the points if asked
    std::vector<std::string> meshPaths;            // the MESH arguments, as messages name the meshes
};

// Reads --ie, --max and --points (checking for at least one MESH), then the points file and the
// meshes, on at most --threads threads. Throws UsageError for a missing or malformed option,
// FileError for the points file and StlIo::StlImportError or MeshFiles::MeshFileError for a mesh
// file, the first problem in that order.
PointsAndMeshes LoadPointsAndMeshes(const ParsedArguments& parsed, PointObjects points);

}  // namespace Zorbel
