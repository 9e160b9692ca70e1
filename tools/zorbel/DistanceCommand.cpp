#include <cstdio>
#include <optional>

#include "Utils/PointUtils.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

const char kDistanceUsage[] =
    "usage: zorbel distance [--ie N] [--max D] --points FILE MESH...\n"
    "\n"
    "Measures the distance from every point to every mesh with GetDistanceToStl and prints CSV:\n"
    "the header point,mesh,distance, then one row per pair, points (in file order) outside and\n"
    "meshes (in argument order) inside, both numbered from 0. The distance is printed with %.17g;\n"
    "the field is empty when no triangle lies strictly closer than the bound.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (floats, host length unit); blank lines and lines\n"
    "                 starting with '#' are skipped, a first line x,y,z is a header\n"
    "  --max D        the bound, any number, inf or negative (its magnitude counts); default inf\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  MESH...        STL files (binary or ASCII), each one visible mesh object\n";

int RunDistance(const Arguments& arguments) {
    const PointsAndMeshes loaded = LoadPointsAndMeshes(ParseArguments(arguments, {"--ie", "--max", "--points"}, {}));
    const HostScene& scene = *loaded.scene;
    const double bound = loaded.bound;

    std::printf("point,mesh,distance\n");
    for (std::size_t p = 0; p < scene.Points().size(); ++p) {
        for (std::size_t m = 0; m < scene.Meshes().size(); ++m) {
            const std::optional<double> d = Vantor::Utils::GetDistanceToStl(*scene.Points()[p], *scene.Meshes()[m], bound);
            if (d) {
                std::printf("%zu,%zu,%.17g\n", p, m, *d);
            } else {
                std::printf("%zu,%zu,\n", p, m);
            }
        }
    }
    return 0;
}

}  // namespace Zorbel
