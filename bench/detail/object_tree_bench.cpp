// Construction of the triangle tree from its boxes, on 1, 2 and all threads.

#include <memory>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "bench/detail/TriangleTreeFixture.h"

namespace {

using namespace ozbl_bench;

std::size_t NodesBelowRoot(const TriangleObjectTree& tree) {
    std::size_t count = 0;
    MeshQueries::detail::WalkObjectTree(tree, [&](auto...) { ++count; });
    return count - 1;
}

// Rebuilds the same tree in every iteration, as a mesh that changes does, so the pool's pages are
// reused; restoring the input order is not timed. With `cornerCopy` false the tree gets no corner
// copy whatever its size; with `wideView` the wide view is built right after, as PrepareMeshQueries
// builds it when asked.
void ConstructRepeatedly(benchmark::State& state, std::size_t triangles, int threadArg, bool cornerCopy,
                         bool wideView = false) {
    const TriangleSet& set = Triangles(Shape::Sphere, triangles);
    const int threads = threadArg == 0 ? tbb::this_task_arena::max_concurrency() : threadArg;
    tbb::task_arena arena(threads);
    TriangleObjectTree tree;
    if (!cornerCopy) tree.cornerCopy.SetMinObjects(~std::uint64_t{0});
    const TriangleObjectTree::TreeParams params{4};
    for (auto _ : state) {
        state.PauseTiming();
        tree.objects = set.handles;
        auto boxes = MeshQueries::detail::CopyToBoxArray(set.boxes);
        state.ResumeTiming();
        arena.execute([&] {
            tree._Construct(params, std::move(boxes));
            if (wideView) tree.wideView.Build(tree.root, tree.objects.size());
        });
        benchmark::DoNotOptimize(tree.root.children);
    }
    const double n = double(set.handles.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(set.handles.size()));
    state.counters["threads"] = threads;
    state.counters["nodes_per_tri"] = double(NodesBelowRoot(tree)) / n;
    state.counters["bytes_per_tri"] = double(tree.Bytes().Total()) / n;
    // Resident after all the iterations' rebuilds: chunks touched by any of them count.
    state.counters["resident_bytes_per_tri"] = ResidentTreeBytes(tree) / n;
    state.counters["pool_pages"] = double(tree.nodePool.pages.size());
    state.counters["max_depth"] = double(tree.maxDepth);
    // The wide view's part (0 for a tree without one).
    const MeshQueries::detail::WideView* view = tree.wideView.Get();
    state.counters["view_bytes_per_tri"] = double(tree.wideView.Bytes()) / n;
    state.counters["view_nodes_per_tri"] = view != nullptr ? double(view->NodeCount()) / n : 0.0;
    state.counters["view_leaves_per_tri"] = view != nullptr ? double(view->LeafCount()) / n : 0.0;
}

// Args: triangles, threads (0 for all).
void BM_ConstructTriangleTree(benchmark::State& state) {
    ConstructRepeatedly(state, std::size_t(state.range(0)), int(state.range(1)), true);
}

BENCHMARK(BM_ConstructTriangleTree)
    ->ArgNames({"tris", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000, 4000000}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The construction followed by the wide view's build. Args: triangles, threads (0 for all).
void BM_ConstructTriangleTreeWithView(benchmark::State& state) {
    ConstructRepeatedly(state, std::size_t(state.range(0)), int(state.range(1)), true, true);
}

BENCHMARK(BM_ConstructTriangleTreeWithView)
    ->ArgNames({"tris", "threads"})
    ->ArgsProduct({{100000, 1000000, 4000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The memory of a tree after its first construction, on a fresh tree each time: allocated bytes
// (the object array and every pool page, as the heap counts them) and resident bytes (what of that
// the construction touched), per triangle, averaged over the iterations. On many threads several
// threads may find the pool's queue empty at once and each make a page, most of which stays
// untouched. Args: triangles, threads (0 for all).
void BM_FirstConstructionMemory(benchmark::State& state) {
    const TriangleSet& set = Triangles(Shape::Sphere, std::size_t(state.range(0)));
    const int threads = state.range(1) == 0 ? tbb::this_task_arena::max_concurrency() : int(state.range(1));
    tbb::task_arena arena(threads);
    const TriangleObjectTree::TreeParams params{4};
    double allocated = 0;
    double resident = 0;
    double pages = 0;
    // Free heap memory is handed back to the system, so that memory reused from an earlier tree is
    // resident only if this construction touches it.
    ::malloc_trim(0);
    for (auto _ : state) {
        auto tree = std::make_unique<TriangleObjectTree>();
        tree->objects = set.handles;
        auto boxes = MeshQueries::detail::CopyToBoxArray(set.boxes);
        arena.execute([&] { tree->_Construct(params, std::move(boxes)); });
        state.PauseTiming();
        allocated += double(tree->Bytes().Total());
        resident += ResidentTreeBytes(*tree);
        pages += double(tree->nodePool.pages.size());
        tree.reset();
        ::malloc_trim(0);
        state.ResumeTiming();
    }
    const double n = double(set.handles.size()) * double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["bytes_per_tri"] = allocated / n;
    state.counters["resident_bytes_per_tri"] = resident / n;
    state.counters["pool_pages"] = pages / double(state.iterations());
}

BENCHMARK(BM_FirstConstructionMemory)
    ->ArgNames({"tris", "threads"})
    ->ArgsProduct({{10000, 30000, 100000, 300000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the corner copy costs the construction of a large tree: the same trees built with it and
// without it. Args: triangles, threads (0 for all), copy.
void BM_ConstructCornerCopy(benchmark::State& state) {
    ConstructRepeatedly(state, std::size_t(state.range(0)), int(state.range(1)), state.range(2) != 0);
}

BENCHMARK(BM_ConstructCornerCopy)
    ->ArgNames({"tris", "threads", "copy"})
    ->ArgsProduct({{1000000, 4000000}, {1, 0}, {0, 1}})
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
