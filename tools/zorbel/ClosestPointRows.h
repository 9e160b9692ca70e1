#pragma once
// What 'zorbel distance' and 'zorbel closest' share: the closest-point query's answer for every
// point and mesh, one row each.

#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"

namespace Zorbel {

// Formats the fields after "point,mesh," of one answer's row.
using ClosestPointFields = void (*)(const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& row);

// Runs a command of --ie, --max, --threads, --points and MESH...: answers every point against
// every mesh with FindClosestPoints and writes the rows as WritePointMeshRows does, under `header`.
int RunClosestPointRows(const Arguments& arguments, const char* header, ClosestPointFields fields);

}  // namespace Zorbel
