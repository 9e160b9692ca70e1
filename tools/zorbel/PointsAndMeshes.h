#pragma once
// The scene that 'zorbel distance' and 'zorbel relink' work on: the points of --points and the
// meshes given as arguments, with the bound of --max.

#include <memory>

#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/HostScene.h"

namespace Zorbel {

struct PointsAndMeshes {
    double bound;                      // --max, default +infinity
    std::unique_ptr<HostScene> scene;  // the MESH files in argument order, then the points in file order
};

// Reads --ie, --max and --points (checking for at least one MESH), then the points file, then the
// meshes. Throws UsageError for a missing or malformed option, FileError for the points file and
// StlIo::StlImportError for a mesh file, the first problem in that order.
PointsAndMeshes LoadPointsAndMeshes(const ParsedArguments& parsed);

}  // namespace Zorbel
