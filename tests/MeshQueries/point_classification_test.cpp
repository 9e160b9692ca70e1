// The classification of points against the inside test and the distance: on the surface exactly
// where a triangle lies strictly within the tolerance, elsewhere inside exactly where IsInside says
// so, by every sign rule, on closed, reversed and open meshes; the batch answers as the single
// query, on any number of threads.

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/PointClassification.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using namespace MeshQueries;
using NoxMesh::StlBase::Handle::StlConstHandle;
using Position = std::array<float, 3>;

// One mesh with the sign rule to query it by; the name only labels failure messages.
struct Fixture {
    const char* name;
    ozbl_test::TriangleList triangles;
    // Passed to the batch, the single query and IsInside alike, so the answers compared follow the
    // same rule.
    SignMethod method;
};

// Points spread over the box [-0.5, 1.5]^3 (IE = 1000: the unit box's neighbourhood), points just
// off its faces and edges by a few thousandths, and points exactly on them.
std::vector<Position> Points() {
    // The fixed seed makes each call return the same points, so every fixture and both tests see
    // one set and a failure repeats.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> spread(-0.5f, 1.5f), unit(0.0f, 1.0f), off(-0.004f, 0.004f);
    std::vector<Position> points;
    for (int i = 0; i < 400; ++i) points.push_back({spread(random), spread(random), spread(random)});
    for (int i = 0; i < 400; ++i) {
        Position p{unit(random), unit(random), unit(random)};
        // Six successive values of i visit the six faces: i = 1 puts y near 0, i = 4 puts y near
        // 1. The offset reaches 0.004 either way, so at a tolerance of 0.002 points fall on both
        // sides of the limit.
        p[i % 3] = (i / 3) % 2 == 0 ? off(random) : 1.0f + off(random);
        if (i % 7 == 0) p[(i + 1) % 3] = off(random);  // near an edge
        points.push_back(p);
    }
    // In order: inside the face z = 0, inside the face x = 1, a corner, and the middle of an edge.
    // Their distance to the closed box is 0, which is not strictly below a tolerance of 0, so
    // there they are compared with IsInside instead.
    for (const Position& p : {Position{0.5f, 0.5f, 0.0f}, Position{1.0f, 0.25f, 0.75f}, Position{0.0f, 0.0f, 0.0f},
                              Position{1.0f, 1.0f, 0.5f}})
        points.push_back(p);
    return points;
}

TEST(ClassifyPoint, OnTheSurfaceWhereTheDistanceIsWithinTheToleranceAndElsewhereAsIsInside) {
    const Fixture fixtures[] = {
        {"box", ozbl_test::Box(0, 0, 0, 1000, 1000, 1000), SignMethod::Auto},
        {"box by normals", ozbl_test::Box(0, 0, 0, 1000, 1000, 1000), SignMethod::Normal},
        {"box by winding", ozbl_test::Box(0, 0, 0, 1000, 1000, 1000), SignMethod::Winding},
        {"reversed box", ozbl_test::Reversed(ozbl_test::Box(0, 0, 0, 1000, 1000, 1000)), SignMethod::Auto},
        {"box with a T-junction", ozbl_test::BoxWithTJunction(1000), SignMethod::Auto},
        // Open: the box without its top's two triangles.
        {"open box", [] {
             ozbl_test::TriangleList t = ozbl_test::Box(0, 0, 0, 1000, 1000, 1000);
             // Relies on Box listing the top's triangles at indices 2 and 3; another order there
             // would open a different face.
             t.erase(t.begin() + 2, t.begin() + 4);
             return t;
         }(), SignMethod::Auto},
    };
    const std::vector<Position> points = Points();
    for (const Fixture& f : fixtures) {
        const auto mesh = ozbl_test::MeshOf(f.triangles);
        const StlConstHandle handle(mesh.get());
        // The checks below demand surface points for -0.002 too, so a negative tolerance must not
        // behave like 0.
        for (const double tolerance : {0.0, 0.002, -0.002, 0.1}) {
            int onSurface = 0, inside = 0;
            std::vector<Side> batch(points.size());
            ClassifyPoints(handle, points, tolerance, batch, f.method);
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Position& p = points[i];
                const Side side = ClassifyPoint(handle, p, tolerance, f.method);
                ASSERT_EQ(batch[i], side) << f.name << " tolerance " << tolerance << ": the batch";
                // An empty result means no triangle lies strictly within the tolerance, which
                // makes this the independent reference for OnSurface.
                const bool near = FindClosestPoint(handle, p, tolerance).has_value();
                ASSERT_EQ(side == Side::OnSurface, near)
                    << f.name << " tolerance " << tolerance << " at " << p[0] << ' ' << p[1] << ' ' << p[2];
                if (!near) {
                    // Compared only away from the surface, because IsInside takes no tolerance: a
                    // point 0.001 beneath a face is OnSurface at 0.002, whatever IsInside says.
                    ASSERT_EQ(side == Side::Inside, IsInside(handle, p, f.method))
                        << f.name << " tolerance " << tolerance << " at " << p[0] << ' ' << p[1] << ' ' << p[2];
                    // Needed separately: Undefined would pass the comparison above wherever
                    // IsInside is false.
                    ASSERT_NE(side, Side::Undefined);
                }
                onSurface += side == Side::OnSurface;
                inside += side == Side::Inside;
            }
            // The table exercises every side it can.
            if (tolerance != 0.0) {
                EXPECT_GT(onSurface, 0) << f.name << ' ' << tolerance;
            } else {
                EXPECT_EQ(onSurface, 0) << f.name << ": nothing lies strictly within 0";
            }
            EXPECT_GT(inside, 0) << f.name << ' ' << tolerance;
        }
    }
}

TEST(ClassifyPoint, BatchAnswersAsTheSingleQueryOnOneTwoAndAllThreads) {
    const auto mesh = ozbl_test::MeshOf(ozbl_test::BoxWithTJunction(1000));
    const StlConstHandle handle(mesh.get());
    std::vector<Position> points = Points();
    // Kept last, so that expected.back() below is its answer.
    points.push_back({std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f});
    std::vector<Side> expected;
    for (const Position& p : points) expected.push_back(ClassifyPoint(handle, p, 0.002));
    EXPECT_EQ(expected.back(), Side::Undefined);
    for (const int threads : {1, 2, tbb::this_task_arena::max_concurrency()}) {
        // Prefilled with Undefined, so a slot the batch left unwritten shows up as a difference
        // for every point except the NaN one.
        std::vector<Side> results(points.size(), Side::Undefined);
        tbb::task_arena(threads).execute([&] { ClassifyPoints(handle, points, 0.002, results); });
        EXPECT_EQ(results, expected) << threads << " threads";
    }
    // One slot too few: the call has to refuse the sizes instead of writing past the end.
    std::vector<Side> shorter(points.size() - 1);
    EXPECT_THROW(ClassifyPoints(handle, points, 0.002, shorter), std::invalid_argument);
    ozbl_test::TriangleList open = ozbl_test::Box(0, 0, 0, 1000, 1000, 1000);
    // Removing one triangle leaves its three edges with a single neighbour each, so the box is no
    // longer closed.
    open.pop_back();
    const auto openMesh = ozbl_test::MeshOf(open);
    // At tolerance 0 nothing counts as on the surface, so the answer depends on the sign rule, and
    // Normal refuses an open mesh.
    EXPECT_THROW(ClassifyPoint(StlConstHandle(openMesh.get()), points[0], 0.0, SignMethod::Normal), MeshNotClosedError);
}

}  // namespace
