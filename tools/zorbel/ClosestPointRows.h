#pragma once
// What 'zorbel distance' and 'zorbel closest' share: the closest-point query's answer for every
// point and mesh, one row each.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "MeshQueries/ClosestPoint.h"
#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"

namespace Zorbel {

// Formats the fields after "point,mesh," of one answer's row (called from several threads at once).
using ClosestPointFields = std::function<void(const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& row)>;

// The options of such a command: --ie, --max, --points and --threads.
inline const std::set<std::string> kClosestPointOptions{"--ie", "--max", "--points", "--threads"};

// Runs a command of --ie, --max, --threads, --points and MESH... (parsed with kClosestPointOptions
// and whatever flags the command has): answers every point against every mesh with
// FindClosestPoints and writes the rows as WritePointMeshRows does, under `header`.
int RunClosestPointRows(const ParsedArguments& parsed, const char* header, const ClosestPointFields& fields);

}  // namespace Zorbel
