#include "tools/zorbel/PointsAndMeshes.h"

#include <cstdint>
#include <string>

#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/SideBySide.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

PointsAndMeshes LoadPointsAndMeshes(const ParsedArguments& parsed, PointObjects points) {
    const std::int32_t ie = IeOption(parsed);
    const double bound = MaxOption(parsed);
    const std::string pointsPath = RequiredOption(parsed, "--points");
    RequireMeshes(parsed);

    // The points file is read while the meshes are (both are mostly serial work between parallel
    // steps), on the threads that --threads allows. A bad points file is still the problem
    // reported first.
    std::vector<std::array<float, 3>> positions;
    auto scene = std::make_unique<HostScene>(ie);
    RunOnThreads(ThreadsOption(parsed), [&] {
        RunSideBySide([&] { positions = ReadPointsFile(pointsPath); },
                      [&] {
                          for (const std::string& path : parsed.positional) scene->LoadMesh(path);
                      });
    });
    if (points == PointObjects::InDocument) {
        for (const auto& position : positions) scene->AddPoint(position);
    }
    return {bound, std::move(positions), std::move(scene), parsed.positional};
}

}  // namespace Zorbel
