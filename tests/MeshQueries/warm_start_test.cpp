// The warm start of a search: whatever triangle of the mesh it starts from, and whatever bound it
// is capped by, the search answers exactly as a cold one.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/detail/search/PointToMeshDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "TestMeshes.h"
#include "tests/support/DoubleBits.h"

namespace {

using MeshQueries::detail::FindClosestTriangle;
using MeshQueries::detail::Point3;
using MeshQueries::detail::WarmSquaredBound;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Corners;

using ozbl_test::Bits;
using ozbl_test::kInf;

TEST(WarmStart, EveryHintAndCapGivesTheColdAnswer) {
    // Random triangles, and two copies of one triangle, which tie for every point: the first met
    // must still win when the search starts from the second.
    std::vector<Corners> triangles = ozbl_test::RandomTriangles(300, 4000, 11);
    triangles.push_back({100, 100, 100, 400, 100, 100, 100, 400, 100});
    triangles.push_back({100, 100, 100, 400, 100, 100, 100, 400, 100});
    const auto mesh = ozbl_test::MakeMesh({triangles});
    const MeshQueries::M3DTriangleTree& tree = *MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
    const std::vector<NoxMesh::StlBase::Handle::Triangle> hints = ozbl_test::MeshTriangles(*mesh);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Point3> points = {{150, 150, 300}, {2000, 2100, 1900}, {-500, 4500, 0},
                                        {250, 250, 100}, {3999.5, 0.25, 12}, {nan, 0, 0}};
    for (const double cap : {kInf, 250.0 * 250.0, 1e9}) {
        for (const Point3& p : points) {
            const auto cold = FindClosestTriangle(tree, p, cap);
            for (const auto& hint : hints) {
                const auto warm = FindClosestTriangle(tree, p, WarmSquaredBound(p, hint.triangle, cap));
                ASSERT_EQ(warm.best, cold.best) << p[0] << "," << p[1] << "," << p[2] << " cap " << cap;
                if (cold.best != nullptr) {
                    ASSERT_EQ(Bits(warm.squaredDistance), Bits(cold.squaredDistance));
                }
            }
            // The bound never exceeds the cap and is the cap without a hint.
            EXPECT_EQ(Bits(WarmSquaredBound(p, nullptr, cap)), Bits(cap));
            for (const auto& hint : hints) EXPECT_FALSE(WarmSquaredBound(p, hint.triangle, cap) > cap);
        }
    }
}

}  // namespace
