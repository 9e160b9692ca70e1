// Closest points for many query points on one mesh: the single query in a loop over the points (in
// their given, random order), against the batch form on one thread and on all threads.
//
// Meshes: a bumpy sphere of radius 100 and a bone 300 long, about a million triangles each, from
// tools/meshgen at IE = 1000. Points: 1M near the surface (within 1% of the box diagonal) and 200k
// uniform in the box. One iteration answers every point once; the counter `points/s` is what to
// compare (`batch 1 thread` ÷ `loop`, and `batch all threads` ÷ `batch 1 thread`). BM_FirstQuery
// times what a fresh mesh costs the first query: the tree, or the tree and the triangle numbering.
//
// BM_ClosestPointAmong sets the nearest-of-100-meshes query against the loop over the meshes.
//
//   meshqueries_closest_points_bench --benchmark_filter=shape:0/points:0   (sphere, near points)
//   meshqueries_closest_points_bench --benchmark_repetitions=3

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/ClosestPointAmongMeshes.h"
#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

constexpr std::int32_t kIE = 1000;
constexpr std::size_t kTriangles = 1'000'000;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

enum Shape : int { kSphere, kBone };
enum Points : int { kNear, kUniform };
enum Mode : int { kLoop, kBatchOneThread, kBatchAllThreads };

struct MeshFixture {
    MeshGen::TriangleSoup soup;
    std::unique_ptr<MStlBase> mesh;
    std::vector<std::array<float, 3>> near, uniform;
};

const MeshFixture& Fixture(Shape shape) {
    static std::map<Shape, std::unique_ptr<MeshFixture>> cache;
    auto& slot = cache[shape];
    if (slot) return *slot;
    slot = std::make_unique<MeshFixture>();
    MeshFixture& f = *slot;
    f.soup = shape == kSphere ? MeshGen::BumpySphere(kTriangles, 100.0f, 17) : MeshGen::Bone(kTriangles, 300.0f, 17);
    f.mesh = MeshGen::ToMesh(f.soup, kIE);
    std::array<float, 3> lo = f.soup.vertices.front(), hi = lo;
    for (const auto& v : f.soup.vertices)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    double diagonal2 = 0;
    for (int a = 0; a < 3; ++a) diagonal2 += double(hi[a] - lo[a]) * double(hi[a] - lo[a]);
    f.near = MeshGen::PointsNearSurface(f.soup, 1'000'000, float(0.01 * std::sqrt(diagonal2)), 11);
    f.uniform = MeshGen::PointsInBox(f.soup, 200'000, 12);
    // The tree, its wide view (which the batches of these sizes would build themselves) and the
    // numbering are built once, outside every timing, so that every mode searches the same tree.
    MeshQueries::PrepareMeshQueries(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()),
                                    MeshQueries::Prepared::Tree | MeshQueries::Prepared::Numbering |
                                        MeshQueries::Prepared::WideView);
    return f;
}

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Args: shape, points, mode.
void BM_ClosestPoints(benchmark::State& state) {
    const MeshFixture& f = Fixture(static_cast<Shape>(state.range(0)));
    const auto& points = state.range(1) == kNear ? f.near : f.uniform;
    const auto mode = static_cast<Mode>(state.range(2));
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(f.mesh.get());
    std::vector<std::optional<MeshQueries::ClosestPoint>> results(points.size());
    tbb::task_arena arena(mode == kBatchAllThreads ? AllThreads() : 1);
    for (auto _ : state) {
        if (mode == kLoop) {
            for (std::size_t i = 0; i < points.size(); ++i) results[i] = MeshQueries::FindClosestPoint(mesh, points[i], kUnbounded);
        } else {
            arena.execute([&] { MeshQueries::FindClosestPoints(mesh, points, kUnbounded, results); });
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(double(points.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = mode == kBatchAllThreads ? AllThreads() : 1;
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "points", "mode"});
    for (const int shape : {kSphere, kBone})
        for (const int points : {kNear, kUniform})
            for (const int mode : {kLoop, kBatchOneThread, kBatchAllThreads}) b->Args({shape, points, mode});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ClosestPoints)->Apply(Arguments);

// What the first query on a fresh mesh pays: the triangle tree alone (as GetDistanceToStl builds
// it), or the tree and the triangle numbering (as the first closest-point query builds them), on
// one thread or on all. Args: shape, numbering (0 tree only, 1 both), threads (0 = all).
void BM_FirstQuery(benchmark::State& state) {
    const MeshFixture& f = Fixture(static_cast<Shape>(state.range(0)));
    const bool numbering = state.range(1) != 0;
    tbb::task_arena arena(state.range(2) == 0 ? AllThreads() : static_cast<int>(state.range(2)));
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = MeshGen::ToMesh(f.soup, kIE);
        const NoxMesh::StlBase::Handle::StlConstHandle handle(mesh.get());
        state.ResumeTiming();
        arena.execute([&] {
            if (numbering) {
                MeshQueries::FindClosestPoint(handle, f.near.front(), kUnbounded);
            } else {
                benchmark::DoNotOptimize(MeshQueries::GetTriangleTree(handle));
            }
        });
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FirstQuery)
    ->ArgNames({"shape", "numbering", "threads"})
    ->ArgsProduct({{kSphere, kBone}, {0, 1}, {1, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The nearest of 100 meshes for many points: FindClosestPointAmong (its tree over the meshes' boxes,
// nearest box first) against the loop over the meshes (FindClosestPoints on each, then the nearest
// per point, as FindClosestPointAmong defines its answer), on one thread and on all threads.
// Meshes: 100 bumpy spheres of radius 20 on a 5 x 5 x 4 grid 50 apart, each of `triangles`
// triangles (10k, 100k, or mixed: every tenth 1M and the others 10k); points: 200k near the surfaces
// of random meshes (within 1 of them) and 200k uniform in the grid's box. The trees and numberings
// are built once, outside every timing. Args: triangles (0 10k, 1 100k, 2 mixed), points, mode
// (kLoop, kBatchOneThread, kBatchAllThreads: the loop runs its batches on all threads).
struct SceneFixture {
    std::vector<std::unique_ptr<MStlBase>> meshes;
    std::vector<NoxMesh::StlBase::Handle::StlConstHandle> handles;
    std::vector<std::array<float, 3>> near, uniform;
};

const SceneFixture& Scene(int triangles) {
    static std::map<int, std::unique_ptr<SceneFixture>> cache;
    auto& slot = cache[triangles];
    if (slot) return *slot;
    slot = std::make_unique<SceneFixture>();
    SceneFixture& f = *slot;
    for (int m = 0; m < 100; ++m) {
        const std::size_t count = triangles == 0 ? 10'000 : (triangles == 1 ? 100'000 : (m % 10 == 0 ? 1'000'000 : 10'000));
        MeshGen::TriangleSoup soup = MeshGen::BumpySphere(count, 20.0f, 100 + m);
        const std::array<float, 3> at{50.0f * float(m % 5), 50.0f * float(m / 5 % 5), 50.0f * float(m / 25)};
        for (auto& v : soup.vertices)
            for (int a = 0; a < 3; ++a) v[a] += at[a];
        for (const auto& p : MeshGen::PointsNearSurface(soup, 2'000, 1.0f, 200 + m)) f.near.push_back(p);
        f.meshes.push_back(MeshGen::ToMesh(soup, kIE));
        f.handles.emplace_back(f.meshes.back().get());
    }
    const MeshGen::TriangleSoup corners{{{-25.0f, -25.0f, -25.0f}, {225.0f, 225.0f, 175.0f}}, {}};
    f.uniform = MeshGen::PointsInBox(corners, 200'000, 12);
    for (const auto& mesh : f.handles) MeshQueries::FindClosestPoint(mesh, f.near.front(), kUnbounded);
    return f;
}

void BM_ClosestPointAmong(benchmark::State& state) {
    const SceneFixture& f = Scene(static_cast<int>(state.range(0)));
    const auto& points = state.range(1) == kNear ? f.near : f.uniform;
    const auto mode = static_cast<Mode>(state.range(2));
    std::vector<std::optional<MeshQueries::ClosestMeshPoint>> results(points.size());
    std::vector<std::optional<MeshQueries::ClosestPoint>> perMesh(mode == kLoop ? points.size() : 0);
    tbb::task_arena arena(mode == kBatchOneThread ? 1 : AllThreads());
    for (auto _ : state) {
        arena.execute([&] {
            if (mode != kLoop) {
                MeshQueries::FindClosestPointAmong(f.handles, points, kUnbounded, results);
                return;
            }
            std::fill(results.begin(), results.end(), std::nullopt);
            for (std::size_t m = 0; m < f.handles.size(); ++m) {
                MeshQueries::FindClosestPoints(f.handles[m], points, kUnbounded, perMesh);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    if (perMesh[i] && (!results[i] || perMesh[i]->distance < results[i]->closest.distance))
                        results[i] = MeshQueries::ClosestMeshPoint{m, *perMesh[i]};
                }
            }
        });
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(double(points.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = mode == kBatchOneThread ? 1 : AllThreads();
}

BENCHMARK(BM_ClosestPointAmong)
    ->ArgNames({"triangles", "points", "mode"})
    ->ArgsProduct({{0, 1, 2}, {kNear, kUniform}, {kLoop, kBatchOneThread, kBatchAllThreads}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
