/*
 * Relinks points to meshes and prints which mesh each point followed before and after. The command
 * loads the scene, applies the initial links of the --follow file if there is one, keeps those
 * links as text, runs the relink and prints the rows. With --undo it then undoes one step and
 * prints the links once more from the same point objects.
 */
#include <cstdio>
#include <vector>

#include "Platform/Host/IHasStlRepresentation.h"
#include "Utils/PointUtils.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

const char kRelinkUsage[] =
    "usage: zorbel relink [--ie N] [--max D] --points FILE [--follow FILE] [--undo] MESH...\n"
    "\n"
    "Runs RelinkToClosestObjects on all points with all meshes as candidates, in argument order.\n"
    "Prints CSV: the header point,before,after and one row per point with the mesh it followed\n"
    "before and after (mesh indices from 0, empty for none), then result,true or result,false.\n"
    "\n"
    "  --points FILE  one point x,y,z per line (as for 'zorbel distance')\n"
    "  --follow FILE  each point's initial link: one line per point, in point order, holding a\n"
    "                 mesh index or nothing; lines starting with '#' are skipped. Default: none\n"
    "  --undo         then undo once and print the links again under the header point,undone\n"
    "  --max D        the bound, any number, inf or negative (its magnitude counts); default inf\n"
    "  --ie N         integer mesh units per length unit, 1 to 2147483647; default 1000\n"
    "  MESH...        STL files (binary or ASCII), each one visible mesh object\n";

int RunRelink(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--follow"}, {"--undo"});
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed);
    HostScene& scene = *loaded.scene;
    const double bound = loaded.bound;
    if (const auto followPath = parsed.Value("--follow")) {
        const auto links = ReadLinksFile(*followPath, scene.Points().size(), scene.Meshes().size());
        // An entry is a mesh index in argument order, or negative for a line without one; such a
        // point is left as it was loaded.
        for (std::size_t p = 0; p < links.size(); ++p) {
            if (links[p] >= 0) scene.Points()[p]->SetFollowPositionObject(scene.Meshes()[links[p]]);
        }
    }

    // Kept as text because the relink changes the point objects in place; reading them afterwards
    // would give the new mesh in both columns.
    std::vector<std::string> before;
    for (const UIZorbelPointBase* point : scene.Points()) before.push_back(scene.MeshField(point->GetFollowPositionObject()));
    // Built element by element, since a vector of mesh object pointers does not convert to a
    // vector of interface pointers even though each pointer does.
    const std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*> candidates(scene.Meshes().begin(),
                                                                                   scene.Meshes().end());
    const bool result = Vantor::Utils::RelinkToClosestObjects(scene.Points(), candidates, bound);

    std::printf("point,before,after\n");
    // A point 0 that had no mesh and now follows mesh 2 prints 0,,2.
    for (std::size_t p = 0; p < scene.Points().size(); ++p) {
        std::printf("%zu,%s,%s\n", p, before[p].c_str(),
                    scene.MeshField(scene.Points()[p]->GetFollowPositionObject()).c_str());
    }
    // The return value is reported in the output only; the exit code is 0 for true and false
    // alike.
    std::printf("result,%s\n", result ? "true" : "false");
    if (parsed.flags.count("--undo") != 0) {
        scene.Undo().Undo();
        std::printf("point,undone\n");
        for (std::size_t p = 0; p < scene.Points().size(); ++p) {
            std::printf("%zu,%s\n", p, scene.MeshField(scene.Points()[p]->GetFollowPositionObject()).c_str());
        }
    }
    return 0;
}

}  // namespace Zorbel
