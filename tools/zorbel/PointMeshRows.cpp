/*
 * Cuts the points into blocks for the batch commands and reports a mesh that is not closed by its
 * index and path.
 */
#include "tools/zorbel/PointMeshRows.h"

#include "MeshQueries/SignMethod.h"
#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

void ForEachPointBlock(std::size_t points, const std::function<void(std::size_t first, std::size_t count)>& block) {
    std::size_t first = 0;
    // The test comes last so that zero points still give block(0, 0); 1,048,577 points give (0,
    // 1048576) and (1048576, 1).
    do {
        const std::size_t count = std::min(kPointsPerBlock, points - first);
        block(first, count);
        first += count;
    } while (first < points);
}

StlConstHandle MeshOf(const Vantor::MeshObject& object) { return StlConstHandle(object.GetMesh()); }

void WithMeshNamedInErrors(const std::string& path, std::size_t index, const std::function<void()>& measure) {
    try {
        measure();
    } catch (const MeshQueries::MeshNotClosedError& e) {
        throw FileError("mesh " + std::to_string(index) + " (" + path + "): " + e.what());
    }
}

}  // namespace Zorbel
