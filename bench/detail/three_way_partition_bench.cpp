// The root's three-way partition of a generated mesh's triangle boxes: serial, and in parallel on
// 1, 2, 4, 8 and all threads. The construction partitions in parallel above the size where the
// parallel form wins on few threads; this shows where that is.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/ThreeWayPartition.h"
#include "bench/detail/TriangleTreeFixture.h"

namespace {

using namespace ozbl_bench;

// The axis and split value the root would choose.
struct RootSplit {
    int axis;
    int mid;
};

RootSplit SplitOf(const std::vector<TriangleBox>& boxes) {
    TriangleBox box = TriangleBox::Empty();
    for (const TriangleBox& b : boxes) box.Add(b);
    std::uint32_t extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = std::uint32_t(box.max[a]) - std::uint32_t(box.min[a]);
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (extent[a] >= extent[axis]) axis = a;
    return {axis, int(std::uint32_t(box.min[axis]) + (extent[axis] >> 1))};
}

// Args: triangles, threads (0: all; -1: the serial partition), fresh (1: the workspace is made for
// each partition, as a construction makes it, and its first touch is timed; 0: one workspace is
// reused), spread (1: before each partition all 15 threads read the boxes, as the construction's
// parallel union of the root's boxes does, so that the partition finds them in other cores'
// caches). Restoring the input is not timed.
void BM_PartitionRoot(benchmark::State& state) {
    const TriangleSet& set = Triangles(Shape::Sphere, std::size_t(state.range(0)));
    const bool serial = state.range(1) < 0;
    const int threads = state.range(1) <= 0 ? tbb::this_task_arena::max_concurrency() : int(state.range(1));
    const RootSplit split = SplitOf(set.boxes);
    tbb::task_arena arena(serial ? 1 : threads);
    std::vector<TriangleBox> boxes;
    MeshQueries::detail::TriangleHandleArray handles;
    const auto n = std::uint32_t(set.boxes.size());
    using Workspace = MeshQueries::detail::ThreeWayPartitionWorkspace<TriangleBox, Handle>;
    const bool fresh = state.range(2) != 0;
    std::unique_ptr<Workspace> kept = fresh ? nullptr : std::make_unique<Workspace>(n);
    const bool spread = state.range(3) != 0;
    tbb::task_arena all;
    for (auto _ : state) {
        state.PauseTiming();
        boxes = set.boxes;
        handles = set.handles;
        if (spread) {
            all.execute([&] {
                benchmark::DoNotOptimize(
                    MeshQueries::detail::object_tree_detail::UnionOfBoxes(boxes.data(), boxes.size()));
            });
        }
        state.ResumeTiming();
        arena.execute([&] {
            std::unique_ptr<Workspace> made = fresh ? std::make_unique<Workspace>(n) : nullptr;
            const Workspace& workspace = fresh ? *made : *kept;
            const auto result =
                serial ? MeshQueries::detail::PartitionSerially(boxes.data(), handles.data(), 0, n, split.axis, split.mid)
                       : MeshQueries::detail::PartitionInParallel(boxes.data(), handles.data(), 0, n, split.axis,
                                                                  split.mid, workspace);
            benchmark::DoNotOptimize(result);
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    state.counters["threads"] = serial ? 1 : threads;
}

BENCHMARK(BM_PartitionRoot)
    ->ArgNames({"tris", "threads", "fresh", "spread"})
    ->ArgsProduct({{25000, 50000, 100000, 250000, 1000000, 4000000}, {-1, 1, 2, 4, 8, 0}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
