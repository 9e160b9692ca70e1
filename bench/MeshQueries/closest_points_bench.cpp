// Closest points for many query points on one mesh: the single query in a loop over the points (in
// their given, random order), against the batch form on one thread and on all threads.
//
// Meshes: a bumpy sphere of radius 100 and a bone 300 long, about a million triangles each, from
// tools/meshgen at IE = 1000. Points: 1M near the surface (within 1% of the box diagonal) and 200k
// uniform in the box. One iteration answers every point once; the counter `points/s` is what to
// compare (`batch 1 thread` ÷ `loop`, and `batch all threads` ÷ `batch 1 thread`).
//
//   meshqueries_closest_points_bench --benchmark_filter=shape:0/points:0   (sphere, near points)
//   meshqueries_closest_points_bench --benchmark_repetitions=3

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
    // The tree and the numbering are built once, outside every timing.
    MeshQueries::FindClosestPoint(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()), f.near.front(), kUnbounded);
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

}  // namespace

BENCHMARK_MAIN();
