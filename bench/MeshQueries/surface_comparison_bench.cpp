// The comparison of two surfaces: two bumpy spheres of about a million triangles each (different
// seeds, radius 50 mm), on 1 thread and on all. Trees are built before the timing starts (the
// first query on each mesh), so the figures are the comparison's own work.
//
//   meshqueries_bench --benchmark_filter=Compare

#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/SurfaceComparison.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using Handle = NoxMesh::StlBase::Handle::StlConstHandle;

struct Pair {
    std::unique_ptr<MStlBase> a, b;
};

const Pair& Spheres() {
    static const Pair pair = [] {
        Pair p{MeshGen::ToMesh(MeshGen::BumpySphere(1'000'000, 50.0f, 1), MUnit::GetIE()),
               MeshGen::ToMesh(MeshGen::BumpySphere(1'000'000, 50.0f, 2), MUnit::GetIE())};
        MeshQueries::GetTriangleTree(Handle(p.a.get()));
        MeshQueries::GetTriangleTree(Handle(p.b.get()));
        return p;
    }();
    return pair;
}

template <class Work>
void RunOnThreads(benchmark::State& state, Work&& work) {
    const Pair& spheres = Spheres();
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    for (auto _ : state) arena.execute([&] { work(Handle(spheres.a.get()), Handle(spheres.b.get())); });
}

void CompareDirectedHausdorff(benchmark::State& state) {
    std::uint64_t points = 0;
    RunOnThreads(state, [&](Handle a, Handle b) {
        const auto h = MeshQueries::GetDirectedHausdorffDistance(a, b);
        points = h.measuredPoints;
        benchmark::DoNotOptimize(h.upper);
    });
    state.counters["points"] = static_cast<double>(points);
}

void CompareStatistics(benchmark::State& state) {
    RunOnThreads(state, [](Handle a, Handle b) {
        benchmark::DoNotOptimize(MeshQueries::GetSurfaceDistanceStatistics(a, b, 1.0).mean);
    });
}

void CompareVertexTable(benchmark::State& state) {
    RunOnThreads(state, [](Handle a, Handle) { benchmark::DoNotOptimize(MeshQueries::GetMeshVertexTable(a).vertices.size()); });
}

// What `zorbel compare` computes: both brackets and both statistics at one sample per mm^2.
void CompareSurfacesBothWays(benchmark::State& state) {
    RunOnThreads(state, [](Handle a, Handle b) { benchmark::DoNotOptimize(MeshQueries::CompareSurfaces(a, b).meanSymmetric); });
}

const int kAll = static_cast<int>(std::thread::hardware_concurrency());

BENCHMARK(CompareVertexTable)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompareDirectedHausdorff)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompareStatistics)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompareSurfacesBothWays)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
