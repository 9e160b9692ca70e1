/*
 * Checks how a triangle tree record is filled from generated meshes and what state it is left in.
 * Most tests hand a record and a mesh handle to FillTriangleTree, then pass the same record and
 * mesh to ExpectTreeDescribesMesh. The last two call the lower-level steps directly:
 * MakeSurfaceList turns a mesh handle into a surface list, and BuildObjectTree consumes that list
 * together with a box function and the record's parameters. The record is reused across fills, so
 * several tests depend on what an earlier fill left in it.
 */
#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/TriangleTreeBuild.h"
#include "MeshQueries/detail/tree/CollectObjectsAndBoxes.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/MeshQueries/TreeChecks.h"

namespace {

using NoxMesh::StlBase::Handle::StlConstHandle;

TEST(FillTriangleTree, ANewRecordStartsEmpty) {
    const MeshQueries::M3DTriangleTree record;
    EXPECT_EQ(record.mesh.GetStl(), nullptr);
    EXPECT_EQ(record.params.maxLeafSize, 4u);
    EXPECT_TRUE(record.objectTree.objects.empty());
    EXPECT_FALSE(record.objectTree.accessor.function);
    EXPECT_EQ(record.objectTree.root.children, nullptr);
    EXPECT_EQ(record.objectTree.maxDepth, MeshQueries::detail::TriangleObjectTree::kNotBuilt);
}

// Sizes on both sides of the serial/parallel threshold, with empty surfaces in between.
TEST(FillTriangleTree, BuildsATreeOverExactlyTheMeshsTriangles) {
    for (const std::size_t n : {0u, 1u, 4u, 5u, 998u, 999u, 1000u, 6007u}) {
        // Integer division splits n without losing a triangle: n = 5 gives 1 and 4, n = 1000 gives
        // 333 and 667. With n = 0 all four surfaces are empty, and the box function must still be
        // set.
        const auto mesh = ozbl_test::MakeMesh({{}, ozbl_test::RandomTriangles(n / 3, 20000, 11), {},
                                            ozbl_test::RandomTriangles(n - n / 3, 20000, 12)});
        MeshQueries::M3DTriangleTree record;
        MeshQueries::FillTriangleTree(record, StlConstHandle(mesh.get()));
        SCOPED_TRACE(n);
        EXPECT_TRUE(record.objectTree.accessor.function);
        ozbl_test::ExpectTreeDescribesMesh(record, *mesh);
    }
}

TEST(FillTriangleTree, ARefillReplacesEverythingOfThePreviousBuild) {
    const auto first = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(3000, 50000, 21)});
    const auto second = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(40, 50000, 22), ozbl_test::RandomTriangles(7, 50000, 23)});
    MeshQueries::M3DTriangleTree record;
    MeshQueries::FillTriangleTree(record, StlConstHandle(first.get()));
    ozbl_test::ExpectTreeDescribesMesh(record, *first);
    // The refill shrinks from 3000 triangles to 47 and the next one grows back, so leftovers of a
    // larger build and storage sized for a smaller one would both show.
    MeshQueries::FillTriangleTree(record, StlConstHandle(second.get()));
    ozbl_test::ExpectTreeDescribesMesh(record, *second);
    MeshQueries::FillTriangleTree(record, StlConstHandle(first.get()));
    ozbl_test::ExpectTreeDescribesMesh(record, *first);
}

TEST(FillTriangleTree, AFailedBuildLeavesTheTreeMarkedUnbuilt) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(2000, 50000, 31)});
    MeshQueries::M3DTriangleTree record;
    MeshQueries::FillTriangleTree(record, StlConstHandle(mesh.get()));
    // The mesh now reports one triangle more than the 2000 it holds, and this mismatch makes the
    // refill throw.
    mesh->TestHooks().reportedTriangleCount = 2001;
    EXPECT_THROW(MeshQueries::FillTriangleTree(record, StlConstHandle(mesh.get())), std::runtime_error);
    // The earlier fill succeeded, so the marker here shows that a failed refill does not keep the
    // old depth.
    EXPECT_EQ(record.objectTree.maxDepth, MeshQueries::detail::TriangleObjectTree::kNotBuilt);
    mesh->TestHooks().reportedTriangleCount.reset();
    MeshQueries::FillTriangleTree(record, StlConstHandle(mesh.get()));
    ozbl_test::ExpectTreeDescribesMesh(record, *mesh);
}

TEST(BuildObjectTree, MovesTheBoxFunctionIntoTheTree) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(10, 1000, 41)});
    MeshQueries::M3DTriangleTree record;
    // BuildObjectTree is not given the mesh handle, so the record's own handle is set by hand
    // before the surface list is made from it.
    record.mesh = StlConstHandle(mesh.get());
    MeshQueries::TriangleBoxFunction function = MeshQueries::GetTriangleBox;
    const auto surfaces = MeshQueries::MakeSurfaceList(record.mesh);
    MeshQueries::BuildObjectTree(record.objectTree, function, record.params, surfaces);
    // The function is passed as a plain variable yet comes back empty; a caller that needs it
    // again must keep a copy.
    EXPECT_FALSE(function);
    ASSERT_TRUE(record.objectTree.accessor.function);
    ozbl_test::ExpectTreeDescribesMesh(record, *mesh);

    // Handing the tree its own accessor keeps it.
    MeshQueries::BuildObjectTree(record.objectTree, record.objectTree.accessor.function, record.params, surfaces);
    // Source and destination are the same object in this call, so clearing the source after the
    // move would lose the function.
    EXPECT_TRUE(record.objectTree.accessor.function);
    ozbl_test::ExpectTreeDescribesMesh(record, *mesh);
}

TEST(MakeSurfaceList, KeepsHiddenSurfacesAndSkipsEmptyOnes) {
    auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(2, 100, 51), {}, ozbl_test::RandomTriangles(1, 100, 52)});
    mesh->SetSurfaceHidden(mesh->GetSurface(0), true);
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    // The list ends with a null entry, so two kept surfaces give three elements.
    const std::vector<const MStlSurface*> expected{mesh->GetSurface(0), mesh->GetSurface(2), nullptr};
    EXPECT_EQ(list.surfaces, expected);
    EXPECT_EQ(list.mesh, mesh.get());
}

}  // namespace
