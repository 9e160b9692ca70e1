// Signed distances and inside tests side by side: this library (GetSignedDistances, AreInside),
// CGAL (Side_of_triangle_mesh, with an AABB tree's distance for the signed distance) and Open3D
// (RaycastingScene::ComputeSignedDistance and ComputeOccupancy), on the same meshes and points, in
// the same integer geometry.
//
// For every mesh it first answers every point with every library (untimed) and compares the sides
// with an exact ray-parity test (bench/peers/ExactRayParity.h): how many answers of each library
// are wrong, and where this library and a peer disagree, which of them was right. Then Google
// Benchmark times each batch on one thread and on all threads (items per second = queries per
// second). Flags: --quick (100k-triangle meshes, 20k points per set), --points=N (points per set,
// default 100000); Google Benchmark's own flags pass through (e.g. --benchmark_out=FILE).

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MeshQueries/InsideTest.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/SignedDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "bench/peers/ExactRayParity.h"
#include "bench/peers/NearestTriangleIndex.h"
#include "bench/peers/SidePeers.h"
#include "tools/meshgen/MeshGenerators.h"

namespace PeerBench {
namespace {

constexpr std::int32_t kIe = 1000;

struct PointSet {
    std::string name;
    std::vector<QueryPoint> queries;
    std::vector<std::array<float, 3>> host;
};

struct MeshContext {
    std::string name;
    std::size_t triangles = 0;
    std::unique_ptr<MStlBase> mesh;
    std::unique_ptr<CgalSidePeer> cgal;
    std::unique_ptr<Open3dSidePeer> open3d;
    std::vector<PointSet> sets;
};

IntegerMesh ToIntegerMesh(const MeshGen::TriangleSoup& soup) {
    IntegerMesh mesh;
    for (const auto& p : soup.vertices)
        mesh.vertices.push_back({double(std::lround(double(p[0]) * kIe)), double(std::lround(double(p[1]) * kIe)),
                                 double(std::lround(double(p[2]) * kIe))});
    mesh.triangles = soup.triangles;
    return mesh;
}

PointSet MakeSet(std::string name, const std::vector<std::array<float, 3>>& points) {
    PointSet set{std::move(name), {}, points};
    for (const auto& p : points) set.queries.push_back({p, MeshQueries::ToIntegerUnitPoint(p, kIe)});
    return set;
}

NoxMesh::StlBase::Handle::StlConstHandle Handle(const MeshContext& c) {
    return NoxMesh::StlBase::Handle::StlConstHandle(c.mesh.get());
}

// Every library's sides for one set, all threads: 1 inside, 0 outside.
struct Answers {
    std::string library;
    std::vector<std::uint8_t> inside;
};

std::vector<Answers> AnswerAll(const MeshContext& c, const PointSet& set) {
    const std::size_t n = set.queries.size();
    std::vector<Answers> all;
    {
        std::vector<std::optional<double>> d(n);
        MeshQueries::GetSignedDistances(Handle(c), set.host, std::numeric_limits<double>::infinity(), d);
        Answers a{"zorbel signed", std::vector<std::uint8_t>(n)};
        for (std::size_t i = 0; i < n; ++i) a.inside[i] = d[i] && std::signbit(*d[i]) ? 1 : 0;
        all.push_back(std::move(a));
        auto inside = std::make_unique<bool[]>(n);
        MeshQueries::AreInside(Handle(c), set.host, std::span<bool>(inside.get(), n));
        Answers b{"zorbel inside", std::vector<std::uint8_t>(n)};
        for (std::size_t i = 0; i < n; ++i) b.inside[i] = inside[i] ? 1 : 0;
        all.push_back(std::move(b));
    }
    {
        std::vector<double> d(n);
        c.cgal->SignedDistances(set.queries, d);
        Answers a{"cgal signed", std::vector<std::uint8_t>(n)};
        for (std::size_t i = 0; i < n; ++i) a.inside[i] = d[i] < 0 ? 1 : 0;
        all.push_back(std::move(a));
        Answers b{"cgal inside", std::vector<std::uint8_t>(n)};
        c.cgal->Inside(set.queries, b.inside);
        all.push_back(std::move(b));
    }
    {
        std::vector<double> d(n);
        c.open3d->SignedDistances(set.queries, d, 0);
        Answers a{"open3d signed", std::vector<std::uint8_t>(n)};
        for (std::size_t i = 0; i < n; ++i) a.inside[i] = d[i] < 0 ? 1 : 0;
        all.push_back(std::move(a));
        Answers b{"open3d inside", std::vector<std::uint8_t>(n)};
        c.open3d->Inside(set.queries, b.inside, 0);
        all.push_back(std::move(b));
    }
    return all;
}

// Prints, for one mesh and set: how many points the exact test decides, each library's wrong
// answers (and of them, inside points called outside), and for each peer answer against this
// library's answer of the same kind, where they differ and who was right.
void ReportAgreement(const MeshContext& c, const PointSet& set, const ExactRayParity& exact) {
    const std::vector<Answers> all = AnswerAll(c, set);
    std::vector<ExactSide> truth(set.queries.size());
    std::size_t decided = 0, inside = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        truth[i] = exact.Side(set.queries[i].unit);
        decided += truth[i] != ExactSide::Undecided;
        inside += truth[i] == ExactSide::Inside;
    }
    std::printf("%s, %s points: %zu of %zu decided by the exact test, %zu inside\n", c.name.c_str(), set.name.c_str(),
                decided, truth.size(), inside);
    auto wrong = [&](const Answers& a, std::size_t i) {
        return truth[i] != ExactSide::Undecided && (a.inside[i] == 1) != (truth[i] == ExactSide::Inside);
    };
    for (const Answers& a : all) {
        std::size_t bad = 0, missedInside = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (!wrong(a, i)) continue;
            ++bad;
            missedInside += truth[i] == ExactSide::Inside;
        }
        std::printf("  %-14s wrong %zu (inside called outside %zu)\n", a.library.c_str(), bad, missedInside);
    }
    for (std::size_t peer = 2; peer < all.size(); ++peer) {
        const Answers& ours = all[peer % 2];
        std::size_t differ = 0, oursRight = 0, theirsRight = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (truth[i] == ExactSide::Undecided || ours.inside[i] == all[peer].inside[i]) continue;
            ++differ;
            (wrong(ours, i) ? theirsRight : oursRight) += 1;
        }
        std::printf("  %s vs %s: differ on %zu, zorbel right %zu, %s right %zu\n", ours.library.c_str(),
                    all[peer].library.c_str(), differ, oursRight, all[peer].library.c_str(), theirsRight);
    }
    std::fflush(stdout);
}

// Runs `work` on one thread (threads == 1) or in the default arena.
template <class Work>
void OnThreads(int threads, const Work& work) {
    if (threads == 1) {
        tbb::task_arena(1).execute(work);
    } else {
        work();
    }
}

void Register(const MeshContext& c, const PointSet& set) {
    const int all = tbb::info::default_concurrency();
    for (const int threads : {1, all}) {
        const std::string suffix = "/" + c.name + "/" + set.name + "/threads:" + std::to_string(threads);
        const std::size_t n = set.queries.size();
        const auto add = [&](const std::string& name, std::function<void()> batch) {
            benchmark::RegisterBenchmark((name + suffix).c_str(), [batch, n](benchmark::State& state) {
                for (auto _ : state) batch();
                state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
            })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
        };
        add("zorbel_signed", [&c, &set, threads, n] {
            std::vector<std::optional<double>> d(n);
            OnThreads(threads, [&] {
                MeshQueries::GetSignedDistances(Handle(c), set.host, std::numeric_limits<double>::infinity(), d);
            });
            benchmark::DoNotOptimize(d.data());
        });
        add("zorbel_inside", [&c, &set, threads, n] {
            auto inside = std::make_unique<bool[]>(n);
            OnThreads(threads, [&] { MeshQueries::AreInside(Handle(c), set.host, std::span<bool>(inside.get(), n)); });
            benchmark::DoNotOptimize(inside.get());
        });
        add("cgal_signed", [&c, &set, threads, n] {
            std::vector<double> d(n);
            OnThreads(threads, [&] { c.cgal->SignedDistances(set.queries, d); });
            benchmark::DoNotOptimize(d.data());
        });
        add("cgal_inside", [&c, &set, threads, n] {
            std::vector<std::uint8_t> inside(n);
            OnThreads(threads, [&] { c.cgal->Inside(set.queries, inside); });
            benchmark::DoNotOptimize(inside.data());
        });
        add("open3d_signed", [&c, &set, threads, n] {
            std::vector<double> d(n);
            c.open3d->SignedDistances(set.queries, d, threads == 1 ? 1 : 0);
            benchmark::DoNotOptimize(d.data());
        });
        add("open3d_inside", [&c, &set, threads, n] {
            std::vector<std::uint8_t> inside(n);
            c.open3d->Inside(set.queries, inside, threads == 1 ? 1 : 0);
            benchmark::DoNotOptimize(inside.data());
        });
    }
}

}  // namespace
}  // namespace PeerBench

int main(int argc, char** argv) {
    using namespace PeerBench;
    // Open3D runs its loops with OpenMP, whose idle threads would otherwise spin after every call
    // and take the cores from whatever is measured next.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    bool quick = false;
    std::size_t points = 100000;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            points = 20000;
        } else if (std::strncmp(argv[i], "--points=", 9) == 0) {
            points = std::stoul(argv[i] + 9);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    MUnit::SetIE(kIe);

    const std::size_t triangles = quick ? 100000 : 1000000;
    const std::string label = quick ? "100k" : "1M";
    struct Case {
        std::string name;
        std::function<MeshGen::TriangleSoup()> make;
    };
    const std::vector<Case> cases = {
        {"sphere-" + label, [=] { return MeshGen::BumpySphere(triangles, 50.0f, 1); }},
        {"bone-" + label, [=] { return MeshGen::Bone(triangles, 300.0f, 2); }},
    };
    std::deque<MeshContext> contexts;
    for (const Case& c : cases) {
        const MeshGen::TriangleSoup soup = c.make();
        MeshContext& context = contexts.emplace_back();
        context.name = c.name;
        context.triangles = soup.triangles.size();
        context.mesh = MeshGen::ToMesh(soup, kIe);
        const IntegerMesh integer = ToIntegerMesh(soup);
        context.cgal = std::make_unique<CgalSidePeer>(integer);
        context.open3d = std::make_unique<Open3dSidePeer>(integer);
        // Near the surface (within 0.05 length units, where sides are hard) and spread over the box.
        context.sets.push_back(MakeSet("near", MeshGen::PointsNearSurface(soup, points, 0.05f, 11)));
        context.sets.push_back(MakeSet("box", MeshGen::PointsInBox(soup, points, 12)));
        const ExactRayParity exact(integer.vertices, integer.triangles);
        for (const PointSet& set : context.sets) ReportAgreement(context, set, exact);
        for (const PointSet& set : context.sets) Register(context, set);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
