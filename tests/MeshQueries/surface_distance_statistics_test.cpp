// Area-weighted distance statistics and per-vertex distances, against brute-force computations.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "MeshQueries/VertexDistances.h"

namespace {

using namespace ComparisonMeshes;
using MeshQueries::GetSurfaceDistanceStatistics;
using MeshQueries::SurfaceDistanceStatistics;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;

// The documented sampling, written out plainly: per triangle k^2 sub-triangle centres with
// k = ceil(sqrt(area * density)) (at least 1), each weighing area / k^2; every sample measured
// against every triangle of B.
SurfaceDistanceStatistics BruteForceStatistics(const MStlBase& a, const MStlBase& b, double density) {
    const auto target = ozbl_test::MeshTriangles(b);
    std::vector<std::pair<double, double>> samples;  // distance, weight
    for (const auto& t : AllTriangles(a)) {
        Point3 e0, e1;
        for (int i = 0; i < 3; ++i) e0[i] = (t[1][i] - t[0][i]) / kIe, e1[i] = (t[2][i] - t[0][i]) / kIe;
        const double area = 0.5 * std::hypot(e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                                             e0[0] * e1[1] - e0[1] * e1[0]);
        const int k = std::max(1, int(std::ceil(std::sqrt(area * density))));
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) {
                // Cell (i, j) of the parameter square holds an upright sub-triangle when i + j < k and
                // an upside-down one when i + j < k - 1.
                for (double shift : {1.0 / 3.0, 2.0 / 3.0}) {
                    if (i + j + (shift > 0.5 ? 1 : 0) >= k) continue;
                    const double u = (i + shift) / k, v = (j + shift) / k;
                    Point3 p;
                    for (int c = 0; c < 3; ++c) p[c] = t[0][c] + u * (t[1][c] - t[0][c]) + v * (t[2][c] - t[0][c]);
                    samples.push_back({BruteForceDistance(target, p), area / (double(k) * k)});
                }
            }
        }
    }
    SurfaceDistanceStatistics s;
    double sum = 0.0, squares = 0.0;
    for (auto [d, w] : samples) {
        s.area += w;
        sum += w * d;
        squares += w * d * d;
    }
    s.mean = sum / s.area;
    s.rms = std::sqrt(squares / s.area);
    std::sort(samples.begin(), samples.end());
    auto quantile = [&](double q) {
        double running = 0.0;
        for (auto [d, w] : samples)
            if ((running += w) >= q * s.area) return d;
        return samples.back().first;
    };
    s.median = quantile(0.5);
    s.p95 = quantile(0.95);
    s.max = samples.back().first;
    s.samples = samples.size();
    return s;
}

TEST(SurfaceDistanceStatistics, MatchBruteForceOnSmallMeshes) {
    struct Case {
        const char* name;
        Soup a, b;
        double density;
    };
    const Case cases[] = {
        {"two bumpy spheres, one sample per triangle", MeshGen::BumpySphere(300, 10.0f, 1), MeshGen::BumpySphere(500, 11.0f, 2), 0.0},
        {"two bumpy spheres, several per triangle", MeshGen::BumpySphere(300, 10.0f, 1), MeshGen::BumpySphere(500, 11.0f, 2), 2.0},
        {"a box against a shifted box", Box(4.0f), Box(4.0f, {1.0f, 0.5f, 0.0f}), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = ToMesh(c.a), b = ToMesh(c.b);
        const SurfaceDistanceStatistics got = GetSurfaceDistanceStatistics(Handle(a.get()), Handle(b.get()), c.density);
        const SurfaceDistanceStatistics want = BruteForceStatistics(*a, *b, c.density);
        // The oracle places its samples with differently rounded parameters; where a sample lies on
        // B, its distance is rounding noise of the formula (about 1e-8 of the triangle's size).
        auto close = [](double x, double y) { return std::abs(x - y) <= 1e-12 * y + 1e-7; };
        EXPECT_EQ(got.samples, want.samples);
        EXPECT_PRED2(close, got.area, want.area);
        EXPECT_PRED2(close, got.mean, want.mean);
        EXPECT_PRED2(close, got.rms, want.rms);
        EXPECT_PRED2(close, got.median, want.median);
        EXPECT_PRED2(close, got.p95, want.p95);
        EXPECT_PRED2(close, got.max, want.max);
    }
}

TEST(SurfaceDistanceStatistics, WeightByAreaOnALinearDistance) {
    // A square [0, 10]^2 in z = 0, two triangles of equal area, against a wall in the plane x = 0
    // that covers it: the distance is x, uniform over the square. The centre rule integrates a
    // linear function exactly, so the mean is 5; the rest approach 10/sqrt(3), 5 and 9.5 as the
    // sub-triangles shrink (here to about 0.25).
    const Soup square = Triangles({{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}}, {{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}}}});
    const Soup wall = Triangles({{{{0, -5, -5}, {0, 15, -5}, {0, 15, 5}}}, {{{0, -5, -5}, {0, 15, 5}, {0, -5, 5}}}});
    const auto a = ToMesh(square), b = ToMesh(wall);
    const SurfaceDistanceStatistics s = GetSurfaceDistanceStatistics(Handle(a.get()), Handle(b.get()), 16.0);
    EXPECT_NEAR(s.area, 100.0, 1e-9);
    EXPECT_NEAR(s.mean, 5.0, 1e-9);
    EXPECT_NEAR(s.rms, 10.0 / std::sqrt(3.0), 1e-3);
    EXPECT_NEAR(s.median, 5.0, 0.25);
    EXPECT_NEAR(s.p95, 9.5, 0.25);
    EXPECT_LE(s.max, 10.0);
}

TEST(SurfaceDistanceStatistics, SameResultOnOneTwoAndAllThreads) {
    const auto a = ToMesh(MeshGen::BumpySphere(20000, 20.0f, 1)), b = ToMesh(MeshGen::BumpySphere(15000, 21.0f, 2));
    std::vector<SurfaceDistanceStatistics> results;
    for (int threads : {1, 2, tbb::info::default_concurrency()}) {
        tbb::task_arena arena(threads);
        results.push_back(arena.execute([&] { return GetSurfaceDistanceStatistics(Handle(a.get()), Handle(b.get()), 5.0); }));
    }
    for (const auto& r : results) {
        EXPECT_EQ(r.mean, results[0].mean);
        EXPECT_EQ(r.rms, results[0].rms);
        EXPECT_EQ(r.median, results[0].median);
        EXPECT_EQ(r.p95, results[0].p95);
        EXPECT_EQ(r.area, results[0].area);
    }
}

TEST(SurfaceDistanceStatistics, RefusesBadDensityAndEmptyMeshes) {
    const auto box = ToMesh(Box(1.0f));
    MStlBase empty;
    for (double density : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(GetSurfaceDistanceStatistics(Handle(box.get()), Handle(box.get()), density), std::invalid_argument);
    EXPECT_THROW(GetSurfaceDistanceStatistics(Handle(&empty), Handle(box.get()), 1.0), std::invalid_argument);
    EXPECT_THROW(GetSurfaceDistanceStatistics(Handle(box.get()), Handle(&empty), 1.0), std::invalid_argument);
}

TEST(MeshVertexTable, ListsDistinctVerticesInTheOrderFirstMet) {
    // Two surfaces; the second triangle shares two corners with the first.
    auto mesh = std::make_unique<MStlBase>(L"table");
    MStlVertex* v[5] = {mesh->AddVertex(0, 0, 0), mesh->AddVertex(1, 0, 0), mesh->AddVertex(0, 1, 0),
                        mesh->AddVertex(1, 1, 0), mesh->AddVertex(5, 5, 5)};
    MStlSurface* first = mesh->AddSurface(L"first");
    MStlSurface* second = mesh->AddSurface(L"second");
    mesh->AddTriangle(second, v[3], v[4], v[1]);  // second surface: walked after the first
    mesh->AddTriangle(first, v[2], v[0], v[1]);
    mesh->AddTriangle(first, v[1], v[3], v[2]);
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle(mesh.get()));
    const std::vector<const MStlVertex*> order = {v[2], v[0], v[1], v[3], v[4]};
    EXPECT_EQ(table.vertices, order);
    const std::vector<std::array<std::uint32_t, 3>> triangles = {{0, 1, 2}, {2, 3, 0}, {3, 4, 2}};
    EXPECT_EQ(table.triangles, triangles);
    ASSERT_EQ(table.handles.size(), 3u);
    EXPECT_EQ(&table.handles[2]->GetVertex(1), v[4]);
}

TEST(VertexDistances, MatchBruteForce) {
    const auto a = ToMesh(MeshGen::BumpySphere(2000, 10.0f, 4)), b = ToMesh(MeshGen::Bone(3000, 40.0f, 5));
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle(a.get()));
    const std::vector<double> distances = MeshQueries::GetVertexDistances(table, Handle(b.get()));
    ASSERT_EQ(distances.size(), table.vertices.size());
    const auto target = ozbl_test::MeshTriangles(*b);
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const MStlVertex& v = *table.vertices[i];
        EXPECT_EQ(distances[i], BruteForceDistance(target, {double(v.x), double(v.y), double(v.z)})) << i;
    }
}

}  // namespace
