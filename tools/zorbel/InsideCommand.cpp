#include <optional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>  // before any Qt header, whose `emit` macro it cannot take

#include "MeshQueries/InsideTest.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/PointsAndMeshes.h"
#include "tools/zorbel/SignedQueries.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

const char kInsideUsage[] =
    "usage: zorbel inside [--ie N] [--threads N] [--sign auto|normal|winding] --points FILE MESH...\n"
    "\n"
    "Tells for every point and every mesh whether the point lies inside the mesh and prints CSV:\n"
    "the header point,mesh,inside, then one row per pair, points (in file order) outside and meshes\n"
    "(in argument order) inside, both numbered from 0, with the answer true or false. A point on\n"
    "the surface is inside. The side is decided as 'zorbel signed' decides its sign.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (floats, host length unit); blank lines and lines\n"
    "                 starting with '#' are skipped, a first line x,y,z is a header\n"
    "  --sign S       'normal' (closed, consistently oriented meshes only; any other mesh is an\n"
    "                 error, exit 1), 'winding' or 'auto' (the default), as for 'zorbel signed'\n"
    "  --threads N    run the queries on N threads; default all\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  MESH...        mesh files: STL (binary or ASCII), PLY, OBJ or OFF, each one visible mesh object\n";

int RunInside(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--points", "--threads", "--sign"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const MeshQueries::SignMethod method = SignOption(parsed);
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed, PointObjects::None);
    const HostScene& scene = *loaded.scene;
    const auto& positions = loaded.positions;

    std::vector<std::unique_ptr<bool[]>> inside(scene.Meshes().size());
    RunOnThreads(threads, [&] {
        for (std::size_t m = 0; m < scene.Meshes().size(); ++m) {
            inside[m] = std::make_unique<bool[]>(positions.size());
            WithMeshNamedInErrors(parsed.positional[m], m, [&] {
                MeshQueries::AreInside(MeshHandle(*scene.Meshes()[m]), positions,
                                       std::span<bool>(inside[m].get(), positions.size()), method);
            });
        }
    });

    std::printf("point,mesh,inside\n");
    for (std::size_t p = 0; p < positions.size(); ++p)
        for (std::size_t m = 0; m < scene.Meshes().size(); ++m)
            std::printf("%zu,%zu,%s\n", p, m, inside[m][p] ? "true" : "false");
    return 0;
}

}  // namespace Zorbel
