// Closest-triangle queries on one thread: points near the surface and points spread over the
// mesh's box, unbounded and within 1% of the box diagonal.

#include <cmath>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/detail/ClosestTriangleSearch.h"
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

const QueryFixture& Fixture(Shape shape, std::size_t n) {
    static std::map<std::pair<Shape, std::size_t>, std::unique_ptr<QueryFixture>> cache;
    auto& slot = cache[{shape, n}];
    if (slot) return *slot;
    slot = std::make_unique<QueryFixture>();
    const TriangleSet& set = Triangles(shape, n);
    QueryFixture& f = *slot;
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

// Args: triangles, shape (0 sphere, 1 bone), points (0 near the surface, 1 spread), bounded.
void BM_FindClosest(benchmark::State& state) {
    const QueryFixture& f = Fixture(state.range(1) == 0 ? Shape::Sphere : Shape::Bone, std::size_t(state.range(0)));
    const std::vector<Point3>& queries = state.range(2) == 0 ? f.near : f.spread;
    const double bound =
        state.range(3) ? f.squaredOnePercentOfDiagonal : std::numeric_limits<double>::infinity();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const ClosestTriangleResult result = FindClosestTriangle(f.tree, queries[i], bound);
        found += result.best != nullptr;
        benchmark::DoNotOptimize(result.best);
        i = (i + 1) % queries.size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_FindClosest)
    ->ArgNames({"tris", "bone", "spread", "bounded"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
