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

// The documented sampling, written out plainly: count = round(W * density) samples (at least 1)
// of weight W / count, triangle t (mesh order) taking those whose area position (j + 1/2) W / count
// falls into [P_t, P_t+1); its m samples at the centres number floor((i + 1/2) k^2 / m) of its
// k x k subdivision (upright cells row by row, then the upside-down ones); every sample measured
// against every triangle of B.
SurfaceDistanceStatistics BruteForceStatistics(const MStlBase& a, const MStlBase& b, double density) {
    const auto target = ozbl_test::MeshTriangles(b);
    const auto triangles = AllTriangles(a);
    std::vector<double> areas;
    double total = 0.0;
    for (const auto& t : triangles) {
        Point3 e0, e1;
        for (int i = 0; i < 3; ++i) e0[i] = (t[1][i] - t[0][i]) / kIe, e1[i] = (t[2][i] - t[0][i]) / kIe;
        areas.push_back(0.5 * std::hypot(e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                                         e0[0] * e1[1] - e0[1] * e1[0]));
        total += areas.back();
    }
    const double count = std::max(1.0, std::round(total * density));
    std::vector<std::pair<double, double>> samples;  // distance, weight
    double before = 0.0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        // Samples j with before <= (j + 1/2) W / count < before + area.
        auto firstAt = [&](double area) { return std::max(0.0, std::ceil(area * count / total - 0.5)); };
        const double from = firstAt(before), to = t + 1 == triangles.size() ? count : firstAt(before + areas[t]);
        before += areas[t];
        const int m = int(to - from);
        if (m <= 0) continue;
        int k = 1;
        while (k * k < m) ++k;
        std::vector<std::pair<double, double>> centres;  // (u, v) in ForEachSample's order
        for (int i = 0; i < k; ++i)
            for (int j = 0; i + j < k; ++j) centres.push_back({(i + 1.0 / 3.0) / k, (j + 1.0 / 3.0) / k});
        for (int i = 0; i + 1 < k; ++i)
            for (int j = 0; i + j + 1 < k; ++j) centres.push_back({(i + 2.0 / 3.0) / k, (j + 2.0 / 3.0) / k});
        for (int i = 0; i < m; ++i) {
            const auto [u, v] = centres[std::size_t((2 * i + 1) * k * k / (2 * m))];
            const auto& c = triangles[t];
            Point3 p;
            for (int a3 = 0; a3 < 3; ++a3) p[a3] = c[0][a3] + u * (c[1][a3] - c[0][a3]) + v * (c[2][a3] - c[0][a3]);
            samples.push_back({BruteForceDistance(target, p), total / count});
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
        {"fewer samples than triangles", MeshGen::BumpySphere(300, 10.0f, 1), MeshGen::BumpySphere(500, 11.0f, 2), 0.3},
        {"several samples per triangle", MeshGen::BumpySphere(300, 10.0f, 1), MeshGen::BumpySphere(500, 11.0f, 2), 7.0},
        {"a box against a shifted box", Box(4.0f), Box(4.0f, {1.0f, 0.5f, 0.0f}), 3.0},
        {"a single sample", Box(4.0f), Box(4.0f, {1.0f, 0.5f, 0.0f}), 1e-3},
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
    // that covers it: the distance is x, uniform over the square. At 8 samples per unit of area each
    // triangle takes 400 = 20^2 samples, all centres of its 20 x 20 subdivision; the centre rule
    // integrates a linear function exactly, so the mean is 5; the rest approach 10/sqrt(3), 5 and
    // 9.5 as the sub-triangles shrink (here to 0.5).
    const Soup square = Triangles({{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}}, {{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}}}});
    const Soup wall = Triangles({{{{0, -5, -5}, {0, 15, -5}, {0, 15, 5}}}, {{{0, -5, -5}, {0, 15, 5}, {0, -5, 5}}}});
    const auto a = ToMesh(square), b = ToMesh(wall);
    const SurfaceDistanceStatistics s = GetSurfaceDistanceStatistics(Handle(a.get()), Handle(b.get()), 8.0);
    EXPECT_EQ(s.samples, 800u);
    EXPECT_NEAR(s.area, 100.0, 1e-9);
    EXPECT_NEAR(s.mean, 5.0, 1e-9);
    EXPECT_NEAR(s.rms, 10.0 / std::sqrt(3.0), 2e-3);
    EXPECT_NEAR(s.median, 5.0, 0.5);
    EXPECT_NEAR(s.p95, 9.5, 0.5);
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

TEST(MeshVertexTable, NullMeshIsRefusedAndEmptyMeshGivesEmptyTable) {
    EXPECT_THROW(MeshQueries::GetMeshVertexTable(Handle()), std::invalid_argument);
    MStlBase empty;
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle(&empty));
    EXPECT_TRUE(table.vertices.empty());
    EXPECT_TRUE(table.triangles.empty());
    EXPECT_TRUE(table.handles.empty());
    // Measuring against a missing or empty mesh is refused, whatever the table.
    const auto box = ToMesh(Box(1.0f));
    const MeshQueries::MeshVertexTable boxTable = MeshQueries::GetMeshVertexTable(Handle(box.get()));
    EXPECT_THROW(MeshQueries::GetVertexDistances(boxTable, Handle()), std::invalid_argument);
    EXPECT_THROW(MeshQueries::GetVertexDistances(boxTable, Handle(&empty)), std::invalid_argument);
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
