#include "tools/zorbel/PointsAndMeshes.h"

#include <cstdint>
#include <string>

#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/InputFiles.h"

namespace Zorbel {

PointsAndMeshes LoadPointsAndMeshes(const ParsedArguments& parsed) {
    const std::int32_t ie = IeOption(parsed);
    const double bound = MaxOption(parsed);
    const std::string pointsPath = RequiredOption(parsed, "--points");
    RequireMeshes(parsed);

    const auto positions = ReadPointsFile(pointsPath);
    auto scene = std::make_unique<HostScene>(ie);
    for (const std::string& path : parsed.positional) scene->LoadMesh(path);
    for (const auto& position : positions) scene->AddPoint(position);
    return {bound, std::move(scene)};
}

}  // namespace Zorbel
