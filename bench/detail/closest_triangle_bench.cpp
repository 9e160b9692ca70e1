// Closest-triangle queries on one thread: points near the surface and points spread over the
// mesh's box, unbounded and within 1% of the box diagonal.

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "bench/detail/TriangleTreeFixture.h"

namespace {

using namespace ozbl_bench;
using MeshQueries::detail::ClosestTriangleResult;
using MeshQueries::detail::FindClosestTriangle;
using MeshQueries::detail::Point3;

struct QueryFixture {
    TriangleObjectTree tree;
    std::vector<Point3> near;
    std::vector<Point3> spread;
    double squaredOnePercentOfDiagonal = 0;
};

std::vector<Point3> ToQueries(const std::vector<std::array<float, 3>>& points) {
    std::vector<Point3> queries;
    for (const auto& p : points) queries.push_back(MeshQueries::ToIntegerUnitPoint(p, kIE));
    return queries;
}

// The tree of a generated mesh with the query points; `cornerCopy` false builds it without the
// corner copy whatever its size.
const QueryFixture& Fixture(Shape shape, std::size_t n, bool cornerCopy = true) {
    static std::map<std::tuple<Shape, std::size_t, bool>, std::unique_ptr<QueryFixture>> cache;
    auto& slot = cache[{shape, n, cornerCopy}];
    if (slot) return *slot;
    slot = std::make_unique<QueryFixture>();
    const TriangleSet& set = Triangles(shape, n);
    QueryFixture& f = *slot;
    if (!cornerCopy) f.tree.cornerCopy.SetMinObjects(~std::uint64_t{0});
    f.tree.objects = set.handles;
    f.tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(set.boxes));
    f.near = ToQueries(MeshGen::PointsNearSurface(set.soup, 4096, 1.0f, 5));
    f.spread = ToQueries(MeshGen::PointsInBox(set.soup, 4096, 6));
    double diagonal2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double extent = double(f.tree.root.box.max[a]) - f.tree.root.box.min[a];
        diagonal2 += extent * extent;
    }
    f.squaredOnePercentOfDiagonal = diagonal2 * 1e-4;
    return f;
}

void RunQueries(benchmark::State& state, const QueryFixture& f, bool spread, bool bounded) {
    const std::vector<Point3>& queries = spread ? f.spread : f.near;
    const double bound = bounded ? f.squaredOnePercentOfDiagonal : std::numeric_limits<double>::infinity();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const ClosestTriangleResult result = FindClosestTriangle(f.tree, queries[i], bound);
        found += result.best != nullptr;
        benchmark::DoNotOptimize(result.best);
        i = (i + 1) % queries.size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

// Args: triangles, shape (0 sphere, 1 bone), points (0 near the surface, 1 spread), bounded.
void BM_FindClosest(benchmark::State& state) {
    const QueryFixture& f = Fixture(state.range(1) == 0 ? Shape::Sphere : Shape::Bone, std::size_t(state.range(0)));
    RunQueries(state, f, state.range(2) != 0, state.range(3) != 0);
}

BENCHMARK(BM_FindClosest)
    ->ArgNames({"tris", "bone", "spread", "bounded"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The same queries on large trees built with the corner copy and without it; `copied` is the share
// of the objects whose corners the copy holds. Args: as BM_FindClosest, then copy.
void BM_FindClosestCornerCopy(benchmark::State& state) {
    const QueryFixture& f =
        Fixture(state.range(1) == 0 ? Shape::Sphere : Shape::Bone, std::size_t(state.range(0)), state.range(4) != 0);
    RunQueries(state, f, state.range(2) != 0, state.range(3) != 0);
    const MeshQueries::detail::CornerCopy& copy = f.tree.cornerCopy;
    std::size_t copied = 0;
    if (!copy.Empty()) {
        MeshQueries::detail::WalkObjectTree(f.tree, [&](std::uint64_t, std::uint64_t begin, std::uint64_t end,
                                                        const TriangleBox&, unsigned children) {
            if (children != 0) return;
            const auto* leaf = MeshQueries::detail::CornerCopy::LeafValues(copy.Values(), begin);
            for (std::uint64_t j = 0; j < end - begin; ++j) copied += MeshQueries::detail::CornerCopy::IsCopied(leaf, j);
        });
    }
    state.counters["copied"] = double(copied) / double(f.tree.objects.size());
    state.counters["copy_bytes_per_tri"] = double(copy.Bytes()) / double(f.tree.objects.size());
}

BENCHMARK(BM_FindClosestCornerCopy)
    ->ArgNames({"tris", "bone", "spread", "bounded", "copy"})
    ->ArgsProduct({{1000000, 4000000}, {0, 1}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The search from the root, with the tree's large-leaf index or without it (every triangle of a
// large leaf measured).
const Handle* Search(const TriangleObjectTree& tree, const Point3& point, bool indexed) {
    if (indexed) return FindClosestTriangle(tree, point, std::numeric_limits<double>::infinity()).best;
    const MeshQueries::detail::ClosestTriangleQuery query{{}, {point[0], point[1], point[2]}};
    MeshQueries::detail::ClosestTriangleSearch search{tree.objects, &query, std::numeric_limits<double>::infinity(),
                                                      nullptr};
    MeshQueries::detail::FindClosest(search, tree.root.children, 0, tree.objects.size());
    return search.best;
}

// Fans: a cylinder of 16,000 triangles whose two caps are fans of 4,000, and a sphere whose poles
// are fans of 10,000. Points in a ball of 0.5 mm around a fan's centre against points in the same
// ball around a point of the cylinder's side or the sphere's equator.
struct FanFixture {
    std::unique_ptr<TriangleSet> set;
    TriangleObjectTree tree;
    std::vector<Point3> atFan, atSide;
};

const FanFixture& Fans(int mesh) {
    static std::map<int, std::unique_ptr<FanFixture>> cache;
    auto& slot = cache[mesh];
    if (slot) return *slot;
    slot = std::make_unique<FanFixture>();
    FanFixture& f = *slot;
    // Vertex 0 is the top cap's centre or the north pole.
    f.set = MakeTriangleSet(mesh == 0 ? MeshGen::Cylinder(4000, 10.0f, 40.0f) : MeshGen::PoleSphere(10000, 32, 30.0f));
    const std::array<float, 3> side = mesh == 0 ? std::array<float, 3>{10.0f, 0.0f, 0.0f}
                                                : std::array<float, 3>{0.0f, 30.0f, 0.0f};
    f.tree.objects = f.set->handles;
    f.tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(f.set->boxes));
    f.atFan = ToQueries(MeshGen::PointsInBall(f.set->soup.vertices[0], 0.5f, 4096, 3));
    f.atSide = ToQueries(MeshGen::PointsInBall(side, 0.5f, 4096, 4));
    return f;
}

// Args: mesh (0 cylinder with caps of 4,000, 1 sphere with poles of 10,000), at the fan, indexed.
void BM_FanQueries(benchmark::State& state) {
    const FanFixture& f = Fans(int(state.range(0)));
    const std::vector<Point3>& queries = state.range(1) ? f.atFan : f.atSide;
    const bool indexed = state.range(2) != 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Search(f.tree, queries[i], indexed));
        i = (i + 1) % queries.size();
    }
    state.counters["index_bytes_per_triangle"] = double(f.tree.leafIndex.Bytes()) / double(f.tree.objects.size());
}

BENCHMARK(BM_FanQueries)
    ->ArgNames({"sphere", "fan", "indexed"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Where the side index starts to pay: one leaf of m triangles (a cylinder's cap, which the split
// rule keeps whole), points in a ball around its centre of a tenth of its radius, scanned or
// indexed (a leaf below the indexed size is reported as an error). Args: triangles, indexed.
void BM_LargeLeaf(benchmark::State& state) {
    const auto m = std::uint32_t(state.range(0));
    MeshGen::TriangleSoup cap = MeshGen::Cylinder(m, 10.0f, 40.0f);
    const std::array<float, 3> centre = cap.vertices[0];
    cap.triangles.resize(m);  // the top cap only
    const auto set = MakeTriangleSet(std::move(cap));
    TriangleObjectTree tree;
    tree.objects = set->handles;
    tree._Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(set->boxes));
    const bool indexed = state.range(1) != 0;
    if (tree.root.children != nullptr || (indexed && tree.leafIndex.Find(0, m) == nullptr)) {
        state.SkipWithError("not one indexed leaf");
        return;
    }
    const auto queries = ToQueries(MeshGen::PointsInBall(centre, 1.0f, 1024, 5));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Search(tree, queries[i], indexed));
        i = (i + 1) % queries.size();
    }
}

BENCHMARK(BM_LargeLeaf)
    ->ArgNames({"tris", "indexed"})
    ->ArgsProduct({{8, 12, 16, 24, 32, 64, 256}, {0, 1}})
    ->Unit(benchmark::kNanosecond);

}  // namespace

// Bounded queries as the peers benchmark makes them (points moved off the surface by up to 1% of
// the box diagonal, searched within 0.5%: about half find nothing), on the tree with its slab index
// and on the same tree without it, both without the corner copy (trees of a million objects get
// the copy and no slabs). Args: triangles, shape (0 sphere, 1 bone), slabs.
struct BoundedFixture {
    TriangleObjectTree withSlabs, withoutSlabs;
    std::vector<Point3> points;
    double squaredBound = 0;
};

const BoundedFixture& Bounded(Shape shape, std::size_t n) {
    static std::map<std::pair<Shape, std::size_t>, std::unique_ptr<BoundedFixture>> cache;
    auto& slot = cache[{shape, n}];
    if (slot) return *slot;
    slot = std::make_unique<BoundedFixture>();
    const TriangleSet& set = Triangles(shape, n);
    BoundedFixture& f = *slot;
    for (TriangleObjectTree* tree : {&f.withSlabs, &f.withoutSlabs}) {
        tree->cornerCopy.SetMinObjects(~std::uint64_t{0});
        tree->objects = set.handles;
        tree->_Construct(TriangleObjectTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(set.boxes));
    }
    f.withoutSlabs.slabIndex.Clear();
    double diagonal2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double extent = double(f.withSlabs.root.box.max[a]) - f.withSlabs.root.box.min[a];
        diagonal2 += extent * extent;
    }
    const double diagonal = std::sqrt(diagonal2);
    f.points = ToQueries(MeshGen::PointsNearSurface(set.soup, 4096, float(0.01 * diagonal / kIE), 13));
    f.squaredBound = 0.005 * 0.005 * diagonal2;
    return f;
}

void BM_BoundedSlabs(benchmark::State& state) {
    const BoundedFixture& f = Bounded(state.range(1) == 0 ? Shape::Sphere : Shape::Bone, std::size_t(state.range(0)));
    const TriangleObjectTree& tree = state.range(2) ? f.withSlabs : f.withoutSlabs;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const ClosestTriangleResult result = FindClosestTriangle(tree, f.points[i], f.squaredBound);
        found += result.best != nullptr;
        benchmark::DoNotOptimize(result.best);
        i = (i + 1) % f.points.size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.counters["slab_bytes_per_triangle"] = double(f.withSlabs.slabIndex.Bytes()) / double(tree.objects.size());
}

BENCHMARK(BM_BoundedSlabs)
    ->ArgNames({"tris", "bone", "slabs"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kNanosecond);
