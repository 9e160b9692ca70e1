/*
 * Measures points against meshes block by block, so memory for answers depends on the block size
 * and mesh count, not on the number of points. Each block is queried against the meshes in turn,
 * then its rows are written before the next block overwrites the answers.
 */
#include "tools/zorbel/MeshMeasurements.h"

#include <algorithm>

#include "Platform/Mesh/StlHandle.h"

namespace Zorbel {

void WriteClosestPointRows(const std::vector<Vantor::MeshObject*>& meshes, std::span<const std::array<float, 3>> positions,
                           double maxDistance, CsvOutput& csv, const ClosestPointRow& row) {
    std::vector<std::vector<std::optional<MeshQueries::ClosestPoint>>> answers(meshes.size());
    for (std::size_t first = 0; first < positions.size(); first += kPointsPerBlock) {
        const std::size_t count = std::min(kPointsPerBlock, positions.size() - first);
        const auto block = positions.subspan(first, count);
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            // Reuses the previous block's storage; the last block may be shorter, and the size
            // must match `block`.
            answers[m].resize(count);
            const NoxMesh::StlBase::Handle::StlConstHandle mesh(meshes[m]->GetStlRepresentation().stl);
            MeshQueries::FindClosestPoints(mesh, block, maxDistance, answers[m]);
        }
        const std::size_t meshCount = meshes.size();
        csv.Rows(count * meshCount, [&](std::size_t k, CsvRows& rows) {
            // Splits a flat row number into its pair: with 3 meshes, k = 7 is point 2 of the
            // block, mesh 1. Adding `first` turns that into the point's index in the whole input.
            const std::size_t p = k / meshCount, m = k % meshCount;
            row(first + p, m, answers[m][p], rows);
        });
    }
}

}  // namespace Zorbel
