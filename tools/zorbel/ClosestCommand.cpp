#include <cstdio>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/MeshMeasurements.h"

namespace Zorbel {

const char kClosestUsage[] =
    "usage: zorbel closest [--ie N] [--max D] [--threads N] --points FILE MESH...\n"
    "\n"
    "Finds, for every point and every mesh, the mesh's nearest triangle and the nearest point on it,\n"
    "and prints CSV: the header point,mesh,distance,triangle,x,y,z,feature, then one row per pair,\n"
    "points (in file order) outside and meshes (in argument order) inside, both numbered from 0.\n"
    "  distance  as 'zorbel distance' prints it (GetDistanceToStl's, to the last bit)\n"
    "  triangle  the triangle's index in the mesh, from 0: its facet's position in the STL file\n"
    "            (solid after solid); among equally near triangles the one the tree search meets first\n"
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
    "  MESH...        STL files (binary or ASCII), each one visible mesh object\n";

int RunClosest(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--threads"}, {});
    const std::int32_t ie = IeOption(parsed);
    const double bound = MaxOption(parsed);
    const std::optional<int> threads = ThreadsOption(parsed);
    const std::string pointsPath = RequiredOption(parsed, "--points");
    RequireMeshes(parsed);

    const auto positions = ReadPointsFile(pointsPath);
    HostScene scene(ie);
    for (const std::string& path : parsed.positional) scene.LoadMesh(path);

    std::printf("point,mesh,distance,triangle,x,y,z,feature\n");
    RunOnThreads(threads, [&] {
        ForEachClosestPoint(scene.Meshes(), positions, bound,
                            [](std::size_t p, std::size_t m, const std::optional<MeshQueries::ClosestPoint>& answer) {
                                if (!answer) {
                                    std::printf("%zu,%zu,,,,,,\n", p, m);
                                    return;
                                }
                                std::printf("%zu,%zu,%.17g,%llu,%.17g,%.17g,%.17g,%s\n", p, m, answer->distance,
                                            static_cast<unsigned long long>(answer->triangle), answer->point[0],
                                            answer->point[1], answer->point[2],
                                            MeshQueries::TriangleFeatureName(answer->feature));
                            });
    });
    return 0;
}

}  // namespace Zorbel
