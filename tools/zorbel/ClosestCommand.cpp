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
    return std::string(
               "usage: zorbel closest [--ie N] [--max D] [--threads N] --points FILE MESH...\n"
               "\n"
               "Finds, for every point and every mesh, the mesh's nearest triangle and the nearest point on it,\n"
               "and prints CSV: the header point,mesh,distance,triangle,x,y,z,feature, then one row per pair,\n"
               "points (in file order) outside and meshes (in argument order) inside, both numbered from 0.\n"
               "  distance  as 'zorbel distance' prints it (GetDistanceToStl's, to the last bit)\n"
               "  triangle  the triangle's index in the mesh, from 0: its facet's position in the STL file\n"
               "            (solid after solid; in a PLY, OBJ or OFF file its face's, polygons counting as the\n"
               "            triangles they are split into); among equally near triangles the one the tree search\n"
               "            meets first\n"
               "  x,y,z     the nearest point on that triangle (host length unit)\n"
               "  feature   where that point lies: face (inside the triangle), edge01, edge12 or edge20 (inside\n"
               "            the edge between the facet's first and second, second and third, or third and first\n"
               "            corner), vertex0, vertex1 or vertex2 (at that corner); for a degenerate triangle\n"
               "            (corners in a line or coinciding) the edge or corner it was measured to\n"
               "Numbers are printed with %.17g. When no triangle lies strictly closer than the bound, every field\n"
               "after mesh is empty.\n"
               "\n") +
           OptionList({kPointsAsForDistanceHelp, kMaxHelp, kIeHelp, kThreadsHelp, kMeshesHelp});
}

// distance,triangle,x,y,z,feature; all empty without an answer.
void FormatClosestPoint(const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& row) {
    if (!answer) {
        row.Text(",,,,,");
        return;
    }
    row.Number(answer->distance);
    row.Comma();
    row.Index(answer->triangle);
    for (const double coordinate : answer->point) {
        row.Comma();
        row.Number(coordinate);
    }
    row.Comma();
    row.Text(MeshQueries::TriangleFeatureName(answer->feature));
}

int Run(const Arguments& arguments) {
    return RunClosestPointRows(arguments, "point,mesh,distance,triangle,x,y,z,feature", &FormatClosestPoint);
}

}  // namespace

const Command kClosestCommand{"closest", &Usage, &Run, true};

}  // namespace Zorbel
