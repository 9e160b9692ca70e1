// The signed queries on a 1M-triangle bumpy sphere, closed and with a hole cut into it: the sign
// record's build, signed distances (alone and with their closest points) and inside tests by each
// rule, near the surface and over the box, on one thread (the batch forms in a one-thread arena)
// and on all of them.
//
//   meshqueries_bench --benchmark_filter=Sign

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/SignedClosestPoints.h"
#include "MeshQueries/SignedDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

constexpr std::size_t kTriangles = 1'000'000;
constexpr std::size_t kPoints = 1 << 14;

const MeshGen::TriangleSoup& ClosedSoup() {
    static const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(kTriangles, 100.0f, 17);
    return soup;
}

// The sphere without the triangles whose corners all lie above 80% of its radius: a hole at the top.
const MeshGen::TriangleSoup& OpenSoup() {
    static const MeshGen::TriangleSoup soup = [] {
        MeshGen::TriangleSoup open = ClosedSoup();
        std::erase_if(open.triangles, [&](const std::array<std::uint32_t, 3>& t) {
            return open.vertices[t[0]][2] > 80.0f && open.vertices[t[1]][2] > 80.0f && open.vertices[t[2]][2] > 80.0f;
        });
        return open;
    }();
    return soup;
}

MStlBase& Mesh(bool open) {
    static const std::unique_ptr<MStlBase> closed = MeshGen::ToMesh(ClosedSoup(), 1000);
    static const std::unique_ptr<MStlBase> holed = MeshGen::ToMesh(OpenSoup(), 1000);
    return open ? *holed : *closed;
}

const std::vector<std::array<float, 3>>& Points(bool spread) {
    static const auto near = MeshGen::PointsNearSurface(ClosedSoup(), kPoints, 0.5f, 31);
    static const auto box = MeshGen::PointsInBox(ClosedSoup(), kPoints, 37);
    return spread ? box : near;
}

NoxMesh::StlBase::Handle::StlConstHandle Handle(bool open) { return NoxMesh::StlBase::Handle::StlConstHandle(&Mesh(open)); }

template <class Work>
void OnThreads(int threads, const Work& work) {
    if (threads == 1) {
        tbb::task_arena(1).execute(work);
    } else {
        work();
    }
}

// Arguments: open (0/1), spread points (0/1), threads (1 or all), rule (0 auto, 2 winding).
void SignedDistances(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    const auto& points = Points(state.range(1) != 0);
    const auto rule = static_cast<MeshQueries::SignMethod>(state.range(3));
    std::vector<std::optional<double>> results(points.size());
    MeshQueries::GetSignedDistances(Handle(open), points, 1e9, results, rule);  // builds outside the loop
    for (auto _ : state) {
        OnThreads(static_cast<int>(state.range(2)),
                  [&] { MeshQueries::GetSignedDistances(Handle(open), points, 1e9, results, rule); });
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}

// The same points through GetSignedClosestPoints: the signed distance and the closest-point record
// of one search, against SignedDistances beside it.
void SignedClosestPoints(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    const auto& points = Points(state.range(1) != 0);
    const auto rule = static_cast<MeshQueries::SignMethod>(state.range(3));
    std::vector<std::optional<MeshQueries::SignedClosestPoint>> results(points.size());
    MeshQueries::GetSignedClosestPoints(Handle(open), points, 1e9, results, rule);  // builds outside the loop
    for (auto _ : state) {
        OnThreads(static_cast<int>(state.range(2)),
                  [&] { MeshQueries::GetSignedClosestPoints(Handle(open), points, 1e9, results, rule); });
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}

void InsideTests(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    const auto& points = Points(state.range(1) != 0);
    const auto rule = static_cast<MeshQueries::SignMethod>(state.range(3));
    auto results = std::make_unique<bool[]>(points.size());
    const std::span<bool> out(results.get(), points.size());
    MeshQueries::AreInside(Handle(open), points, out, rule);
    for (auto _ : state) {
        OnThreads(static_cast<int>(state.range(2)), [&] { MeshQueries::AreInside(Handle(open), points, out, rule); });
        benchmark::DoNotOptimize(results.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}

void Arguments(benchmark::internal::Benchmark* b) {
    const int all = tbb::info::default_concurrency();
    for (int open : {0, 1})
        for (int spread : {0, 1})
            for (int threads : {1, all})
                for (int rule : {0, 2}) {
                    if (open == 1 && rule == 0) continue;  // auto is the winding rule there
                    b->Args({open, spread, threads, rule});
                }
    b->ArgNames({"open", "spread", "threads", "rule"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(SignedDistances)->Apply(Arguments);
BENCHMARK(SignedClosestPoints)->Apply(Arguments);
BENCHMARK(InsideTests)->Apply(Arguments);

// The sign record's build on 1M triangles (the tree is built beforehand and kept).
void SignRecordBuild(benchmark::State& state) {
    MStlBase& mesh = Mesh(false);
    MeshQueries::GetTriangleTree(Handle(false));
    for (auto _ : state) {
        mesh.InvalidateField(ValidityField::Geometry);
        state.PauseTiming();
        MeshQueries::GetTriangleTree(Handle(false));  // the tree's rebuild is not what is measured
        state.ResumeTiming();
        benchmark::DoNotOptimize(&MeshQueries::GetSignRecord(Handle(false)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTriangles));
    // The record's heap, by its vectors' capacities, per triangle: topology and clusters apart.
    const MeshQueries::M3DSignRecord& record = MeshQueries::GetSignRecord(Handle(false));
    const double triangles = static_cast<double>(kTriangles);
    state.counters["topology_B_per_tri"] = static_cast<double>(record.topology.Bytes()) / triangles;
    state.counters["clusters_B_per_tri"] = static_cast<double>(record.winding.Bytes()) / triangles;
    state.counters["record_B_per_tri"] = static_cast<double>(record.Bytes()) / triangles;
}
BENCHMARK(SignRecordBuild)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
