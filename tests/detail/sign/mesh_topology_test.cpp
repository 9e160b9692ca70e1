// Mesh topology: closedness, orientation and edge counts on hand-made meshes, angle-weighted
// pseudonormals of a box, degenerate triangles, and the parallel computation against one thread.

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/sign/MeshTopology.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::ComputeMeshTopology;
using MeshQueries::detail::kNoEdge;
using MeshQueries::detail::MeshTopology;
using ozbl_test::Box;
using ozbl_test::Tri;
using ozbl_test::TriangleList;

TriangleList Without(TriangleList t, std::size_t i) {
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(i));
    return t;
}
TriangleList Flipped(TriangleList t, std::size_t i) {
    for (int a = 0; a < 3; ++a) std::swap(t[i][3 + a], t[i][6 + a]);
    return t;
}
TriangleList Plus(TriangleList t, const TriangleList& more) {
    t.insert(t.end(), more.begin(), more.end());
    return t;
}

struct TopologyCase {
    std::string name;
    TriangleList triangles;
    bool closed, oriented;
    std::uint64_t vertices, edges, boundary, nonManifold, misoriented, degenerate;
    std::uint64_t thin = 0, folded = 0;
};

TEST(MeshTopology, ClassifiesEdgesOfHandMadeMeshes) {
    const TriangleList box = Box(0, 0, 0, 10, 10, 10);
    const std::vector<TopologyCase> cases = {
        {"box", box, true, true, 8, 18, 0, 0, 0, 0},
        {"box without one triangle", Without(box, 0), false, false, 8, 18, 3, 0, 0, 0},
        // The flipped triangle and the other half of its face fold onto each other.
        {"box with one triangle flipped", Flipped(box, 5), true, false, 8, 18, 0, 0, 3, 0, 0, 1},
        // The repeated triangle puts a third (and fourth) triangle on each of its edges.
        {"box with one triangle twice", Plus(box, {box[3]}), false, false, 8, 18, 0, 3, 0, 0},
        {"two boxes sharing an edge", Plus(box, Box(10, 10, 0, 20, 20, 10)), false, false, 14, 35, 0, 1, 0, 0},
        {"two disjoint boxes", Plus(box, Box(20, 0, 0, 30, 10, 10)), true, true, 16, 36, 0, 0, 0, 0},
        {"T-junction closed by a zero-area triangle", ozbl_test::BoxWithTJunction(10), true, true, 9, 21, 0, 0, 0, 1},
        // Its two sides are one edge run both ways; the collapsed side is no edge.
        {"needle triangle", {Tri({0, 0, 0}, {0, 0, 0}, {5, 0, 0})}, true, true, 2, 1, 0, 0, 0, 1},
        {"sharp prism", ozbl_test::SharpPrism(200, 7, 60), true, true, 6, 12, 0, 0, 0, 0, 0, 1},
        // A square's two diagonals 40 units apart: its faces meet 4.6 degrees apart along the four
        // sides of the square.
        {"flat tetrahedron",
         {Tri({0, 0, 20}, {1000, 0, -20}, {1000, 1000, 20}), Tri({0, 0, 20}, {1000, 1000, 20}, {0, 1000, -20}),
          Tri({1000, 1000, 20}, {1000, 0, -20}, {0, 1000, -20}), Tri({1000, 0, -20}, {0, 0, 20}, {0, 1000, -20})},
         true, true, 4, 6, 0, 0, 0, 0, 0, 4},
        // 1 by 2000 by 3000: the triangles of the four faces that are one unit wide have an angle
        // below 0.06 degrees.
        {"needle box", Box(0, 0, 0, 1, 2000, 3000), true, true, 8, 18, 0, 0, 0, 0, 8, 0},
        {"spike", ozbl_test::Spike(200, 90), true, true, 4, 6, 0, 0, 0, 0},
        {"sharp prism with a T-junction", ozbl_test::SharpPrismWithTJunction(200, 7, 60), true, true, 7, 15, 0, 0, 0, 1},
        {"one triangle", {Tri({0, 0, 0}, {5, 0, 0}, {0, 5, 0})}, false, false, 3, 3, 3, 0, 0, 0},
        {"nothing", {}, true, true, 0, 0, 0, 0, 0, 0},
    };
    for (const TopologyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshTopology t = ComputeMeshTopology(c.triangles);
        EXPECT_EQ(t.IsClosed(), c.closed);
        EXPECT_EQ(t.IsClosedAndOriented(), c.oriented);
        EXPECT_EQ(t.vertexPositions.size(), c.vertices);
        EXPECT_EQ(t.edgeNormals.size(), c.edges);
        EXPECT_EQ(t.boundaryEdges, c.boundary);
        EXPECT_EQ(t.nonManifoldEdges, c.nonManifold);
        EXPECT_EQ(t.misorientedEdges, c.misoriented);
        EXPECT_EQ(t.degenerateTriangles, c.degenerate);
        EXPECT_EQ(t.thinTriangles, c.thin);
        EXPECT_EQ(t.foldedEdges, c.folded);
        ASSERT_EQ(t.triangleVertices.size(), c.triangles.size());
        // Every corner maps to a vertex at its own position, every side to an edge joining its ends.
        for (std::size_t i = 0; i < c.triangles.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                const auto& p = t.vertexPositions[t.triangleVertices[i][k]];
                EXPECT_EQ(p[0], c.triangles[i][3 * k]);
                EXPECT_EQ(p[1], c.triangles[i][3 * k + 1]);
                EXPECT_EQ(p[2], c.triangles[i][3 * k + 2]);
                const bool collapsed = t.triangleVertices[i][k] == t.triangleVertices[i][(k + 1) % 3];
                EXPECT_EQ(t.triangleEdges[i][k] == kNoEdge, collapsed);
            }
        }
    }
}

void ExpectNear(const Point3& actual, const Point3& expected, double tolerance = 1e-12) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(actual[a], expected[a], tolerance) << "component " << a;
}

// The angle weighting makes a vertex's pseudonormal independent of how its faces are cut into
// triangles: at a box corner it is pi/2 times the sum of the three face normals, whichever
// diagonal each face uses.
TEST(MeshTopology, BoxPseudonormalsFollowTheFacesNotTheirTriangulation) {
    const MeshTopology t = ComputeMeshTopology(Box(0, 0, 0, 4, 6, 8));
    ASSERT_EQ(t.vertexNormals.size(), 8u);
    for (std::size_t v = 0; v < 8; ++v) {
        const auto& p = t.vertexPositions[v];
        const Point3 expected{(p[0] == 0 ? -1.0 : 1.0) * std::numbers::pi / 2, (p[1] == 0 ? -1.0 : 1.0) * std::numbers::pi / 2,
                              (p[2] == 0 ? -1.0 : 1.0) * std::numbers::pi / 2};
        SCOPED_TRACE("vertex " + std::to_string(v));
        ExpectNear(t.vertexNormals[v], expected);
    }
    // Box edges get the sum of two face normals, face diagonals twice their face's normal.
    for (std::size_t i = 0; i < t.triangleEdges.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const auto& a = t.vertexPositions[t.triangleVertices[i][k]];
            const auto& b = t.vertexPositions[t.triangleVertices[i][(k + 1) % 3]];
            int differing = 0;
            for (int axis = 0; axis < 3; ++axis) differing += a[axis] != b[axis] ? 1 : 0;
            const Point3& n = t.faceNormals[i];
            const Point3& e = t.edgeNormals[t.triangleEdges[i][k]];
            if (differing == 2) {
                ExpectNear(e, {2 * n[0], 2 * n[1], 2 * n[2]});
            } else {
                // Each component is +-1 where the edge sits on the box's boundary plane, else 0.
                const std::int32_t hi[3] = {4, 6, 8};
                for (int axis = 0; axis < 3; ++axis) {
                    const double want = a[axis] != b[axis] ? 0.0 : (a[axis] == 0 ? -1.0 : (a[axis] == hi[axis] ? 1.0 : 0.0));
                    EXPECT_NEAR(e[axis], want, 1e-12);
                }
            }
        }
    }
}

TEST(MeshTopology, DegenerateTrianglesLeaveZeroPseudonormalsWhereTheyTouch) {
    const TriangleList triangles = ozbl_test::BoxWithTJunction(10);
    const MeshTopology t = ComputeMeshTopology(triangles);
    const std::size_t degenerate = triangles.size() - 1;
    EXPECT_EQ(t.faceNormals[degenerate], (Point3{0.0, 0.0, 0.0}));
    for (std::size_t v = 0; v < t.vertexPositions.size(); ++v) {
        const auto& p = t.vertexPositions[v];
        const bool touches = p[1] == 0 && p[2] == 10 && (p[0] == 0 || p[0] == 5 || p[0] == 10);
        SCOPED_TRACE("vertex at " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
        const Point3& n = t.vertexNormals[v];
        EXPECT_EQ(n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0, touches);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.edgeNormals[t.triangleEdges[degenerate][k]], (Point3{0.0, 0.0, 0.0}));
    // The box's other edges keep their normals.
    EXPECT_NE(t.edgeNormals[t.triangleEdges[0][0]], (Point3{0.0, 0.0, 0.0}));
}

// A triangle read turned around is the triangle written the other way round: the same normals, to
// the bit, and the same enclosed volume, on a box, on two boxes of which one is turned, and on a
// bumpy sphere large enough for the parallel loops.
TEST(MeshTopology, TurnedTrianglesAreReadAsIfWrittenTheOtherWay) {
    const TriangleList box = Box(0, 0, 0, 10, 10, 10), other = Box(20, 0, 0, 30, 10, 10);
    struct Case {
        std::string name;
        TriangleList triangles;
        std::vector<std::uint8_t> turned;
    };
    std::vector<std::uint8_t> secondTurned(2 * box.size(), 0);
    std::fill(secondTurned.begin() + static_cast<std::ptrdiff_t>(box.size()), secondTurned.end(), 1);
    const TriangleList sphere = ozbl_test::Sphere(30000);
    const std::vector<Case> cases = {
        {"box", box, std::vector<std::uint8_t>(box.size(), 1)},
        {"two boxes, the second turned", Plus(box, other), secondTurned},
        {"T-junction closed by a zero-area triangle", ozbl_test::BoxWithTJunction(10),
         std::vector<std::uint8_t>(ozbl_test::BoxWithTJunction(10).size(), 1)},
        {"bumpy sphere", sphere, std::vector<std::uint8_t>(sphere.size(), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleList written = c.triangles;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (c.turned[i] != 0)
                for (int a = 0; a < 3; ++a) std::swap(written[i][3 + a], written[i][6 + a]);
        const MeshTopology turned = ComputeMeshTopology(c.triangles, c.turned);
        const MeshTopology reference = ComputeMeshTopology(written);
        EXPECT_TRUE(turned.IsClosedAndOriented());
        EXPECT_EQ(turned.faceNormals, reference.faceNormals);
        EXPECT_EQ(turned.edgeNormals, reference.edgeNormals);
        EXPECT_EQ(turned.vertexNormals, reference.vertexNormals);
        EXPECT_EQ(turned.enclosedVolume6, reference.enclosedVolume6);
    }
}

// The parallel sorts and loops must give exactly what one thread gives.
TEST(MeshTopology, ParallelComputationMatchesOneThread) {
    const TriangleList sphere = ozbl_test::Sphere(30000);
    MeshTopology one;
    tbb::task_arena(1).execute([&] { one = ComputeMeshTopology(sphere); });
    const MeshTopology all = ComputeMeshTopology(sphere);
    EXPECT_TRUE(all.IsClosedAndOriented());
    EXPECT_EQ(all.triangleVertices, one.triangleVertices);
    EXPECT_EQ(all.triangleEdges, one.triangleEdges);
    EXPECT_EQ(all.vertexPositions, one.vertexPositions);
    EXPECT_EQ(all.faceNormals, one.faceNormals);
    EXPECT_EQ(all.edgeNormals, one.edgeNormals);
    EXPECT_EQ(all.vertexNormals, one.vertexNormals);
}

}  // namespace
