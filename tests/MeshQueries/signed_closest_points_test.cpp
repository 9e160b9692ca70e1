// Signed distances with their closest points: against GetSignedDistances (to the last bit) and
// FindClosestPoints (field for field) on meshes that reach every way of deciding a side (the
// pseudonormals of a closed sphere, the ray crossings of a sharp prism, the winding number of an
// open sphere, a zero-area triangle closing a T-junction), on 1, 2 and all threads, against the
// single query; and the errors and empty answers of both.

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/SignedClosestPoints.h"
#include "MeshQueries/SignedDistance.h"
#include "tests/detail/sign/SignTestMeshes.h"
#include "tests/support/DoubleBits.h"
#include "tests/support/HostUnitIsIntegerUnit.h"

namespace {

using MeshQueries::ClosestPoint;
using MeshQueries::SignedClosestPoint;
using MeshQueries::SignMethod;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Bits;
using ozbl_test::kInf;
using ozbl_test::TriangleList;
using Position = std::array<float, 3>;

// Checks that the query answering signed distance and closest point together says just what the
// two separate queries say. The fixture makes the host unit equal the integer unit, so the float
// positions built from triangle corners are in mesh coordinates unchanged. The first test gets its
// reference answers once per mesh, method and bound, then runs the joint batch inside arenas of
// different sizes and compares it with them slot by slot. The second test uses a box lacking one
// triangle, a mesh without triangles and a handle without a mesh to pin down exceptions and empty
// results.
class SignedClosestPoints : public ozbl_test::HostUnitIsIntegerUnit {};

// Points over the box [-extent, extent]^3 and near the corners and edge midpoints of some
// triangles (on them, a sixteenth of a unit off and further), where the sides are hardest to
// decide, with a NaN and a far point.
std::vector<Position> PointsAround(const TriangleList& triangles, float extent) {
    // The fixed seed and the left-to-right evaluation of braced lists give the same draws on each
    // run, so the point index in a failure message can be found again.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-extent, extent);
    std::uniform_int_distribution<int> step(-3, 3);
    std::vector<Position> points;
    for (int i = 0; i < 600; ++i) points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Thins large meshes: 6000 triangles give a stride of 40 and 150 sampled triangles, while
    // fewer than 300 give a stride of 1 and all are used. Each sampled triangle adds 18 points (3
    // corners and 3 midpoints, 3 offsets each). The lower limit of 1 keeps the loop advancing when
    // there are fewer than 150.
    const std::size_t stride = std::max<std::size_t>(1, triangles.size() / 150);
    for (std::size_t t = 0; t < triangles.size(); t += stride) {
        const auto& c = triangles[t];
        for (int k = 0; k < 3; ++k) {
            // Wraps around, so k = 2 pairs the last corner with the first and the third edge gets
            // its midpoint too.
            const int next = (k + 1) % 3;
            const Position corner{float(c[3 * k]), float(c[3 * k + 1]), float(c[3 * k + 2])};
            const Position middle{(float(c[3 * k]) + float(c[3 * next])) / 2,
                                  (float(c[3 * k + 1]) + float(c[3 * next + 1])) / 2,
                                  (float(c[3 * k + 2]) + float(c[3 * next + 2])) / 2};
            for (const Position& anchor : {corner, middle}) {
                // Offset 0 leaves the point on the anchor itself; with steps of -3 to 3 the others
                // move it by up to 0.1875 or 120 units along each axis.
                for (const float offset : {0.0f, 0.0625f, 40.0f}) {
                    points.push_back({anchor[0] + offset * float(step(random)), anchor[1] + offset * float(step(random)),
                                      anchor[2] + offset * float(step(random))});
                }
            }
        }
    }
    points.push_back({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    points.push_back({1e7f, -1e7f, 3e6f});
    return points;
}

// Compares bit patterns because an ordinary comparison would take -0.0 for 0.0 and would never
// match two NaNs. The checks are non-fatal, so all differing fields of a record are reported
// before the caller stops.
void ExpectSameRecord(const ClosestPoint& a, const ClosestPoint& b, const std::string& what) {
    EXPECT_EQ(Bits(a.distance), Bits(b.distance)) << what;
    EXPECT_EQ(a.triangle, b.triangle) << what;
    EXPECT_EQ(a.feature, b.feature) << what;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Bits(a.point[k]), Bits(b.point[k])) << what;
        EXPECT_EQ(Bits(a.barycentric[k]), Bits(b.barycentric[k])) << what;
        EXPECT_EQ(Bits(a.normal[k]), Bits(b.normal[k])) << what;
    }
}

TEST_F(SignedClosestPoints, EqualSignedDistancesAndClosestPointsOnEveryThreadCount) {
    struct Case {
        const char* name;
        TriangleList triangles;
        // Normal is listed for the closed sphere but must stay out of the open sphere's list: on a
        // mesh with boundary edges it throws MeshNotClosedError.
        std::vector<SignMethod> methods;
    };
    const std::vector<Case> cases = {
        {"closed sphere", ozbl_test::Sphere(6000), {SignMethod::Auto, SignMethod::Normal, SignMethod::Winding}},
        {"sharp prism", ozbl_test::SharpPrism(20000, 40, 3000), {SignMethod::Auto, SignMethod::Winding}},
        {"T-junction closed by a zero-area triangle", ozbl_test::BoxWithTJunction(4000), {SignMethod::Auto}},
        {"open sphere", ozbl_test::SphereWithHole(6000), {SignMethod::Auto, SignMethod::Winding}},
    };
    // hardware_concurrency may return 0 when the count is unknown; the minimum of 2 keeps the
    // arena size valid and the last run parallel.
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const Case& c : cases) {
        const auto mesh = ozbl_test::MeshOf(c.triangles);
        const StlConstHandle handle(mesh.get());
        const std::vector<Position> points = PointsAround(c.triangles, 16000.0f);
        for (const SignMethod method : c.methods) {
            // The infinite bound drops no point for being far away, while 300 leaves distant ones,
            // such as the last point added, without an answer, so both full and empty slots get
            // compared.
            for (const double bound : {kInf, 300.0}) {
                std::vector<std::optional<double>> signedDistances(points.size());
                MeshQueries::GetSignedDistances(handle, points, bound, signedDistances, method);
                std::vector<std::optional<ClosestPoint>> records(points.size());
                MeshQueries::FindClosestPoints(handle, points, bound, records);
                for (const int threads : {1, 2, all}) {
                    // Fresh for each thread count, so an answer left over from the previous run
                    // cannot hide a slot that was not written.
                    std::vector<std::optional<SignedClosestPoint>> both(points.size());
                    tbb::task_arena arena(threads);
                    // The arena caps the threads working on the batch, the calling one included,
                    // and execute returns only when the call is done, so the results can be read
                    // right after.
                    arena.execute([&] { MeshQueries::GetSignedClosestPoints(handle, points, bound, both, method); });
                    for (std::size_t i = 0; i < points.size(); ++i) {
                        const std::string what = std::string(c.name) + " method " + std::to_string(int(method)) +
                                                 " bound " + std::to_string(bound) + " threads " +
                                                 std::to_string(threads) + " point " + std::to_string(i);
                        // These two must be fatal: the lines below dereference all three optionals
                        // after testing only one of them.
                        ASSERT_EQ(both[i].has_value(), signedDistances[i].has_value()) << what;
                        ASSERT_EQ(both[i].has_value(), records[i].has_value()) << what;
                        if (!both[i]) continue;
                        EXPECT_EQ(Bits(both[i]->signedDistance), Bits(*signedDistances[i])) << what;
                        ExpectSameRecord(both[i]->closest, *records[i], what);
                        // One thread count is enough here, since the batches of the others are
                        // held to the same reference answers.
                        if (threads == 1 && i % 7 == 0) {
                            const auto single = MeshQueries::GetSignedClosestPoint(handle, points[i], bound, method);
                            ASSERT_TRUE(single) << what;
                            EXPECT_EQ(Bits(single->signedDistance), Bits(both[i]->signedDistance)) << what;
                            ExpectSameRecord(single->closest, both[i]->closest, what);
                        }
                        // Stops after the first point that differs instead of repeating the
                        // messages for thousands more.
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
}

TEST_F(SignedClosestPoints, ErrorsAndEmptyAnswersAreThoseOfTheQueriesJoined) {
    TriangleList open = ozbl_test::Box(0, 0, 0, 100, 100, 100);
    open.pop_back();
    const auto mesh = ozbl_test::MeshOf(open);
    const StlConstHandle handle(mesh.get());
    // The first point is the centre, 50 from the faces; the second is 400 from the nearest corner,
    // (100, 0, 0). A bound of 100 therefore keeps one and drops the other.
    const std::vector<Position> points{{50, 50, 50}, {500, 0, 0}};
    std::vector<std::optional<SignedClosestPoint>> results(points.size());
    EXPECT_THROW(MeshQueries::GetSignedClosestPoint(handle, points[0], kInf, SignMethod::Normal),
                 MeshQueries::MeshNotClosedError);
    EXPECT_THROW(MeshQueries::GetSignedClosestPoints(handle, points, kInf, results, SignMethod::Normal),
                 MeshQueries::MeshNotClosedError);
    // One slot for two points. The method is left at its default, which does answer on this open
    // mesh below, so the size mismatch alone causes the exception.
    std::vector<std::optional<SignedClosestPoint>> shorter(1);
    EXPECT_THROW(MeshQueries::GetSignedClosestPoints(handle, points, kInf, shorter), std::invalid_argument);

    // Within the bound and beyond it, for the winding rule that an open mesh takes.
    MeshQueries::GetSignedClosestPoints(handle, points, 100.0, results);
    ASSERT_TRUE(results[0]);
    EXPECT_LT(results[0]->signedDistance, 0.0);
    // Exact equality is meant: the signed distance is the unsigned one with its sign turned, not a
    // second computation that might round differently.
    EXPECT_EQ(-results[0]->signedDistance, results[0]->closest.distance);
    EXPECT_FALSE(results[1]);

    // No triangles: nothing, and every slot emptied; no mesh: an error.
    const MStlBase empty(L"empty");
    EXPECT_FALSE(MeshQueries::GetSignedClosestPoint(StlConstHandle(&empty), points[0], kInf));
    // Every slot starts with a value, so a call that returned early without clearing them would
    // fail the loop below.
    std::vector<std::optional<SignedClosestPoint>> filled(points.size(), SignedClosestPoint{});
    MeshQueries::GetSignedClosestPoints(StlConstHandle(&empty), points, kInf, filled);
    for (const auto& r : filled) EXPECT_FALSE(r);
    EXPECT_THROW(MeshQueries::GetSignedClosestPoint(StlConstHandle(), points[0], kInf), std::invalid_argument);
    EXPECT_THROW(MeshQueries::GetSignedClosestPoints(StlConstHandle(), points, kInf, filled), std::invalid_argument);
}

}  // namespace
