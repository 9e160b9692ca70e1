/*
 * Prints the signed distance from each point to each mesh as CSV. Run settles the options, loads
 * points and meshes through LoadPointsAndMeshes, and passes WritePointMeshRows a header, a
 * callback that measures one block of points against one mesh, and a callback that formats one
 * answer. The bound travels with the loaded input, while the sign method is captured from the
 * command line and is the same for all meshes.
 */
#include <optional>
#include <string>

#include "MeshQueries/SignedDistance.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel signed [--ie N] [--max D] [--threads N] [--sign auto|normal|winding] --points FILE MESH...\n"
               "\n"
               "Measures the signed distance from every point to every mesh and prints CSV: the header\n"
               "point,mesh,signed_distance, then one row per pair, points (in file order) outside and meshes\n"
               "(in argument order) inside, both numbered from 0. The distance is the one 'zorbel distance'\n"
               "prints, negative inside the mesh, positive outside and 0 on its surface, printed with %.17g;\n"
               "the field is empty when no triangle lies strictly closer than the bound.\n"
               "\n") +
           OptionList({kPointsHelp, kMaxHelp,
                       {"--sign S",
                        "how the side is decided: 'normal', by the angle-weighted pseudonormal of the\n"
                        "face, edge or corner nearest to the point, which needs a closed, consistently\n"
                        "oriented mesh (any other mesh is an error, exit 1, naming its boundary and\n"
                        "non-manifold edge counts); 'winding', by the generalized winding number\n"
                        "(inside above 1/2), for any mesh; 'auto' (the default), normal on closed,\n"
                        "consistently oriented meshes and winding on the others"},
                       kThreadsHelp, kIeHelp, kMeshesHelp});
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--points", "--threads", "--sign"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    // Read before anything is loaded, so a bad --sign is reported ahead of any problem with the
    // points or the meshes.
    const MeshQueries::SignMethod method = SignOption(parsed);
    // Measuring needs positions only, so no point objects are created in the document.
    const PointsAndMeshes input = LoadPointsAndMeshes(parsed, PointObjects::None);
    WritePointMeshRows<std::optional<double>>(
        input, threads,
        {"point,mesh,signed_distance",
         [&](const StlConstHandle& mesh, auto block, auto answers) {
             // Each block gives its answers in the order of its points. An answer without a value
             // means that no triangle lies strictly closer than the bound.
             MeshQueries::GetSignedDistances(mesh, block, input.bound, answers, method, StopWhenInterrupted());
         },
         [](const std::optional<double>& distance, CsvRows& row) {
             // This tests whether there is a value, not whether it is nonzero: a point on the
             // surface prints 0, while a missing distance leaves the field empty.
             if (distance) row.Number(*distance);
         }});
    return 0;
}

}  // namespace

const Command kSignedCommand{"signed", &Usage, &Run, true};

}  // namespace Zorbel
