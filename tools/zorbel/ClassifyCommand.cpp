/*
 * Answers on which side of each mesh each point lies, as CSV rows. Run parses the options, loads
 * points and meshes together, then hands WritePointMeshRows a header and two callbacks: one fills
 * a block of answers for one mesh, the other turns a single answer into text. Usage supplies the
 * help text, and the command object at the end ties both functions to the command's name.
 */
#include <optional>
#include <string>

#include "MeshQueries/PointClassification.h"
#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel classify [--ie N] [--threads N] [--sign auto|normal|winding] --tolerance T --points FILE\n"
               "       MESH...\n"
               "\n"
               "Tells for every point and every mesh which side of the mesh the point lies on and prints CSV:\n"
               "the header point,mesh,side, then one row per pair, points (in file order) outside and meshes\n"
               "(in argument order) inside, both numbered from 0, with the side surface (a triangle lies\n"
               "strictly closer than the tolerance: 'zorbel distance --max T' prints a distance), else inside\n"
               "or outside (as 'zorbel inside' says true or false). A point with a coordinate that is not\n"
               "finite has no side: its field is empty.\n"
               "\n") +
           OptionList({kPointsHelp,
                       {"--tolerance T", "how near the surface counts as on it (host length unit, its magnitude\ncounts; 0: never)"},
                       {"--sign S", "'normal', 'winding' or 'auto' (the default), as for 'zorbel inside'"},
                       kThreadsHelp, kIeHelp, kMeshesHelp});
}

int Run(const Arguments& arguments) {
    // The options are read before the input is loaded. The last list, for flags without a value,
    // is empty because this command takes none.
    const ParsedArguments parsed =
        ParseArguments(arguments, {"--ie", "--points", "--threads", "--sign", "--tolerance"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const MeshQueries::SignMethod method = SignOption(parsed);
    const double tolerance = ParseDouble(RequiredOption(parsed, "--tolerance"), "--tolerance");
    const PointsAndMeshes input = LoadPointsAndMeshes(parsed, PointObjects::None);
    WritePointMeshRows<MeshQueries::Side>(
        input, threads,
        {"point,mesh,side",
         [&](const StlConstHandle& mesh, auto block, auto answers) {
             // Classifies one block of points against one mesh, writing into answers; the stop
             // callback is passed along so that a long query can be interrupted.
             MeshQueries::ClassifyPoints(mesh, block, tolerance, answers, method, StopWhenInterrupted());
         },
         [](const MeshQueries::Side& side, CsvRows& row) {
             // Undefined writes nothing, which leaves the side field empty as the usage text
             // promises for a point that is not finite.
             if (side != MeshQueries::Side::Undefined) row.Text(MeshQueries::SideName(side));
         }});
    return 0;
}

}  // namespace

const Command kClassifyCommand{"classify", &Usage, &Run, true};

}  // namespace Zorbel
