#include <cstdio>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"
#include "tools/zorbel/MeshMeasurements.h"
#include "tools/zorbel/PointsAndMeshes.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

const char kDistanceUsage[] =
    "usage: zorbel distance [--ie N] [--max D] [--threads N] --points FILE MESH...\n"
    "\n"
    "Measures the distance from every point to every mesh and prints CSV (the distances are\n"
    "GetDistanceToStl's, to the last bit, measured many points at a time on all cores):\n"
    "the header point,mesh,distance, then one row per pair, points (in file order) outside and\n"
    "meshes (in argument order) inside, both numbered from 0. The distance is printed with %.17g;\n"
    "the field is empty when no triangle lies strictly closer than the bound.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (floats, host length unit); blank lines and lines\n"
    "                 starting with '#' are skipped, a first line x,y,z is a header\n"
    "  --max D        the bound, any number, inf or negative (its magnitude counts); default inf\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  --threads N    measure on at most N threads (1 to 4096); default all cores\n"
    "  MESH...        mesh files: STL (binary or ASCII), PLY, OBJ or OFF, each one visible mesh object\n";

int RunDistance(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--threads"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed, PointObjects::None);
    CsvOutput out(stdout);
    out.Text("point,mesh,distance");
    out.EndRow();
    RunOnThreads(threads, [&] {
        WriteClosestPointRows(loaded.scene->Meshes(), loaded.positions, loaded.bound, out,
                              [](std::size_t p, std::size_t m, const std::optional<MeshQueries::ClosestPoint>& answer,
                                 CsvRows& csv) {
                                  csv.Index(p);
                                  csv.Comma();
                                  csv.Index(m);
                                  csv.Comma();
                                  if (answer) csv.Number(answer->distance);
                                  csv.EndRow();
                              });
    });
    out.Flush();
    return 0;
}

}  // namespace Zorbel
