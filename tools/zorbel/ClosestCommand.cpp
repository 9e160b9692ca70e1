/*
 * Finds nearest triangles and points on meshes and prints them as CSV, either one row per point
 * and mesh or, with --nearest, one row per point. Run parses the options and picks the path:
 * RunNearest searches all meshes at once and builds whole rows itself, while the other path passes
 * a header and a formatter to RunClosestPointRows. Both share Header and FormatClosestPoint,
 * driven by the same ExtraColumns value, so that the column names and the fields below them stay
 * in step.
 */
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointAmongMeshes.h"
#include "tools/zorbel/ClosestPointRows.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

namespace {

// The column descriptions here repeat the order set in Header and FormatClosestPoint; a change to
// one of the three needs the other two changed as well.
std::string Usage() {
    return std::string(
               "usage: zorbel closest [--ie N] [--max D] [--threads N] [--nearest] [--barycentric] [--normal]\n"
               "                      --points FILE MESH...\n"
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
               "With --barycentric, the columns u,v,w follow: the barycentric coordinates of x,y,z on the\n"
               "triangle, the weights of its first, second and third corner (summing to 1 up to rounding; exactly\n"
               "1 and 0 at a corner, exactly 0 for the corner opposite an edge). With --normal, the columns\n"
               "nx,ny,nz follow (after u,v,w when both are given): the triangle's unit normal by the right-hand\n"
               "rule over its corners' order, exactly 0,0,0 for a degenerate triangle.\n"
               "Numbers are printed with %.17g. When no triangle lies strictly closer than the bound, every field\n"
               "after mesh is empty.\n"
               "With --nearest, one row per point instead (same header), for the mesh nearest to it: the one at\n"
               "the smallest distance, the first in argument order among equally near ones; mesh is its index\n"
               "and the other fields are as above. When no mesh lies strictly closer than the bound, mesh and\n"
               "every field after it are empty.\n"
               "\n") +
           OptionList({kPointsAsForDistanceHelp, kMaxHelp, kIeHelp, kThreadsHelp,
                       {"--nearest", "one row per point, for its nearest mesh (FindClosestPointAmong)"},
                       {"--barycentric", "append the columns u,v,w: the point's barycentric coordinates"},
                       {"--normal", "append the columns nx,ny,nz: the triangle's unit normal"}, kMeshesHelp});
}

// Which columns follow feature.
struct ExtraColumns {
    bool barycentric;  // u,v,w
    bool normal;       // nx,ny,nz
};

ExtraColumns ExtraColumnsOption(const ParsedArguments& parsed) {
    return {parsed.Has("--barycentric"), parsed.Has("--normal")};
}

// The extra names are appended in a fixed order, u,v,w before nx,ny,nz, whatever the order of the
// flags on the command line. FormatClosestPoint tests the flags in the same order.
std::string Header(const ExtraColumns& extra) {
    std::string header = "point,mesh,distance,triangle,x,y,z,feature";
    if (extra.barycentric) header += ",u,v,w";
    if (extra.normal) header += ",nx,ny,nz";
    return header;
}

// Puts a comma before each value, so the caller writes none ahead of the triple but needs one
// before a field that follows it: 1, 2, 3 becomes ",1,2,3".
void FormatTriple(const std::array<double, 3>& values, CsvRows& row) {
    for (const double value : values) {
        row.Comma();
        row.Number(value);
    }
}

// distance,triangle,x,y,z,feature and the extra columns; all empty without an answer.
void FormatClosestPoint(const std::optional<MeshQueries::ClosestPoint>& answer, const ExtraColumns& extra,
                        CsvRows& row) {
    if (!answer) {
        // Six empty fields need five commas between them, as the caller has already written the
        // one before distance. Each extra triple opens three more fields and so adds three commas;
        // with both flags that makes eleven commas for twelve empty fields.
        row.Text(",,,,,");
        if (extra.barycentric) row.Text(",,,");
        if (extra.normal) row.Text(",,,");
        return;
    }
    row.Number(answer->distance);
    row.Comma();
    row.Index(answer->triangle);
    // No comma is written between triangle and x, because FormatTriple starts with its own.
    FormatTriple(answer->point, row);
    row.Comma();
    row.Text(MeshQueries::TriangleFeatureName(answer->feature));
    if (extra.barycentric) FormatTriple(answer->barycentric, row);
    if (extra.normal) FormatTriple(answer->normal, row);
}

// One row per point: the nearest mesh's index and its answer, or all fields after point empty.
int RunNearest(const ParsedArguments& parsed, const ExtraColumns& extra) {
    const std::optional<int> threads = ThreadsOption(parsed);
    const PointsAndMeshes input = LoadPointsAndMeshes(parsed, PointObjects::None);
    // The index in an answer refers to this list and is printed unchanged as the mesh column, so
    // the handles must keep the order in which the scene gives its meshes.
    std::vector<StlConstHandle> meshes;
    for (const Vantor::MeshObject* object : input.scene->Meshes()) meshes.push_back(MeshOf(*object));
    const std::span<const std::array<float, 3>> positions(input.positions);
    using Answer = std::optional<MeshQueries::ClosestMeshPoint>;
    const std::string header = Header(extra);
    // There is one answer per point rather than one per mesh, hence the count of 1 and the unnamed
    // index parameter in both callbacks.
    WriteBlockRows<Answer>(
        positions.size(), 1, threads, header.c_str(),
        [&](std::size_t, std::size_t first, std::span<Answer> answers) {
            // The block's length comes from the answer span: with first 100 and 50 answers, points
            // 100 to 149 are searched. All meshes go into the one call, bounded by input.bound.
            MeshQueries::FindClosestPointAmong(meshes, positions.subspan(first, answers.size()), input.bound, answers,
                                               StopWhenInterrupted());
        },
        [&extra](std::size_t point, std::size_t, const Answer& answer, CsvRows& row) {
            row.Index(point);
            row.Comma();
            // Without an answer the index is left out but the comma after it stays, so the columns
            // keep their places. Point 7 then gives "7,,,,,,," without extra columns: eight
            // fields, seven of them empty.
            if (answer) row.Index(answer->mesh);
            row.Comma();
            // Rewraps the inner answer as an optional so that the formatter of the per-mesh rows
            // serves here too, including its empty case.
            FormatClosestPoint(answer ? std::optional<MeshQueries::ClosestPoint>(answer->closest) : std::nullopt,
                               extra, row);
            row.EndRow();
        });
    return 0;
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed =
        ParseArguments(arguments, kClosestPointOptions, {"--nearest", "--barycentric", "--normal"});
    const ExtraColumns extra = ExtraColumnsOption(parsed);
    // The extra columns apply to both paths, so they are read before the branch.
    if (parsed.Has("--nearest")) return RunNearest(parsed, extra);
    // The temporary header string lives until the end of this full expression, so its pointer
    // stays valid throughout the call.
    return RunClosestPointRows(parsed, Header(extra).c_str(),
                               [extra](const std::optional<MeshQueries::ClosestPoint>& answer, CsvRows& row) {
                                   // Starts at the distance field and, unlike the row callback in
                                   // RunNearest, writes neither the point and mesh indices nor the
                                   // end of the row.
                                   FormatClosestPoint(answer, extra, row);
                               });
}

}  // namespace

const Command kClosestCommand{"closest", &Usage, &Run, true};

}  // namespace Zorbel
