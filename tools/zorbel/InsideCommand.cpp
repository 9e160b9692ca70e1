/*
 * Answers for each pair of point and mesh whether the point is inside, as rows of CSV. Run reads
 * the options and loads the input, then hands WritePointMeshRows the header and two callbacks: one
 * measures a block of points against one mesh, the other prints one answer. The answers pass
 * through a plain bool buffer on the way, because AreInside fills bools while a row needs a third
 * state, no answer.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "MeshQueries/InsideTest.h"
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
               "usage: zorbel inside [--ie N] [--threads N] [--sign auto|normal|winding] --points FILE MESH...\n"
               "\n"
               "Tells for every point and every mesh whether the point lies inside the mesh and prints CSV:\n"
               "the header point,mesh,inside, then one row per pair, points (in file order) outside and meshes\n"
               "(in argument order) inside, both numbered from 0, with the answer true or false. A point on\n"
               "the surface is inside. The side is decided as 'zorbel signed' decides its sign. A point with\n"
               "a coordinate that is not finite has no answer: its field is empty.\n"
               "\n") +
           OptionList({kPointsHelp,
                       {"--sign S",
                        "'normal' (closed, consistently oriented meshes only; any other mesh is an\n"
                        "error, exit 1), 'winding' or 'auto' (the default), as for 'zorbel signed'"},
                       kThreadsHelp, kIeHelp, kMeshesHelp});
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie", "--points", "--threads", "--sign"}, {});
    const std::optional<int> threads = ThreadsOption(parsed);
    const MeshQueries::SignMethod method = SignOption(parsed);
    const PointsAndMeshes input = LoadPointsAndMeshes(parsed, PointObjects::None);
    // AreInside says false for a point that is not finite; the row leaves that answer empty.
    std::unique_ptr<bool[]> inside;
    WritePointMeshRows<std::optional<bool>>(
        input, threads,
        {"point,mesh,inside",
         [&](const StlConstHandle& mesh, auto block, auto answers) {
             // Made on the first call and reused for the later meshes and blocks. The first block
             // is the largest, so its size fits them all: 1,500,000 points come as 1,048,576 and
             // then 451,424. One buffer is enough because the meshes are measured one after the
             // other and the loop below copies the answers out before the next call.
             if (!inside) inside = std::make_unique<bool[]>(std::min(kPointsPerBlock, input.positions.size()));
             const std::span<bool> said(inside.get(), block.size());
             // Ctrl-C ends this call with an exception, before any row of the block is written.
             MeshQueries::AreInside(mesh, block, said, method, StopWhenInterrupted());
             for (std::size_t i = 0; i < block.size(); ++i) {
                 const auto& p = block[i];
                 const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
                 answers[i] = finite ? std::optional<bool>(said[i]) : std::nullopt;
             }
         },
         [](const std::optional<bool>& answer, CsvRows& row) {
             // No answer writes nothing, so point 3 against mesh 0 gives the row "3,0,".
             if (answer) row.Text(*answer ? "true" : "false");
         }});
    return 0;
}

}  // namespace

const Command kInsideCommand{"inside", &Usage, &Run, true};

}  // namespace Zorbel
