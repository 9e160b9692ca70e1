/*
 * Checks its options first, then loads the meshes into a HostScene, hides the chosen ones, adds a
 * single point and runs the follow operation once on it. The two lines printed are independent:
 * the first is read from the point's link, the second is the operation's return value.
 */
#include <cstdio>

#include "Utils/PointUtils.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/OptionHelp.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel follow [--ie N] --point X,Y,Z [--hidden I,J,...] [--not-allowed] [MESH...]\n"
               "\n"
               "Runs FindClosestStlAndFollowItsPosition for one point that follows nothing yet: it links the\n"
               "point to the nearest visible mesh strictly within 3.0 length units. Prints two lines:\n"
               "followed,I (the mesh index from 0) or followed,none, then result,true or result,false (what\n"
               "the undo manager answered; false when the point may not change its link).\n"
               "\n") +
           OptionList({{"--point X,Y,Z", "the point (floats, host length unit)"},
                       {"--hidden I,J,...", "make these meshes invisible"},
                       {"--not-allowed", "the point refuses any change of its link"},
                       kIeHelp,
                       {"MESH...", "mesh files (STL, PLY, OBJ or OFF), each one mesh object; none: an empty\ndocument"}});
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--point", "--hidden"}, {"--not-allowed"});
    const std::int32_t ie = IeOption(parsed);
    const std::string pointText = RequiredOption(parsed, "--point");
    const auto position = ParsePoint(pointText);
    if (!position) throw UsageError("--point needs three finite numbers X,Y,Z, got '" + pointText + "'");
    const auto hidden = ParseIndexList(parsed.Value("--hidden").value_or(""), "--hidden");
    for (std::uint64_t index : hidden) {
        // Checked before a mesh file is read, so a wrong index costs no import and the lookup by
        // index further on stays in range. With two meshes, 0 and 1 pass and 2 is refused.
        if (index >= parsed.positional.size()) {
            throw UsageError("--hidden names mesh " + std::to_string(index) + ", but there are " +
                             std::to_string(parsed.positional.size()) + " meshes");
        }
    }

    HostScene scene(ie);
    for (const std::string& path : parsed.positional) scene.LoadMesh(path);
    // Meshes are loaded in argument order, so an index names the same file here as on the command
    // line. Naming one twice changes nothing.
    for (std::uint64_t index : hidden) scene.Meshes()[index]->SetVisible(false);
    UIZorbelPointBase& point = scene.AddPoint(*position);
    point.SetAllowedToChangeFollowPosition(parsed.flags.count("--not-allowed") == 0);

    const bool result = Vantor::Utils::FindClosestStlAndFollowItsPosition(point);
    // -1 when the point follows nothing, which is printed as none.
    const std::int64_t followed = scene.MeshIndexOf(point.GetFollowPositionObject());
    if (followed < 0) {
        std::printf("followed,none\n");
    } else {
        // std::int64_t is not long long on every platform, while %lld requires it, hence the cast.
        std::printf("followed,%lld\n", static_cast<long long>(followed));
    }
    std::printf("result,%s\n", result ? "true" : "false");
    // Following nothing is an answer and not an error, so the exit code is 0 then too.
    return 0;
}

}  // namespace

const Command kFollowCommand{"follow", &Usage, &Run};

}  // namespace Zorbel
