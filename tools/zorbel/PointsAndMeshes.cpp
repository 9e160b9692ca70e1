#include "tools/zorbel/PointsAndMeshes.h"

#include <string>

#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/SideBySide.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

PointsAndMeshes LoadPointsAndMeshes(const ParsedArguments& parsed, PointObjects points) {
    (void)IeOption(parsed);  // a bad --ie is reported before the other options
    const double bound = MaxOption(parsed);
    const std::string pointsPath = RequiredOption(parsed, "--points");
    RequireMeshes(parsed);

    std::vector<std::array<float, 3>> positions;
    auto scene = LoadMeshesBeside(parsed, [&] { positions = ReadPointsFile(pointsPath); });
    if (points == PointObjects::InDocument) {
        for (const auto& position : positions) scene->AddPoint(position);
    }
    return {bound, std::move(positions), std::move(scene), parsed.positional};
}

std::unique_ptr<HostScene> LoadMeshesBeside(const ParsedArguments& parsed, const std::function<void()>& read) {
    auto scene = std::make_unique<HostScene>(IeOption(parsed));
    RunOnThreads(ThreadsOption(parsed), [&] {
        RunSideBySide(read, [&] {
            for (const std::string& path : parsed.positional) scene->LoadMesh(path);
        });
    });
    return scene;
}

}  // namespace Zorbel
