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

const char kClosestUsage[] =
    "usage: zorbel closest [--ie N] [--max D] [--threads N] --points FILE MESH...\n"
    "\n"
    "Finds, for every point and every mesh, the mesh's nearest triangle and the nearest point on it,\n"
    "and prints CSV: the header point,mesh,distance,triangle,x,y,z,feature, then one row per pair,\n"
    "points (in file order) outside and meshes (in argument order) inside, both numbered from 0.\n"
    "  distance  as 'zorbel distance' prints it (GetDistanceToStl's, to the last bit)\n"
    "  triangle  the triangle's index in the mesh, from 0: its facet's position in the STL file\n"
    "            (solid after solid; in a PLY, OBJ or OFF file its face's, polygons counting as the\n"
    "            triangles they are split into); among equally near triangles the one the tree search\n"
    "            meets first\n"
    "  x,y,z     the nearest point on that triangle (host length unit)\n"
    "  feature   where that point lies: face (inside the triangle), edge01, edge12 or edge20 (inside\n"
    "            the edge between the facet's first and second, second and third, or third and first\n"
    "            corner), vertex0, vertex1 or vertex2 (at that corner); for a degenerate triangle\n"
    "            (corners in a line or coinciding) the edge or corner it was measured to\n"
    "Numbers are printed with %.17g. When no triangle lies strictly closer than the bound, every field\n"
    "after mesh is empty.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (as for 'zorbel distance')\n"
    "  --max D        the bound, any number, inf or negative (its magnitude counts); default inf\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  --threads N    measure on at most N threads (1 to 4096); default all cores\n"
    "  MESH...        mesh files: STL (binary or ASCII), PLY, OBJ or OFF, each one visible mesh object\n";

int RunClosest(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--threads"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed, PointObjects::None);
    CsvOutput out(stdout);
    out.Text("point,mesh,distance,triangle,x,y,z,feature");
    out.EndRow();
    RunOnThreads(threads, [&] {
        WriteClosestPointRows(loaded.scene->Meshes(), loaded.positions, loaded.bound, out,
                              [](std::size_t p, std::size_t m, const std::optional<MeshQueries::ClosestPoint>& answer,
                                 CsvRows& csv) {
                                  csv.Index(p);
                                  csv.Comma();
                                  csv.Index(m);
                                  if (!answer) {
                                      csv.Text(",,,,,,");
                                  } else {
                                      csv.Comma();
                                      csv.Number(answer->distance);
                                      csv.Comma();
                                      csv.Index(answer->triangle);
                                      for (const double coordinate : answer->point) {
                                          csv.Comma();
                                          csv.Number(coordinate);
                                      }
                                      csv.Comma();
                                      csv.Text(MeshQueries::TriangleFeatureName(answer->feature));
                                  }
                                  csv.EndRow();
                              });
    });
    out.Flush();
    return 0;
}

}  // namespace Zorbel
