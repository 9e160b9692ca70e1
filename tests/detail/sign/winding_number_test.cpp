// The hierarchical winding number: the solid angle of single triangles, 1 inside and 0 outside
// closed meshes within the stated bound (against the exact inside test), the bound holding against
// the all-exact evaluation, and an open sphere with a hole.

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/detail/sign/WindingNumberTree.h"
#include "tests/detail/DetailTestSupport.h"
#include "tests/detail/sign/ExactInsideOracle.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::BuildWindingNumberTree;
using MeshQueries::detail::ComputeWindingNumber;
using MeshQueries::detail::TriangleSolidAngle;
using MeshQueries::detail::WindingNumber;
using MeshQueries::detail::WindingNumberTree;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::ExactInside;
using ozbl_test::ExactSide;
using ozbl_test::TriangleList;

// A mesh with its tree and clusters, every triangle read turned around when `turnAll` says so.
struct WindingScene {
    TriangleList triangles;
    std::unique_ptr<MStlBase> mesh;
    MeshQueries::M3DTriangleTree* tree;
    std::vector<std::uint8_t> turned;
    WindingNumberTree clusters;

    explicit WindingScene(TriangleList list, bool turnAll = false)
        : triangles(std::move(list)),
          mesh(ozbl_test::MeshOf(triangles)),
          tree(MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()))),
          turned(turnAll ? triangles.size() : 0, 1),
          clusters(BuildWindingNumberTree(tree->objectTree, turned)) {}

    WindingNumber At(const Point3& p, double tolerance) const {
        return ComputeWindingNumber(clusters, tree->objectTree, p, tolerance, turned);
    }
};

TEST(TriangleSolidAngle, OctantAndSides) {
    const Point3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    // The origin sees the triangle spanning the first octant's axes as one eighth of the sphere,
    // positive from behind the right-hand normal (1,1,1) and negative from in front.
    EXPECT_NEAR(TriangleSolidAngle({0, 0, 0}, x, y, z), std::numbers::pi / 2, 1e-14);
    EXPECT_NEAR(TriangleSolidAngle({0, 0, 0}, x, z, y), -std::numbers::pi / 2, 1e-14);
    EXPECT_NEAR(TriangleSolidAngle({1, 1, 1}, x, y, z), -TriangleSolidAngle({1, 1, 1}, x, z, y), 1e-14);
    // In the triangle's plane and on it: nothing.
    EXPECT_EQ(TriangleSolidAngle({5, -4, 0}, x, y, {0, 0, 0}), 0.0);
}

// Points of the sphere's box, on a jittered grid, with their exact sides.
std::vector<std::pair<Point3, ExactSide>> GridPoints(const TriangleList& triangles, int perAxis, std::int64_t extent,
                                                     std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> jitter(-extent / (4 * perAxis), extent / (4 * perAxis));
    std::vector<std::pair<Point3, ExactSide>> points;
    for (int i = 0; i < perAxis; ++i)
        for (int j = 0; j < perAxis; ++j)
            for (int k = 0; k < perAxis; ++k) {
                const ozbl_test::I3 p{-extent + (2 * extent * i) / (perAxis - 1) + jitter(random),
                                      -extent + (2 * extent * j) / (perAxis - 1) + jitter(random),
                                      -extent + (2 * extent * k) / (perAxis - 1) + jitter(random)};
                const ExactSide side = ExactInside(triangles, p);
                if (side == ExactSide::OnSurface) continue;
                points.push_back({Point3{double(p[0]), double(p[1]), double(p[2])}, side});
            }
    return points;
}

TEST(WindingNumber, ClosedMeshesGiveOneInsideAndZeroOutsideWithinTheBound) {
    struct Case {
        std::string name;
        TriangleList triangles;
        std::int64_t extent;
        bool turnAll = false;
    };
    const std::vector<Case> cases = {
        {"box", ozbl_test::Box(-7000, -5000, -3000, 6000, 4000, 9000), 12000},
        {"bumpy sphere", ozbl_test::Sphere(6000), 13000},
        {"box with a T-junction", ozbl_test::BoxWithTJunction(10000), 14000},
        // Clusters and exact triangles alike must count every triangle the other way.
        {"reversed bumpy sphere read turned around", ozbl_test::Reversed(ozbl_test::Sphere(6000)), 13000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindingScene scene(c.triangles, c.turnAll);
        const auto points = GridPoints(c.triangles, 9, c.extent, 3);
        for (const auto& [p, side] : points) {
            EXPECT_EQ(MeshQueries::detail::WindingNumberExceedsHalf(scene.clusters, scene.tree->objectTree, p, scene.turned),
                      side == ExactSide::Inside)
                << "at " << p[0] << "," << p[1] << "," << p[2];
        }
        // Coarse tolerances may add up to a bound too wide to tell the sides; it must hold all the same.
        for (const double tolerance : {1e-2, 1e-4, 0.0}) {
            SCOPED_TRACE("tolerance " + std::to_string(tolerance));
            for (const auto& [p, side] : points) {
                const WindingNumber w = scene.At(p, tolerance);
                const double exact = side == ExactSide::Inside ? 1.0 : 0.0;
                EXPECT_LE(std::abs(w.value - exact), w.errorBound + 1e-9)
                    << "at " << p[0] << "," << p[1] << "," << p[2] << " bound " << w.errorBound;
                if (tolerance <= 1e-4) {
                    EXPECT_LT(w.errorBound, 0.5);
                }
                if (tolerance == 0.0) {
                    EXPECT_EQ(w.errorBound, 0.0);
                }
            }
        }
    }
}

// The bound must cover the expansion's error wherever the point is, near the surface included: the
// all-exact evaluation is the reference.
TEST(WindingNumber, ErrorBoundCoversTheExpansionsError) {
    const WindingScene scene(ozbl_test::Sphere(20000));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-25000.0, 25000.0);
    std::uniform_real_distribution<double> nearOffset(-300.0, 300.0);
    std::vector<Point3> points;
    for (int i = 0; i < 150; ++i) points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Near the surface: offsets from triangle centroids.
    for (std::size_t i = 0; i < scene.triangles.size(); i += scene.triangles.size() / 150) {
        const auto& t = scene.triangles[i];
        points.push_back({(t[0] + t[3] + t[6]) / 3.0 + nearOffset(random), (t[1] + t[4] + t[7]) / 3.0 + nearOffset(random),
                          (t[2] + t[5] + t[8]) / 3.0 + nearOffset(random)});
    }
    double largestRatio = 0.0;
    for (const double tolerance : {1e-1, 1e-3, 1e-5}) {
        for (const Point3& p : points) {
            const double exact = scene.At(p, 0.0).value;
            const WindingNumber w = scene.At(p, tolerance);
            ASSERT_LE(std::abs(w.value - exact), w.errorBound + 1e-10)
                << "tolerance " << tolerance << " at " << p[0] << "," << p[1] << "," << p[2];
            if (w.errorBound > 0) largestRatio = std::max(largestRatio, std::abs(w.value - exact) / w.errorBound);
        }
    }
    // A bound that the error never comes near says nothing; this one is at most a few hundred
    // times too large.
    EXPECT_GT(largestRatio, 1e-4);
}

// The bound rests on two facts per cluster: every triangle lies within `radius` of `center`, and
// `errorScale` is 3 / (4 pi) times at most the integral of |x - center|^2 over its triangles, which
// is at most radius^2 times its area. A cluster whose ball misses a corner, or whose scale
// undercounts its spread, would make the bound a guess; sampled points of every triangle check both.
TEST(WindingNumber, EveryClusterHoldsItsTrianglesAndItsSpread) {
    const std::vector<std::pair<std::string, TriangleList>> meshes = {
        {"bumpy sphere", ozbl_test::Sphere(3000)},
        {"sphere with a hole", ozbl_test::SphereWithHole(3000)},
        {"box with a T-junction", ozbl_test::BoxWithTJunction(10000)},
    };
    for (const auto& [name, triangles] : meshes) {
        SCOPED_TRACE(name);
        const WindingScene scene(triangles);
        const auto& objects = scene.tree->objectTree.objects;
        for (const auto& cluster : scene.clusters.clusters) {
            double spread = 0.0, area = 0.0;
            for (std::uint32_t i = cluster.begin; i < cluster.end; ++i) {
                Point3 v[3];
                for (int k = 0; k < 3; ++k) {
                    const MStlVertex& corner = objects[i]->GetVertex(k);
                    v[k] = {double(corner.x), double(corner.y), double(corner.z)};
                    double d2 = 0.0;
                    for (int a = 0; a < 3; ++a) d2 += (v[k][a] - cluster.center[a]) * (v[k][a] - cluster.center[a]);
                    ASSERT_LE(std::sqrt(d2), cluster.radius * (1 + 1e-12)) << "cluster [" << cluster.begin << ", " << cluster.end << ")";
                }
                // The integral of |x - center|^2 by the degree-2 exact rule on the edge midpoints.
                const Point3 e1{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
                const Point3 e2{v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
                const Point3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                const double triangleArea = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                area += triangleArea;
                for (int k = 0; k < 3; ++k) {
                    const Point3& a = v[k];
                    const Point3& b = v[(k + 1) % 3];
                    double d2 = 0.0;
                    for (int c = 0; c < 3; ++c) d2 += std::pow(0.5 * (a[c] + b[c]) - cluster.center[c], 2);
                    spread += triangleArea / 3.0 * d2;
                }
            }
            const double scale = 3.0 / (4.0 * std::numbers::pi);
            EXPECT_GE(cluster.errorScale, scale * spread * (1 - 1e-9)) << "cluster [" << cluster.begin << ", " << cluster.end << ")";
            EXPECT_LE(cluster.errorScale, scale * cluster.radius * cluster.radius * area * (1 + 1e-9));
        }
    }
}

TEST(WindingNumber, SphereWithAHoleKeepsItsSidesAwayFromTheHole) {
    const WindingScene scene(ozbl_test::SphereWithHole(6000));
    // The hole is the cap above z = 8 (in units of 1000); points well below it.
    const std::vector<Point3> inside = {{0, 0, 0}, {2000, -1000, -4000}, {0, 0, -7000}, {-5000, 0, 0}};
    const std::vector<Point3> outside = {{0, 0, -13000}, {14000, 0, 0}, {9000, 9000, -9000}, {0, -20000, 2000}};
    for (const double tolerance : {1e-3, 0.0}) {
        for (const Point3& p : inside) {
            const WindingNumber w = scene.At(p, tolerance);
            EXPECT_GT(w.value - w.errorBound, 0.5) << p[0] << "," << p[1] << "," << p[2];
        }
        for (const Point3& p : outside) {
            const WindingNumber w = scene.At(p, tolerance);
            EXPECT_LT(w.value + w.errorBound, 0.5) << p[0] << "," << p[1] << "," << p[2];
        }
    }
    // Right in the hole the winding number is strictly between the two sides.
    const WindingNumber hole = scene.At({0, 0, 10000}, 0.0);
    EXPECT_GT(hole.value, 0.1);
    EXPECT_LT(hole.value, 0.9);
    // Around the rim the value passes through 1/2, where the decision needs its later passes and
    // the all-exact one: it must agree with the all-exact evaluation at every point of a fine grid
    // through the hole.
    int nearHalf = 0;
    for (int x = -8000; x <= 8000; x += 250) {
        for (int z = 5000; z <= 11000; z += 250) {
            const Point3 p{double(x), 100.0, double(z)};
            const double exact = scene.At(p, 0.0).value;
            if (std::abs(exact - 0.5) < 0.05) ++nearHalf;
            EXPECT_EQ(MeshQueries::detail::WindingNumberExceedsHalf(scene.clusters, scene.tree->objectTree, p), exact > 0.5)
                << p[0] << "," << p[1] << "," << p[2] << " exact " << exact;
        }
    }
    EXPECT_GT(nearHalf, 0) << "the grid must cross the level set 1/2";
}

}  // namespace
