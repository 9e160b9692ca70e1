// The cost of a mesh's triangle tree through its property: the first query on a mesh (the build,
// with gathering and boxes), a repeated query, many threads querying one mesh, and the bare search
// on the same points for comparison.
//
//   meshqueries_bench --benchmark_filter=Repeated|Bare   (compare the per-query times)

#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/TriangleTreeBuild.h"
#include "MeshQueries/detail/tree/CollectObjectsAndBoxes.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Utils/PointUtils.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

constexpr std::size_t kTriangles = 1'000'000;
constexpr float kRadius = 100.0f;  // millimetre-like
constexpr double kBound = 3.0;
constexpr std::size_t kPoints = 1 << 14;

const MeshGen::TriangleSoup& Soup() {
    static const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(kTriangles, kRadius, 17);
    return soup;
}

// Query points up to 2 mm off the surface, or (`close`) up to 0.05 mm, where searches are short and
// the lookup's share of a query is largest.
const std::vector<std::array<float, 3>>& Points(bool close = false) {
    static const auto spread = MeshGen::PointsNearSurface(Soup(), kPoints, 2.0f, 23);
    static const auto near = MeshGen::PointsNearSurface(Soup(), kPoints, 0.05f, 29);
    return close ? near : spread;
}

// A mesh object whose property is created inside an arena of `threads` threads, so that its builds
// run with that concurrency.
std::unique_ptr<Vantor::MeshObject> MakeObject(int threads) {
    auto object = std::make_unique<Vantor::MeshObject>(L"sphere", MeshGen::ToMesh(Soup(), MUnit::GetIE()));
    const UIZorbelPointBase point(L"p", Points()[0]);
    tbb::task_arena(threads).execute([&] { Vantor::Utils::GetDistanceToStl(point, *object, kBound); });
    return object;
}

int AllThreads() { return static_cast<int>(std::thread::hardware_concurrency()); }

// Each iteration frees the tree record through a change event and queries once: one full build.
void BM_FirstQuery(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    auto object = MakeObject(threads);
    MStlBase* mesh = object->GetMesh();
    const MStlTriangle& first = mesh->GetSurface(0)->GetFirstTriangle()->GetData();
    auto* vertex = const_cast<MStlVertex*>(first.GetVertexPtr(0));
    const UIZorbelPointBase point(L"p", Points()[0]);
    for (auto _ : state) {
        state.PauseTiming();
        mesh->MoveVertex(vertex, vertex->x, vertex->y, vertex->z);  // raises event 0
        state.ResumeTiming();
        benchmark::DoNotOptimize(Vantor::Utils::GetDistanceToStl(point, *object, kBound));
    }
    state.counters["threads"] = threads;
    state.counters["triangles"] = static_cast<double>(mesh->GetNumberOfTriangles());
}
BENCHMARK(BM_FirstQuery)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sixteen threads query a mesh whose record was just freed: one builds, the others join that build.
void BM_FirstQueryFromSixteenThreads(benchmark::State& state) {
    constexpr int kThreads = 16;
    auto object = MakeObject(AllThreads());
    MStlBase* mesh = object->GetMesh();
    auto* vertex = const_cast<MStlVertex*>(mesh->GetSurface(0)->GetFirstTriangle()->GetData().GetVertexPtr(0));
    std::barrier sync(kThreads + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            const UIZorbelPointBase point(L"p", Points()[static_cast<std::size_t>(t)]);
            for (;;) {
                sync.arrive_and_wait();
                if (stop.load()) return;
                benchmark::DoNotOptimize(Vantor::Utils::GetDistanceToStl(point, *object, kBound));
                sync.arrive_and_wait();
            }
        });
    }
    for (auto _ : state) {
        state.PauseTiming();
        mesh->MoveVertex(vertex, vertex->x, vertex->y, vertex->z);
        state.ResumeTiming();
        sync.arrive_and_wait();  // release the queries
        sync.arrive_and_wait();  // all of them answered
    }
    stop = true;
    sync.arrive_and_wait();
    for (auto& t : pool) t.join();
}
BENCHMARK(BM_FirstQueryFromSixteenThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gathering of the triangles with their boxes alone, the first part of every build.
void BM_CollectObjectsAndBoxes(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    const auto mesh = MeshGen::ToMesh(Soup(), MUnit::GetIE());
    const NoxMesh::StlBase::Handle::StlConstHandle handle(mesh.get());
    const MeshQueries::SurfaceList surfaces = MeshQueries::MakeSurfaceList(handle);
    MeshQueries::detail::TriangleObjectTree tree;
    tree.accessor.function = MeshQueries::GetTriangleBox;
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        tree.objects.clear();
        auto cursor = MeshQueries::detail::TriangleCursor::Begin(surfaces.surfaces.data());
        const auto end = MeshQueries::detail::TriangleCursor::End(&surfaces.surfaces.back());
        arena.execute([&] {
            benchmark::DoNotOptimize(
                MeshQueries::detail::CollectObjectsAndBoxes(tree, cursor, end, mesh->GetNumberOfTriangles()));
        });
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_CollectObjectsAndBoxes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One shared mesh for the query benchmarks, built once.
Vantor::MeshObject& QueryObject() {
    static const auto object = MakeObject(AllThreads());
    return *object;
}

// The exported operation, called again and again on an unchanged mesh.
void BM_RepeatedQuery(benchmark::State& state) {
    const Vantor::MeshObject& object = QueryObject();
    std::vector<UIZorbelPointBase> points;
    points.reserve(Points().size());
    for (const auto& p : Points(state.range(0) != 0)) points.emplace_back(L"p", p);
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vantor::Utils::GetDistanceToStl(points[i++ % points.size()], object, kBound));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatedQuery)->ArgName("close")->Arg(0)->Arg(1)->Threads(1)->Threads(AllThreads())->Threads(16)->UseRealTime();

// The query points as GetDistanceToStl converts them.
std::vector<std::array<double, 3>> IntegerPoints(bool close) {
    const std::int32_t ie = MUnit::GetIE();
    std::vector<std::array<double, 3>> converted;
    for (const auto& p : Points(close)) converted.push_back(MeshQueries::ToIntegerUnitPoint(p, ie));
    return converted;
}

double Search(const MeshQueries::M3DTriangleTree& tree, const std::array<double, 3>& p, double bound) {
    return MeshQueries::detail::FindClosestTriangle(tree, p, bound * bound).squaredDistance;
}

// The property's lookup (reader lock, slot read, bit test) followed by the search.
void BM_LookupAndSearch(benchmark::State& state) {
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(QueryObject().GetMesh());
    const auto points = IntegerPoints(state.range(0) != 0);
    const double bound = MeshQueries::ToIntegerUnitLength(kBound, MUnit::GetIE());
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Search(*MeshQueries::GetTriangleTree(mesh), points[i++ % points.size()], bound));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupAndSearch)->ArgName("close")->Arg(0)->Arg(1)->Threads(1)->Threads(AllThreads())->Threads(16)->UseRealTime();

// The lookup alone: what a repeated query adds to the search.
void BM_Lookup(benchmark::State& state) {
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(QueryObject().GetMesh());
    for (auto _ : state) benchmark::DoNotOptimize(MeshQueries::GetTriangleTree(mesh));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup)->Threads(1)->Threads(AllThreads())->Threads(16)->UseRealTime();

// The search alone, on a tree obtained once.
void BM_BareSearch(benchmark::State& state) {
    const NoxMesh::StlBase::Handle::StlConstHandle mesh(QueryObject().GetMesh());
    const MeshQueries::M3DTriangleTree& tree = *MeshQueries::GetTriangleTree(mesh);
    const auto points = IntegerPoints(state.range(0) != 0);
    const double bound = MeshQueries::ToIntegerUnitLength(kBound, MUnit::GetIE());
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
    for (auto _ : state) benchmark::DoNotOptimize(Search(tree, points[i++ % points.size()], bound));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSearch)->ArgName("close")->Arg(0)->Arg(1)->Threads(1)->Threads(AllThreads())->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
