// The nearest of many meshes: against a plain loop of FindClosestPoint over every mesh of the list
// (ties to the lowest index) on 100 small meshes with exact ties built in, the batch form against
// the single query on 1, 2 and all threads, and the lists that answer nothing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointAmongMeshes.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "TestMeshes.h"
#include "Utils/PointUtils.h"
#include "tests/support/DoubleBits.h"

namespace {

using MeshQueries::ClosestMeshPoint;
using MeshQueries::ClosestPoint;
using MeshQueries::FindClosestPoint;
using MeshQueries::FindClosestPointAmong;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Corners;

using ozbl_test::Bits;
using ozbl_test::kInf;

// The rule written as a loop: every mesh of the list asked on its own, the smallest distance
// winning and the first listed among equal ones.
std::optional<ClosestMeshPoint> NearestByLoop(const std::vector<StlConstHandle>& meshes, const std::array<float, 3>& p,
                                              double bound) {
    std::optional<ClosestMeshPoint> best;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const std::optional<ClosestPoint> answer = FindClosestPoint(meshes[m], p, bound);
        if (answer && (!best || answer->distance < best->closest.distance)) best = ClosestMeshPoint{m, *answer};
    }
    return best;
}

void ExpectSame(const std::optional<ClosestMeshPoint>& a, const std::optional<ClosestMeshPoint>& b,
                const std::string& what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a) return;
    EXPECT_EQ(a->mesh, b->mesh) << what;
    EXPECT_EQ(Bits(a->closest.distance), Bits(b->closest.distance)) << what;
    EXPECT_EQ(a->closest.triangle, b->closest.triangle) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->closest.point[k]), Bits(b->closest.point[k])) << what;
    EXPECT_EQ(a->closest.feature, b->closest.feature) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->closest.barycentric[k]), Bits(b->closest.barycentric[k])) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(a->closest.normal[k]), Bits(b->closest.normal[k])) << what;
}

std::vector<Corners> Moved(std::vector<Corners> triangles, std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    for (Corners& c : triangles) {
        for (int k = 0; k < 3; ++k) c[3 * k] += dx, c[3 * k + 1] += dy, c[3 * k + 2] += dz;
    }
    return triangles;
}

// 100 small meshes of random triangles on a 5 x 5 x 4 grid of 4-unit cells (IE = 1000), some
// reaching into their neighbours' cells, with ties made on purpose: mesh 37 is a copy of mesh 12,
// mesh 8 a copy of mesh 70 (the copy listed first), mesh 50 holds mesh 20's triangles in the
// opposite order and two surfaces, and list entries 98 and 99 are the same meshes as entries 3 and
// 61. Entries 44 and 45 are meshes without triangles (44 without surfaces).
struct Scene {
    std::vector<std::unique_ptr<Vantor::MeshObject>> objects;  // by list entry; null where an entry repeats one
    std::vector<StlConstHandle> meshes;

    Scene() {
        std::vector<std::vector<std::vector<Corners>>> surfaces(100);
        for (int m = 0; m < 100; ++m) {
            const std::int32_t reach = m % 7 == 0 ? 6000 : 3000;
            const std::vector<Corners> own = Moved(ozbl_test::RandomTriangles(40, reach, 100 + m), 4000 * (m % 5),
                                                   4000 * (m / 5 % 5), 4000 * (m / 25));
            surfaces[m] = {own};
        }
        surfaces[37] = surfaces[12];
        surfaces[8] = surfaces[70];
        std::vector<Corners> reversed(surfaces[20][0].rbegin(), surfaces[20][0].rend());
        surfaces[50] = {std::vector<Corners>(reversed.begin(), reversed.begin() + 15), {},
                        std::vector<Corners>(reversed.begin() + 15, reversed.end())};
        surfaces[44] = {};
        surfaces[45] = {{}};
        for (int m = 0; m < 100; ++m) {
            if (m == 98 || m == 99) {
                objects.push_back(nullptr);
                meshes.push_back(meshes[m == 98 ? 3 : 61]);
                continue;
            }
            objects.push_back(std::make_unique<Vantor::MeshObject>(L"mesh", ozbl_test::MakeMesh(surfaces[m])));
            meshes.push_back(StlConstHandle(objects.back()->GetMesh()));
        }
    }
};

std::vector<std::array<float, 3>> TestPoints() {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> coordinate(-3.0f, 22.0f), near(-1.0f, 4.0f);
    std::vector<std::array<float, 3>> points;
    for (int k = 0; k < 3000; ++k) points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Around the meshes that tie: 12 and 37 (cell 2, 2, 0), 70 and 8 (cell 0, 4, 2), 20 and 50
    // (cell 0, 4, 0), 3 and 98 (cell 3, 0, 0), 61 and 99 (cell 1, 2, 2).
    const int cells[][3] = {{2, 2, 0}, {0, 4, 2}, {0, 4, 0}, {3, 0, 0}, {1, 2, 2}};
    for (const auto& cell : cells) {
        for (int k = 0; k < 300; ++k) {
            points.push_back({4.0f * float(cell[0]) + near(random), 4.0f * float(cell[1]) + near(random),
                              4.0f * float(cell[2]) + near(random)});
        }
    }
    points.push_back(points[7]);
    points.push_back({std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f});
    points.push_back({1e30f, 0.0f, 0.0f});
    return points;
}

// Every point's answer is the loop's, field for field, and its distance is GetDistanceToStl's for
// the mesh it names; with the bound open, small enough to leave some points without a mesh, and
// negative (its magnitude counts).
TEST(ClosestPointAmong, AgreesWithALoopOverEveryMeshTiesToTheFirstListed) {
    const Scene scene;
    const std::vector<std::array<float, 3>> points = TestPoints();
    std::vector<int> wins(scene.meshes.size(), 0);
    for (const double bound : {kInf, 1.5, -0.8}) {
        std::size_t none = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string what = "bound " + std::to_string(bound) + " point " + std::to_string(i);
            const auto got = FindClosestPointAmong(scene.meshes, points[i], bound);
            ExpectSame(got, NearestByLoop(scene.meshes, points[i], bound), what);
            if (::testing::Test::HasFailure()) return;
            if (!got) {
                ++none;
                continue;
            }
            ++wins[got->mesh];
            const Vantor::MeshObject* object = scene.objects[got->mesh].get();
            ASSERT_NE(object, nullptr) << what;
            const UIZorbelPointBase point(L"p", points[i]);
            const std::optional<double> distance = Vantor::Utils::GetDistanceToStl(point, *object, bound);
            ASSERT_TRUE(distance) << what;
            EXPECT_EQ(Bits(*distance), Bits(got->closest.distance)) << what;
        }
        if (bound != kInf) {
            EXPECT_GT(none, 0u) << bound;
        }
    }
    // The copies never win over the entry listed first, which does win.
    for (const int copy : {37, 70, 50, 98, 99, 44, 45}) EXPECT_EQ(wins[copy], 0) << copy;
    for (const int first : {12, 8, 20, 3, 61}) EXPECT_GT(wins[first], 0) << first;
}

// Batch answers are the single query's, bit for bit, on every thread count.
TEST(ClosestPointAmong, BatchEqualsSingleOnOneTwoAndAllThreads) {
    const Scene scene;
    const std::vector<std::array<float, 3>> points = TestPoints();
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const double bound : {kInf, 1.5}) {
        std::vector<std::optional<ClosestMeshPoint>> single(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) single[i] = FindClosestPointAmong(scene.meshes, points[i], bound);
        for (const int threads : {1, 2, all}) {
            std::vector<std::optional<ClosestMeshPoint>> batch(points.size(), ClosestMeshPoint{});
            tbb::task_arena arena(threads);
            arena.execute([&] { FindClosestPointAmong(scene.meshes, points, bound, batch); });
            for (std::size_t i = 0; i < points.size(); ++i) {
                ExpectSame(batch[i], single[i], "point " + std::to_string(i) + " threads " + std::to_string(threads));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Lists without a mesh that has triangles answer nothing, without indexing anything; a null mesh
// in the list and results of another length are refused.
TEST(ClosestPointAmong, NothingWithoutMeshesAndResultsOfTheWrongLength) {
    MStlBase empty(L"empty");
    empty.AddSurface(L"nothing");
    const std::vector<StlConstHandle> none, nothing{StlConstHandle(&empty), StlConstHandle(&empty)};
    const std::vector<std::array<float, 3>> points{{0, 0, 0}, {0.25f, 0.25f, 3}};
    for (const auto* meshes : {&none, &nothing}) {
        EXPECT_FALSE(FindClosestPointAmong(*meshes, points[0], kInf));
        std::vector<std::optional<ClosestMeshPoint>> results(2, ClosestMeshPoint{});
        FindClosestPointAmong(*meshes, points, kInf, results);
        EXPECT_FALSE(results[0] || results[1]);
    }
    auto mesh = ozbl_test::MakeMesh({{{0, 0, 0, 1000, 0, 0, 0, 1000, 0}}});
    const std::vector<StlConstHandle> one{StlConstHandle(mesh.get())};
    std::vector<std::optional<ClosestMeshPoint>> shorter(1);
    EXPECT_THROW(FindClosestPointAmong(one, points, kInf, shorter), std::invalid_argument);
    std::vector<std::optional<ClosestMeshPoint>> results(2);
    FindClosestPointAmong(one, points, kInf, results);
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(results[1]->mesh, 0u);
    EXPECT_EQ(results[1]->closest.distance, 3.0);
}

}  // namespace
