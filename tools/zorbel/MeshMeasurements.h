#pragma once
// Measuring many points against zorbel's meshes through the batch form of the closest-point query.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "MeshQueries/ClosestPoint.h"
#include "Platform/Host/MeshObject.h"
#include "tools/zorbel/CsvOutput.h"

namespace Zorbel {

// Points are measured this many at a time, so that the answers held at once stay small next to the
// points themselves, however long the points file.
inline constexpr std::size_t kPointsPerBlock = std::size_t{1} << 20;

using ClosestPointRow = std::function<void(std::size_t point, std::size_t mesh,
                                           const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& rows)>;

// Answers every point against every mesh with FindClosestPoints (in the current task arena) and
// writes one row per answer to `csv`, point-major: points in order outside, meshes in order inside,
// as `distance` prints them. `row` formats one answer's row into `rows`; it is called from several
// threads at once. The meshes sit at the identity transform, as every mesh zorbel loads, so a
// point's position in a mesh's frame is its position.
void WriteClosestPointRows(const std::vector<Vantor::MeshObject*>& meshes, std::span<const std::array<float, 3>> positions,
                           double maxDistance, CsvOutput& csv, const ClosestPointRow& row);

}  // namespace Zorbel
