/*
 * Answers where each ray first meets each mesh, as CSV on the ray and mesh indices. Run checks the
 * options, loads the rays file and the meshes together, and then hands WriteBlockRows two
 * callbacks: one casts a block of rays at one mesh, the other turns a single answer into a row.
 * The rays stay in one pair of parallel arrays, origins and directions, that the blocks only view,
 * so those arrays must stay unchanged until the last row is written.
 */
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MeshQueries/RayCast.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/CsvOutput.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel ray [--ie N] [--max T] [--threads N] --rays FILE MESH...\n"
               "\n"
               "Casts every ray at every mesh and prints CSV: the header ray,mesh,t,triangle,x,y,z,side, then one\n"
               "row per pair, rays (in file order) outside and meshes (in argument order) inside, both numbered\n"
               "from 0, for the first triangle the ray meets (MeshQueries::CastRays):\n"
               "  t         where along the ray: the point hit is origin + t * direction (a length when the\n"
               "            direction is a unit vector, in units of its length otherwise)\n"
               "  triangle  the triangle's index in the mesh, from 0: its facet's position in the STL file\n"
               "  x,y,z     the point hit (host length unit)\n"
               "  side      front (the direction opposes the triangle's right-hand-rule normal) or back\n"
               "A ray through an edge or a corner meets every triangle that shares it, and of triangles met at\n"
               "the same t the lowest index is printed; a ray parallel to a triangle's plane (also one in it)\n"
               "does not meet that triangle; a ray that starts on a triangle meets it at t = 0. Numbers are\n"
               "printed with %.17g. When the ray meets no triangle at a t below the bound, every field after\n"
               "mesh is empty.\n"
               "\n") +
           OptionList({{"--rays FILE",
                        "one ray ox,oy,oz,dx,dy,dz per line: its origin and direction (numbers, host\n"
                        "length unit); blank lines and lines starting with '#' are skipped, a first line\n"
                        "ox,oy,oz,dx,dy,dz is a header; a zero direction, and a ray with a number that is\n"
                        "not finite (nan, inf), meets nothing"},
                       {"--max T", "the bound on t, exclusive (hits at t < T count), any number or inf; default inf"},
                       kIeHelp, kThreadsHelp, kMeshesHelp});
}

// t,triangle,x,y,z,side; all empty without a hit.
void FormatHit(const std::optional<MeshQueries::RayHit>& hit, CsvRows& row) {
    if (!hit) {
        // Six fields need five separators. With the ray and mesh written by the caller, a miss of
        // ray 3 on mesh 0 becomes 3,0,,,,,, and so keeps the eight columns of the header.
        row.Text(",,,,,");
        return;
    }
    row.Number(hit->t);
    row.Comma();
    row.Index(hit->triangle);
    for (const double coordinate : hit->point) {
        row.Comma();
        row.Number(coordinate);
    }
    row.Comma();
    row.Text(hit->side == MeshQueries::HitSide::Front ? "front" : "back");
}

int Run(const Arguments& arguments) {
    // Every option is read before the first file is opened, so a usage mistake costs no loading
    // time.
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--max", "--rays", "--threads"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    (void)IeOption(parsed);  // a bad --ie is reported before the other options
    const double tMax = MaxOption(parsed);
    const std::string raysPath = RequiredOption(parsed, "--rays");
    RequireMeshes(parsed);

    RaysFile rays;
    // The callback fills rays by reference while the scene is being made. Both are used right
    // after this call, so it must have finished by then.
    const std::unique_ptr<HostScene> scene = LoadMeshesBeside(parsed, [&] { rays = ReadRaysFile(raysPath); });
    const std::vector<Vantor::MeshObject*>& meshes = scene->Meshes();
    // Views, not copies: they are taken only once rays is filled, since a vector that grows
    // afterwards could move its storage and leave them dangling.
    const std::span<const std::array<double, 3>> origins(rays.origins), directions(rays.directions);
    using Answer = std::optional<MeshQueries::RayHit>;
    WriteBlockRows<Answer>(
        origins.size(), meshes.size(), threads, "ray,mesh,t,triangle,x,y,z,side",
        [&](std::size_t m, std::size_t first, std::span<Answer> answers) {
            // answers[i] belongs to ray first + i, so origins and directions are cut with the same
            // offset and length. With first = 1024 and 512 answers, rays 1024 to 1535 are cast.
            MeshQueries::CastRays(MeshOf(*meshes[m]), origins.subspan(first, answers.size()),
                                  directions.subspan(first, answers.size()), tMax, answers, StopWhenInterrupted());
        },
        [](std::size_t ray, std::size_t m, const Answer& hit, CsvRows& row) {
            row.Index(ray);
            row.Comma();
            row.Index(m);
            row.Comma();
            FormatHit(hit, row);
            row.EndRow();
        });
    return 0;
}

}  // namespace

const Command kRayCommand{"ray", &Usage, &Run, true};

}  // namespace Zorbel
