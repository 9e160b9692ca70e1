// rays_qps: first hits per second for many rays on one mesh, this library's CastRays against Embree
// 3's rtcIntersect1 and Open3D's RaycastingScene cast_rays, on the same meshes and rays, on one
// thread and on all threads.
//
// Meshes from tools/meshgen at IE = 1000: a bumpy sphere of radius 100 and a bone 300 long, about a
// million triangles each. Rays: 1M picking rays, from a sphere twice the mesh's box around it towards
// random points of the surface (nearly all hit), and 1M rays from points uniform in the box in random
// directions (those from inside hit, many from outside miss), in the random order the generator
// gives them. The peers get the rays in the mesh's integer unit in float; this library gets the same
// rays in the host's unit in double (origin and direction divided by IE, so that t is the same).
// Every library answers all rays in one call; one iteration casts every ray once. Before the timings
// each peer's hits are checked against ours on the first 10,000 rays.
//
//   ozbl_ray_peers_bench                                   (all, a few minutes)
//   ozbl_ray_peers_bench --benchmark_filter=shape:0/rays:0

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

#include "MeshQueries/RayCast.h"
#include "Platform/Mesh/MStlBase.h"
#include "bench/peers/EmbreeRays.h"
#include "bench/peers/Open3DRays.h"
#include "bench/peers/PeerMeshOfSoup.h"
#include "bench/peers/RayPeers.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using RayPeers::PeerHit;
using RayPeers::PeerRay;

constexpr std::int32_t kIE = 1000;
constexpr std::size_t kTriangles = 1'000'000;
constexpr std::size_t kRays = 1'000'000;
constexpr std::size_t kChecked = 10'000;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

enum Shape : int { kSphere, kBone };
enum Rays : int { kPicking, kFromBox };
enum Library : int { kZorbel, kEmbree, kOpen3D };

struct RaySet {
    std::vector<PeerRay> unit;                   // integer unit, float
    std::vector<std::array<double, 3>> origins;  // host unit, double
    std::vector<std::array<double, 3>> directions;
};

struct Fixture {
    std::unique_ptr<MStlBase> mesh;
    RayPeers::PeerMesh peerMesh;
    RaySet rays[2];
    std::unique_ptr<RayPeers::EmbreeRays> embree;
    std::unique_ptr<RayPeers::Open3DRays> open3d;
    std::string problem;  // set when Embree disagrees with us
    // Of the first kChecked rays of each set, those where Open3D disagrees with us. Debian's Open3D
    // 0.16.1 reports no hit at all for its rays on some machines (its closest-point queries work;
    // its ray mask against Debian's Embree is suspected, see signed.md), so its figures are shown
    // with this count rather than refused: where it is high they are for rays that miss everything.
    std::size_t open3dDisagreeing[2] = {0, 0};
};

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// splitmix64, as the mesh generators draw.
struct Random {
    std::uint64_t state;
    double Unit() {  // in [-1, 1)
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return double(z >> 11) * 0x1p-52 - 1.0;
    }
};

void AddRay(RaySet& set, const std::array<double, 3>& origin, const std::array<double, 3>& direction) {
    PeerRay ray;
    for (int a = 0; a < 3; ++a) {
        ray.origin[a] = static_cast<float>(origin[a] * kIE);
        ray.direction[a] = static_cast<float>(direction[a] * kIE);
    }
    set.unit.push_back(ray);
    set.origins.push_back({double(ray.origin[0]) / kIE, double(ray.origin[1]) / kIE, double(ray.origin[2]) / kIE});
    set.directions.push_back(
        {double(ray.direction[0]) / kIE, double(ray.direction[1]) / kIE, double(ray.direction[2]) / kIE});
}

// Each peer's hits against ours: hit or miss and t (float accuracy). A ray that grazes an edge may
// be a hit for one and a miss for another; more than one in a thousand of those is a problem for
// Embree, and is counted for Open3D (see Fixture).
void Check(Fixture& f) {
    for (int set = 0; set < 2; ++set) {
        const std::size_t n = std::min(kChecked, f.rays[set].unit.size());
        std::vector<std::optional<MeshQueries::RayHit>> ours(n);
        MeshQueries::CastRays(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()),
                              std::span(f.rays[set].origins).first(n), std::span(f.rays[set].directions).first(n),
                              kUnbounded, ours);
        std::vector<PeerHit> embree(n), open3d(n);
        f.embree->Cast(std::span(f.rays[set].unit).first(n), embree);
        f.open3d->Cast(std::span(f.rays[set].unit).first(n), 0, open3d);
        std::size_t embreeOff = 0, open3dOff = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto off = [&](const PeerHit& theirs) {
                if (!ours[i]) return std::isfinite(theirs.t);
                return !(std::abs(double(theirs.t) - ours[i]->t) <= 1e-4 * ours[i]->t + 1e-3);
            };
            embreeOff += off(embree[i]) ? 1 : 0;
            open3dOff += off(open3d[i]) ? 1 : 0;
        }
        if (embreeOff * 1000 > n) f.problem = "Embree disagrees on " + std::to_string(embreeOff) + " rays";
        f.open3dDisagreeing[set] = open3dOff;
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
    std::array<double, 3> centre;
    double radius2 = 0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = 0.5 * (double(lo[a]) + double(hi[a]));
        radius2 += 0.25 * double(hi[a] - lo[a]) * double(hi[a] - lo[a]);
    }
    const double reach = 2.0 * std::sqrt(radius2);

    Random random{23};
    for (const auto& target : MeshGen::PointsNearSurface(soup, kRays, 0.0f, 31)) {
        std::array<double, 3> u{random.Unit(), random.Unit(), random.Unit()};
        const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        std::array<double, 3> origin, direction;
        for (int a = 0; a < 3; ++a) {
            origin[a] = centre[a] + reach * u[a] / (length > 0 ? length : 1.0);
            direction[a] = double(target[a]) - origin[a];
        }
        AddRay(f.rays[kPicking], origin, direction);
    }
    for (const auto& start : MeshGen::PointsInBox(soup, kRays, 32)) {
        AddRay(f.rays[kFromBox], {double(start[0]), double(start[1]), double(start[2])},
               {random.Unit(), random.Unit(), random.Unit()});
    }
    // Every index is built (and Open3D's scene committed) before any timing.
    f.embree = std::make_unique<RayPeers::EmbreeRays>(f.peerMesh);
    f.open3d = std::make_unique<RayPeers::Open3DRays>(f.peerMesh);
    Check(f);
    return f;
}

// Args: shape, rays, library, threads (0 = all).
void BM_RaysQps(benchmark::State& state) {
    Fixture& f = Get(static_cast<Shape>(state.range(0)));
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    const RaySet& rays = f.rays[state.range(1)];
    const auto library = static_cast<Library>(state.range(2));
    const int threads = state.range(3) == 0 ? AllThreads() : static_cast<int>(state.range(3));
    const std::size_t n = rays.unit.size();
    std::vector<std::optional<MeshQueries::RayHit>> ours(library == kZorbel ? n : 0);
    std::vector<PeerHit> theirs(library == kZorbel ? 0 : n);
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        switch (library) {
            case kZorbel:
                arena.execute([&] {
                    MeshQueries::CastRays(NoxMesh::StlBase::Handle::StlConstHandle(f.mesh.get()), rays.origins,
                                          rays.directions, kUnbounded, ours);
                });
                break;
            case kEmbree: arena.execute([&] { f.embree->Cast(rays.unit, theirs); }); break;
            case kOpen3D: f.open3d->Cast(rays.unit, threads, theirs); break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["rays/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
    if (library == kOpen3D) state.counters["disagreeing_of_10k"] = double(f.open3dDisagreeing[state.range(1)]);
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "rays", "library", "threads"});
    for (const int shape : {kSphere, kBone})
        for (const int rays : {kPicking, kFromBox})
            for (const int library : {kZorbel, kEmbree, kOpen3D})
                for (const int threads : {1, 0}) b->Args({shape, rays, library, threads});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RaysQps)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
