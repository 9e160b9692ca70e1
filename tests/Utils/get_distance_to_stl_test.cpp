/*
 * Checks GetDistanceToStl, which gives the distance from a point to an object's mesh in host
 * units, or nothing when no triangle lies strictly within the bound. A table and a few small
 * meshes pin down exact values, and random meshes are compared with a scan of all triangles. The
 * other tests watch the triangle tree behind the query: when it is built, which state the mesh is
 * in meanwhile, what a failed build leaves behind and how threads share it. The integer unit is
 * global, so the fixture sets it before and after each test.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "Utils/PointUtils.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using Vantor::Utils::GetDistanceToStl;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<Vantor::MeshObject> MakeObject(std::unique_ptr<MStlBase> mesh) {
    return std::make_unique<Vantor::MeshObject>(L"object", std::move(mesh));
}

// Makes its own point for each call, so threads that call it share nothing but the object.
std::optional<double> Distance(const Vantor::MeshObject& object, std::array<float, 3> at, double bound) {
    const UIZorbelPointBase point(L"point", at);
    return GetDistanceToStl(point, object, bound);
}

bool HasProperty(const MStlBase& mesh) {
    // False asks for a reader lock. The pointer found is compared with null while the lock is held
    // and does not leave the function.
    tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
    return MeshQueries::FindTriangleTreeProperty(&mesh) != nullptr;
}

class GetDistanceToStlTest : public ::testing::Test {
protected:
    // At 1000 integer units per host unit, the coordinate 10000 in a mesh is 10 in a point. One
    // test changes the unit, hence the reset in TearDown as well.
    void SetUp() override { MUnit::SetIE(1000); }
    void TearDown() override { MUnit::SetIE(1000); }
};

// Two horizontal triangles (integer unit, IE = 1000): one in z = 0 with corners at the origin, 10
// units along x and 10 along y, one like it 50 units higher; and a wall, one triangle in x = 100
// integer units.
struct DistanceCase {
    const char* name;
    bool wall;
    std::array<float, 3> point;
    double bound;
    // nullopt means that nothing is found within the bound, which differs from a distance of 0.
    std::optional<double> expected;
    double tolerance = 0;  // 0: exact
};

// For "beside an edge" the nearest spot on the triangle is (0, 1, 0), so the distance from (-3, 1,
// 4) is the root of 9 + 16, which is 5. For the point at height 40 the planes at 0 and 50 are 40
// and 10 away, so 10 is expected. Heights such as 1.5 are exact in binary, which is why those rows
// can ask for equality.
const DistanceCase kDistanceCases[] = {
    {"corner, bound 0", false, {0, 0, 0}, 0.0, std::nullopt},
    {"corner, bound 1", false, {0, 0, 0}, 1.0, 0.0},
    {"interior point in the plane", false, {1, 1, 0}, 1.0, 0.0, 1e-6},
    {"1.5 above the interior", false, {1, 1, 1.5f}, 2.0, 1.5},
    {"triangle exactly at the bound", false, {1, 1, 1.5f}, 1.5, std::nullopt},
    {"triangle just inside the bound", false, {1, 1, 1.5f}, 1.5000001, 1.5},
    {"negative bound acts as its magnitude", false, {1, 1, 1.5f}, -2.5, 1.5},
    {"negative bound too small", false, {1, 1, 1.5f}, -1.0, std::nullopt},
    {"infinite bound finds the nearer far triangle", false, {1, 1, 40}, kInf, 10.0},
    {"negative infinite bound", false, {1, 1, -1000}, -kInf, 1000.0},
    {"far point within no finite bound", false, {1, 1, -1000}, 999.0, std::nullopt},
    {"NaN bound finds nothing", false, {1, 1, 1}, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    {"NaN coordinate finds nothing", false, {kNaN, 1, 1}, kInf, std::nullopt},
    {"beside an edge", false, {-3, 1, 4}, 10.0, 5.0, 1e-12},
    // 0.1f times 1000.0f rounds to exactly 100.0f; widened first it would miss the wall by 1.5e-6.
    {"float product rounded before widening", true, {0.1f, 0, 0}, 1.0, 0.0},
};

TEST_F(GetDistanceToStlTest, MeasuresWithinTheBoundInTheHostsUnit) {
    const auto plane = MakeObject(ozbl_test::MakeMesh({{{0, 0, 0, 10000, 0, 0, 0, 10000, 0}},
                                                    {{0, 0, 50000, 10000, 0, 50000, 0, 10000, 50000}}}));
    const auto wall = MakeObject(ozbl_test::MakeMesh({{{100, -5000, -5000, 100, 5000, -5000, 100, 0, 5000}}}));
    for (const DistanceCase& c : kDistanceCases) {
        const std::optional<double> d = Distance(c.wall ? *wall : *plane, c.point, c.bound);
        // Ends the test at a mismatch, so below this line both optionals hold a value or neither
        // does.
        ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.name;
        if (!d) continue;
        if (c.tolerance == 0) {
            EXPECT_EQ(*d, *c.expected) << c.name;
        } else {
            EXPECT_NEAR(*d, *c.expected, c.tolerance) << c.name;
            // Near an expected 0 the tolerance would let a tiny negative distance pass.
            EXPECT_GE(*d, 0.0) << c.name;
        }
    }
}

TEST_F(GetDistanceToStlTest, UsesThePointInTheMeshsFrame) {
    auto object = MakeObject(ozbl_test::MakeMesh({{{0, 0, 0, 10000, 0, 0, 0, 10000, 0}}}));
    Vantor::RigidTransform moved;
    // The object moves 5 along x. The point at x = 6 then sits at 1 in the mesh's frame, 1.5 above
    // the interior. The one at x = 1 sits at -4, about 4.27 from the triangle and so beyond the
    // bound of 2.
    moved.translation[0] = 5;
    object->SetTransform(moved);
    EXPECT_EQ(Distance(*object, {6, 1, 1.5f}, 2.0), 1.5);
    EXPECT_EQ(Distance(*object, {1, 1, 1.5f}, 2.0), std::nullopt);
}

TEST_F(GetDistanceToStlTest, ScalesByTheUnitOfTheMesh) {
    const auto object = MakeObject(ozbl_test::MakeMesh({{{0, 0, 0, 1000, 0, 0, 0, 1000, 0}}}));
    // Changed after the mesh was made, so the query has to read the unit when it is called. With
    // 1000 the point would lie beside the triangle and the result would be about 3.08.
    MUnit::SetIE(100);  // the triangle now spans 10 units, the point is 300 integer units above it
    EXPECT_EQ(Distance(*object, {1, 1, 3}, 4.0), 3.0);
    EXPECT_EQ(Distance(*object, {1, 1, 3}, 3.0), std::nullopt);
}

TEST_F(GetDistanceToStlTest, NoMeshOrNoTrianglesGivesNothingAndBuildsNothing) {
    auto noMesh = MakeObject(ozbl_test::MakeMesh({{{0, 0, 0, 10, 0, 0, 0, 10, 0}}}));
    noMesh->ReleaseMesh();
    EXPECT_EQ(Distance(*noMesh, {0, 0, 0}, kInf), std::nullopt);

    const auto empty = MakeObject(ozbl_test::MakeMesh({{}, {}}));
    ozbl_test::BuildProbe probe(*empty->GetMesh());
    // Counted once the probe is in place, so that only slots added by the query would show.
    const std::size_t slots = empty->GetMesh()->GetDependencySlots().size();
    EXPECT_EQ(Distance(*empty, {0, 0, 0}, kInf), std::nullopt);
    EXPECT_EQ(probe.Builds(), 0);
    EXPECT_FALSE(HasProperty(*empty->GetMesh()));
    EXPECT_EQ(empty->GetMesh()->GetDependencySlots().size(), slots);
}

TEST_F(GetDistanceToStlTest, HoldsTheMeshInTriangleListStateWhileBuildingAndReleasesItAfter) {
    const auto object = MakeObject(ozbl_test::MakeMesh({ozbl_test::RandomTriangles(50, 10000, 3)}));
    const MStlBase& mesh = *object->GetMesh();
    const MStlHybrid::MState before = mesh.GetHybridState();
    // If the mesh were in this state from the start, the checks below would prove nothing.
    ASSERT_NE(before, MStlHybrid::TriangleLists);
    ozbl_test::BuildProbe probe(mesh);
    // Starts at -1, so a hook that never runs cannot pass for a recorded state.
    std::atomic<int> stateDuringBuild{-1};
    probe.beforeBuild = [&] { stateDuringBuild = mesh.GetHybridState(); };
    EXPECT_TRUE(Distance(*object, {1, 1, 1}, kInf).has_value());
    EXPECT_EQ(stateDuringBuild.load(), MStlHybrid::TriangleLists);
    EXPECT_EQ(mesh.GetHybridState(), before);

    // A failing build reaches the caller unchanged, and the switch still ends.
    object->GetMesh()->InvalidateField(ValidityField::Geometry);
    probe.failBuilds = true;
    EXPECT_THROW(Distance(*object, {1, 1, 1}, kInf), ozbl_test::BuildFailure);
    EXPECT_EQ(mesh.GetHybridState(), before);
    probe.failBuilds = false;
    // The failed build leaves nothing behind that stops a later one.
    EXPECT_TRUE(Distance(*object, {1, 1, 1}, kInf).has_value());
}

std::vector<std::array<float, 3>> RandomPoints(std::size_t n, float extent, std::uint32_t seed) {
    std::mt19937 random(seed);
    // With an extent of 100 the coordinates run from -10 to 110, so some points lie outside the
    // range from 0 to 100. The fixed seed keeps the points repeatable.
    std::uniform_real_distribution<float> coordinate(-0.1f * extent, 1.1f * extent);
    std::vector<std::array<float, 3>> points(n);
    for (auto& p : points) p = {coordinate(random), coordinate(random), coordinate(random)};
    return points;
}

TEST_F(GetDistanceToStlTest, AgreesWithAScanOfAllTriangles) {
    // The empty surface in the middle checks that the search carries on past a surface without
    // triangles.
    const auto object = MakeObject(ozbl_test::MakeMesh({ozbl_test::RandomTriangles(3000, 100000, 5),
                                                     {}, ozbl_test::RandomTriangles(900, 100000, 6)}));
    for (const double bound : {kInf, 8.0, 2.0, 0.3}) {
        for (const auto& p : RandomPoints(150, 100, 7)) {
            // Compared for equality, without a tolerance: the tree may only skip triangles, not
            // change the value computed for the nearest one.
            ASSERT_EQ(Distance(*object, p, bound), ozbl_test::BruteForceDistanceToStl(*object->GetMesh(), p, bound))
                << bound << " at " << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

// Many threads measuring one fresh mesh get what one thread gets.
TEST_F(GetDistanceToStlTest, ThreadsMeasuringOneMeshAgreeWithOneThread) {
    const auto object = MakeObject(ozbl_test::MakeMesh({ozbl_test::RandomTriangles(5000, 100000, 8)}));
    const auto points = RandomPoints(64, 100, 9);
    constexpr int kThreads = 16;
    std::vector<std::vector<std::optional<double>>> results(kThreads);
    // Lets the threads go together, so that their first queries meet on a mesh whose tree is not
    // built yet.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread appends only to its own inner vector, and the outer one already has its
            // full size, so no lock is needed.
            for (const auto& p : points) results[t].push_back(Distance(*object, p, 5.0));
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The scan runs only after the joins, so it cannot touch the mesh before the threads do.
        const auto expected = ozbl_test::BruteForceDistanceToStl(*object->GetMesh(), points[i], 5.0);
        for (int t = 0; t < kThreads; ++t) ASSERT_EQ(results[t][i], expected) << "thread " << t << " point " << i;
    }
}

}  // namespace
