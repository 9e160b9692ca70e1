// The Hausdorff distance of two 1M-triangle bumpy spheres (radius 50, seeds 1 and 2): this
// library's bracket against Open3D's RaycastingScene measuring random samples of each surface.
//
// Before timing, two sample counts for Open3D are found, as powers of two from 2^16 (at most 2^26):
// the first at which the largest sampled distance, both ways, comes within the bracket's tolerance
// of the bracket's lower bound, and the first at which it reaches that lower bound itself (or 2^26
// when none does). Then the bracket and both samplings are timed on 1 thread and on all threads.
// The bracket also proves an upper bound; samples prove nothing above their maximum.
//
//   build/bin/ozbl_hausdorff_peers_bench

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/HausdorffDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "bench/peers/Open3dSampledDistance.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using Handle = NoxMesh::StlBase::Handle::StlConstHandle;

struct Fixture {
    MeshGen::TriangleSoup soupA, soupB;
    std::unique_ptr<MStlBase> a, b;
    MeshQueries::HausdorffDistance bracket;
    std::unique_ptr<Peers::Open3dDistanceScene> sceneA, sceneB;
    // [0]: the count within the tolerance, [1]: the count that reaches the lower bound (or the cap).
    std::vector<std::array<float, 3>> samplesA[2], samplesB[2];
};

Peers::Surface ToSurface(const MeshGen::TriangleSoup& soup) { return {soup.vertices, soup.triangles}; }

const Fixture& Spheres() {
    static const std::unique_ptr<Fixture> fixture = [] {
        auto f = std::make_unique<Fixture>();
        f->soupA = MeshGen::BumpySphere(1'000'000, 50.0f, 1);
        f->soupB = MeshGen::BumpySphere(1'000'000, 50.0f, 2);
        // The meshes' own coordinates (integers of a micrometre) for both sides.
        for (auto* soup : {&f->soupA, &f->soupB})
            for (auto& v : soup->vertices)
                for (float& c : v) c = float(std::lround(double(c) * 1000.0) / 1000.0);
        f->a = MeshGen::ToMesh(f->soupA, MUnit::GetIE());
        f->b = MeshGen::ToMesh(f->soupB, MUnit::GetIE());
        f->bracket = MeshQueries::GetHausdorffDistance(Handle(f->a.get()), Handle(f->b.get()));
        f->sceneA = std::make_unique<Peers::Open3dDistanceScene>(ToSurface(f->soupA));
        f->sceneB = std::make_unique<Peers::Open3dDistanceScene>(ToSurface(f->soupB));
        const int all = static_cast<int>(std::thread::hardware_concurrency());
        const double tolerance = f->bracket.ab.tolerance;
        bool within = false;
        for (std::size_t count = std::size_t{1} << 16;; count *= 2) {
            auto a = Peers::SampleUniformly(ToSurface(f->soupA), count, 11);
            auto b = Peers::SampleUniformly(ToSurface(f->soupB), count, 12);
            const auto start = std::chrono::steady_clock::now();
            const double largest = std::max(f->sceneB->LargestDistance(a, all), f->sceneA->LargestDistance(b, all));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr,
                         "open3d: %zu samples per surface: largest %.9g (bracket %.9g to %.9g, tolerance %.3g), "
                         "%.3f s on %d threads\n",
                         count, largest, f->bracket.lower, f->bracket.upper, tolerance, seconds, all);
            if (!within && largest >= f->bracket.lower - tolerance) {
                within = true;
                f->samplesA[0] = a;
                f->samplesB[0] = b;
            }
            if (largest >= f->bracket.lower || count >= (std::size_t{1} << 26)) {
                f->samplesA[1] = std::move(a);
                f->samplesB[1] = std::move(b);
                break;
            }
        }
        if (!within) f->samplesA[0] = f->samplesA[1], f->samplesB[0] = f->samplesB[1];
        return f;
    }();
    return *fixture;
}

void HausdorffZorbelBracket(benchmark::State& state) {
    const Fixture& f = Spheres();
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    MeshQueries::HausdorffDistance h;
    for (auto _ : state) h = arena.execute([&] { return MeshQueries::GetHausdorffDistance(Handle(f.a.get()), Handle(f.b.get())); });
    state.counters["lower"] = h.lower;
    state.counters["upper"] = h.upper;
    state.counters["points"] = double(h.ab.measuredPoints + h.ba.measuredPoints);
}

// Arguments: threads, and 0 for the count within the tolerance, 1 for the count that reaches the
// bracket's lower bound (or the cap).
void HausdorffOpen3dSampling(benchmark::State& state) {
    const Fixture& f = Spheres();
    const auto& a = f.samplesA[state.range(1)];
    const auto& b = f.samplesB[state.range(1)];
    double largest = 0.0;
    for (auto _ : state) {
        largest = std::max(f.sceneB->LargestDistance(a, int(state.range(0))), f.sceneA->LargestDistance(b, int(state.range(0))));
    }
    state.counters["lower"] = largest;
    state.counters["points"] = double(a.size() + b.size());
}

const int kAll = static_cast<int>(std::thread::hardware_concurrency());
BENCHMARK(HausdorffZorbelBracket)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(HausdorffOpen3dSampling)->Args({1, 0})->Args({kAll, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
// Tens of millions of samples take minutes on one thread; all threads only.
BENCHMARK(HausdorffOpen3dSampling)->Args({kAll, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
