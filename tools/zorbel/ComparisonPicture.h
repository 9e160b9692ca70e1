#pragma once
// The picture of a surface comparison: A coloured by its distance to B.

#include <filesystem>
#include <string>

#include "MeshQueries/SurfaceComparison.h"
#include "Platform/Mesh/StlHandle.h"

namespace Zorbel {

// Writes a PNG of A seen from the front, the right and the top, each vertex coloured by its
// distance to B placed in A's frame by `bToA` (Gouraud-shaded, anti-aliased), a colour bar from 0 to the A-to-B Hausdorff lower
// bound in length units (labelled mm), and the A-to-B witness marked in every view. Runs its
// distance queries on the caller's task arena. Throws std::runtime_error when the file cannot be
// written, and what the distance queries throw.
void WriteComparisonPicture(const std::filesystem::path& path, const NoxMesh::StlBase::Handle::StlConstHandle& a,
                            const NoxMesh::StlBase::Handle::StlConstHandle& b,
                            const MeshQueries::SurfaceComparison& comparison, const std::string& nameA,
                            const std::string& nameB, const MeshQueries::RigidTransform& bToA = {});

}  // namespace Zorbel
