/*
 * Leaves the run to RunClosestPointRows and supplies what is special to this command: the header
 * line and a formatter that turns one closest-point answer into the last field of a row.
 */
#include <optional>
#include <string>

#include "MeshQueries/ClosestPoint.h"
#include "tools/zorbel/ClosestPointRows.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"
#include "tools/zorbel/OptionHelp.h"

namespace Zorbel {

namespace {

std::string Usage() {
    // The text contains %.17g as plain words, so it has to be printed as data and not used as a
    // printf format.
    return std::string(
               "usage: zorbel distance [--ie N] [--max D] [--threads N] --points FILE MESH...\n"
               "\n"
               "Measures the distance from every point to every mesh and prints CSV (the distances are\n"
               "GetDistanceToStl's, to the last bit, measured many points at a time on all cores):\n"
               "the header point,mesh,distance, then one row per pair, points (in file order) outside and\n"
               "meshes (in argument order) inside, both numbered from 0. The distance is printed with %.17g;\n"
               "the field is empty when no triangle lies strictly closer than the bound.\n"
               "\n") +
           OptionList({kPointsHelp, kMaxHelp, kIeHelp, kThreadsHelp, kMeshesHelp});
}

int Run(const Arguments& arguments) {
    return RunClosestPointRows(arguments, "point,mesh,distance",
                               [](const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& row) {
                                   // Writes the third field alone, without a comma or a row end.
                                   // With no answer it adds nothing, which leaves the field empty.
                                   if (answer) row.Number(answer->distance);
                               });
}

}  // namespace

const Command kDistanceCommand{"distance", &Usage, &Run, true};

}  // namespace Zorbel
