/*
 * Reads the thread count before loading anything, then gives WritePointMeshRows a callback that
 * fills the answers for one block of points against one mesh. The callback captures `input` by
 * reference, which works because `input` outlives that call.
 */
#include "tools/zorbel/ClosestPointRows.h"

#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"

namespace Zorbel {

int RunClosestPointRows(const ParsedArguments& parsed, const char* header, const ClosestPointFields& fields) {
    const std::optional<int> threads = ThreadsOption(parsed);
    const PointsAndMeshes input = LoadPointsAndMeshes(parsed, PointObjects::None);
    WritePointMeshRows<std::optional<MeshQueries::ClosestPoint>>(
        input, threads,
        {header,
         [&](const StlConstHandle& mesh, auto block, auto answers) {
             MeshQueries::FindClosestPoints(mesh, block, input.bound, answers, StopWhenInterrupted());
         },
         fields});
    return 0;
}

}  // namespace Zorbel
