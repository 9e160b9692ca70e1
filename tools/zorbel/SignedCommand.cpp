#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "MeshQueries/SignedDistance.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/PointsAndMeshes.h"
#include "tools/zorbel/SignedQueries.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

const char kSignedUsage[] =
    "usage: zorbel signed [--ie N] [--max D] [--threads N] [--sign auto|normal|winding] --points FILE MESH...\n"
    "\n"
    "Measures the signed distance from every point to every mesh and prints CSV: the header\n"
    "point,mesh,signed_distance, then one row per pair, points (in file order) outside and meshes\n"
    "(in argument order) inside, both numbered from 0. The distance is the one 'zorbel distance'\n"
    "prints, negative inside the mesh, positive outside and 0 on its surface, printed with %.17g;\n"
    "the field is empty when no triangle lies strictly closer than the bound.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (floats, host length unit); blank lines and lines\n"
    "                 starting with '#' are skipped, a first line x,y,z is a header\n"
    "  --max D        the bound, any number, inf or negative (its magnitude counts); default inf\n"
    "  --sign S       how the side is decided: 'normal', by the angle-weighted pseudonormal of the\n"
    "                 face, edge or corner nearest to the point, which needs a closed, consistently\n"
    "                 oriented mesh (any other mesh is an error, exit 1, naming its boundary and\n"
    "                 non-manifold edge counts); 'winding', by the generalized winding number\n"
    "                 (inside above 1/2), for any mesh; 'auto' (the default), normal on closed,\n"
    "                 consistently oriented meshes and winding on the others\n"
    "  --threads N    run the queries on N threads; default all\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  MESH...        mesh files: STL (binary or ASCII), PLY, OBJ or OFF, each one visible mesh object\n";

int RunSigned(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--threads", "--sign"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const MeshQueries::SignMethod method = SignOption(parsed);
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed, PointObjects::None);
    const HostScene& scene = *loaded.scene;
    const double bound = loaded.bound;
    const auto& positions = loaded.positions;

    // One batch per mesh, then the rows point by point.
    std::vector<std::vector<std::optional<double>>> distances(scene.Meshes().size());
    RunOnThreads(threads, [&] {
        for (std::size_t m = 0; m < scene.Meshes().size(); ++m) {
            distances[m].resize(positions.size());
            WithMeshNamedInErrors(parsed.positional[m], m, [&] {
                MeshQueries::GetSignedDistances(MeshHandle(*scene.Meshes()[m]), positions, bound, distances[m], method);
            });
        }
    });

    std::printf("point,mesh,signed_distance\n");
    for (std::size_t p = 0; p < positions.size(); ++p) {
        for (std::size_t m = 0; m < scene.Meshes().size(); ++m) {
            if (const std::optional<double>& d = distances[m][p]) {
                std::printf("%zu,%zu,%.17g\n", p, m, *d);
            } else {
                std::printf("%zu,%zu,\n", p, m);
            }
        }
    }
    return 0;
}

}  // namespace Zorbel
