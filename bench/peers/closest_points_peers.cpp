// closest_qps: closest points (triangle and point) per second for many query points on one mesh,
// this library's batch form against Embree 3's rtcPointQuery and Open3D's RaycastingScene
// compute_closest_points, on the same meshes and points, on one thread and on all threads.
//
// Meshes from tools/meshgen at IE = 1000: a bumpy sphere of radius 100 and a bone 300 long, about
// a million triangles each. Points: 1M near the surface (within 1% of the box diagonal) and 200k
// uniform in the box, in the random order the generator gives them. Every library gets the points
// in the mesh's integer unit as the conversion makes them (float products, exact in float) and
// answers them all in one call; one iteration answers every point once. Before the timings each
// peer's distances are checked against ours on the first 10,000 points.
//
//   ozbl_closest_peers_bench                                   (all, a few minutes)
//   ozbl_closest_peers_bench --benchmark_filter=shape:0/points:0

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/IntegerUnit.h"
#include "Platform/Mesh/MStlBase.h"
#include "bench/peers/ClosestPointPeers.h"
#include "bench/peers/EmbreeClosestPoints.h"
#include "bench/peers/Open3DClosestPoints.h"
#include "bench/peers/PeerMeshOfSoup.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using ClosestPeers::PeerAnswer;

constexpr std::int32_t kIE = 1000;
constexpr std::size_t kTriangles = 1'000'000;
constexpr std::size_t kChecked = 10'000;

enum Shape : int { kSphere, kBone };
enum Points : int { kNear, kUniform };
enum Library : int { kZorbel, kEmbree, kOpen3D };

struct Fixture {
    std::unique_ptr<MStlBase> mesh;
    ClosestPeers::PeerMesh peerMesh;
    std::vector<std::array<float, 3>> host[2];  // near, uniform; host unit
    std::vector<std::array<float, 3>> unit[2];  // the same in the integer unit
    std::unique_ptr<ClosestPeers::EmbreeClosestPoints> embree;
    std::unique_ptr<ClosestPeers::Open3DClosestPoints> open3d;
    std::string problem;  // set when a peer disagrees with us
};

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

double Distance(const std::array<float, 3>& p, const std::array<double, 3>& q) {
    const double dx = double(p[0]) - q[0], dy = double(p[1]) - q[1], dz = double(p[2]) - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each peer's distance (integer unit) against ours. Open3D computes its points in float, which on
// long thin triangles far from the origin is off by several float steps of the coordinates.
void Check(Fixture& f) {
    float extent = 0;
    for (const auto& v : f.peerMesh.vertices)
        for (float c : v) extent = std::max(extent, std::abs(c));
    const double floatSlack = 1e-6 * double(extent);
    for (int set = 0; set < 2; ++set) {
        const std::size_t n = std::min(kChecked, f.host[set].size());
        std::vector<std::optional<MeshQueries::ClosestPoint>> ours(n);
        MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()),
                                       std::span(f.host[set]).first(n), std::numeric_limits<double>::infinity(), ours);
        std::vector<PeerAnswer> embree(n), open3d(n);
        f.embree->Query(std::span(f.unit[set]).first(n), embree);
        f.open3d->Query(std::span(f.unit[set]).first(n), 0, open3d);
        for (std::size_t i = 0; i < n; ++i) {
            const double d = ours[i]->distance * kIE;
            const double de = Distance(f.unit[set][i], embree[i].point), d3 = Distance(f.unit[set][i], open3d[i].point);
            if (std::abs(de - d) > 1e-9 * std::max(d, 1.0)) f.problem = "Embree disagrees: " + std::to_string(de) + " vs " + std::to_string(d);
            if (std::abs(d3 - d) > 1e-5 * d + floatSlack) f.problem = "Open3D disagrees: " + std::to_string(d3) + " vs " + std::to_string(d);
        }
    }
}

Fixture& Get(Shape shape) {
    static std::map<Shape, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[shape];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    const MeshGen::TriangleSoup soup =
        shape == kSphere ? MeshGen::BumpySphere(kTriangles, 100.0f, 17) : MeshGen::Bone(kTriangles, 300.0f, 17);
    f.mesh = MeshGen::ToMesh(soup, kIE);
    f.peerMesh = ClosestPeers::PeerMeshOfSoup(soup, kIE);
    const auto [lo, hi] = ClosestPeers::SoupBox(soup);
    double diagonal2 = 0;
    for (int a = 0; a < 3; ++a) diagonal2 += double(hi[a] - lo[a]) * double(hi[a] - lo[a]);
    f.host[kNear] = MeshGen::PointsNearSurface(soup, 1'000'000, float(0.01 * std::sqrt(diagonal2)), 11);
    f.host[kUniform] = MeshGen::PointsInBox(soup, 200'000, 12);
    for (int set = 0; set < 2; ++set) {
        for (const auto& p : f.host[set]) {
            const auto u = MeshQueries::ToIntegerUnitPoint(p, kIE);
            f.unit[set].push_back({float(u[0]), float(u[1]), float(u[2])});
        }
    }
    // Every index is built (and Open3D's scene committed) before any timing.
    f.embree = std::make_unique<ClosestPeers::EmbreeClosestPoints>(f.peerMesh);
    f.open3d = std::make_unique<ClosestPeers::Open3DClosestPoints>(f.peerMesh);
    Check(f);
    return f;
}

// Args: shape, points, library, threads (0 = all).
void BM_ClosestQps(benchmark::State& state) {
    Fixture& f = Get(static_cast<Shape>(state.range(0)));
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    const int set = static_cast<int>(state.range(1));
    const auto library = static_cast<Library>(state.range(2));
    const int threads = state.range(3) == 0 ? AllThreads() : static_cast<int>(state.range(3));
    const std::size_t n = f.host[set].size();
    std::vector<std::optional<MeshQueries::ClosestPoint>> ours(library == kZorbel ? n : 0);
    std::vector<PeerAnswer> theirs(library == kZorbel ? 0 : n);
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        switch (library) {
            case kZorbel:
                arena.execute([&] {
                    MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()), f.host[set],
                                                   std::numeric_limits<double>::infinity(), ours);
                });
                break;
            case kEmbree: arena.execute([&] { f.embree->Query(f.unit[set], theirs); }); break;
            case kOpen3D: f.open3d->Query(f.unit[set], threads, theirs); break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["closest_qps"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "points", "library", "threads"});
    for (const int shape : {kSphere, kBone})
        for (const int points : {kNear, kUniform})
            for (const int library : {kZorbel, kEmbree, kOpen3D})
                for (const int threads : {1, 0}) b->Args({shape, points, library, threads});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ClosestQps)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
