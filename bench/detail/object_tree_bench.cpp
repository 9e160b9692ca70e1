// Construction of the triangle tree from its boxes, on 1, 2 and all threads.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/ObjectTreeWalk.h"
#include "bench/detail/TriangleTreeFixture.h"

namespace {

using namespace ozbl_bench;

std::size_t NodesBelowRoot(const TriangleObjectTree& tree) {
    std::size_t count = 0;
    MeshQueries::detail::WalkObjectTree(tree, [&](auto...) { ++count; });
    return count - 1;
}

// Args: triangles, threads (0 for all). Each iteration rebuilds the same tree, as a mesh that
// changes does, so the pool's pages are reused; restoring the input order is not timed.
void BM_ConstructTriangleTree(benchmark::State& state) {
    const TriangleSet& set = Triangles(Shape::Sphere, std::size_t(state.range(0)));
    const int threads = state.range(1) == 0 ? tbb::this_task_arena::max_concurrency() : int(state.range(1));
    tbb::task_arena arena(threads);
    TriangleObjectTree tree;
    const TriangleObjectTree::TreeParams params{4};
    for (auto _ : state) {
        state.PauseTiming();
        tree.objects = set.handles;
        auto boxes = MeshQueries::detail::CopyToBoxArray(set.boxes);
        state.ResumeTiming();
        arena.execute([&] { tree._Construct(params, std::move(boxes)); });
        benchmark::DoNotOptimize(tree.root.children);
    }
    const double n = double(set.handles.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(set.handles.size()));
    state.counters["threads"] = threads;
    state.counters["nodes_per_tri"] = double(NodesBelowRoot(tree)) / n;
    state.counters["bytes_per_tri"] = TreeBytes(tree, NodesBelowRoot(tree)) / n;
    state.counters["pool_pages"] = double(tree.nodePool.pages.size());
    state.counters["max_depth"] = double(tree.maxDepth);
}

BENCHMARK(BM_ConstructTriangleTree)
    ->ArgNames({"tris", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000, 4000000}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Small meshes take the serial schedule, with a private one-thread arena per construction.
BENCHMARK(BM_ConstructTriangleTree)
    ->ArgNames({"tris", "threads"})
    ->Args({100, 1})
    ->Args({999, 1})
    ->Args({1200, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
