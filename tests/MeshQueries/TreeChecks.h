#pragma once
// Structural checks of a built triangle tree against the mesh it was built from.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/TriangleBox.h"
#include "Platform/Mesh/MStlBase.h"
#include "tests/MeshQueries/TestMeshes.h"

namespace ozbl_test {

using Box = NoxSDK::Math::boundingbox<int, 3>;
using Node = MeshQueries::detail::TriangleObjectTree::Node;
using NoxMesh::StlBase::Handle::Triangle;

inline Box UnionOfTriangleBoxes(std::span<const Triangle> objects, std::uint64_t begin, std::uint64_t end) {
    Box box = Box::Empty();
    for (std::uint64_t i = begin; i < end; ++i) box.Add(MeshQueries::GetTriangleBox(objects[i]));
    return box;
}

// Every node's box is the union of the boxes of the triangles in its range, the ranges of a block
// tile its parent's range, and the leaves cover [0, n). Returns the number of objects reached.
inline std::uint64_t CheckBlock(std::span<const Triangle> objects, const Node* block, std::uint64_t begin,
                                std::uint64_t end) {
    if (block == nullptr) return end - begin;
    EXPECT_TRUE(block[0].startOrCount == 2 || block[0].startOrCount == 3);
    const MeshQueries::detail::ChildBlockRanges ranges = MeshQueries::detail::DecodeChildBlock(block, begin, end);
    std::uint64_t reached = 0;
    for (unsigned j = 0; j < ranges.count; ++j) {
        EXPECT_LT(ranges.begin[j], ranges.end[j]) << "child ranges must be non-empty and ordered";
        EXPECT_EQ(block[j].box, UnionOfTriangleBoxes(objects, ranges.begin[j], ranges.end[j]));
        reached += CheckBlock(objects, block[j].children, ranges.begin[j], ranges.end[j]);
    }
    return reached;
}

// The tree holds exactly the mesh's triangles and its boxes fit them.
inline void ExpectTreeDescribesMesh(const MeshQueries::M3DTriangleTree& record, const MStlBase& mesh) {
    EXPECT_EQ(record.mesh.GetStl(), &mesh);
    const auto& tree = record.objectTree;
    std::vector<Triangle> held(tree.objects.begin(), tree.objects.end());
    std::vector<Triangle> expected = MeshTriangles(mesh);
    const auto byAddress = [](const Triangle& a, const Triangle& b) { return a.triangle < b.triangle; };
    std::sort(held.begin(), held.end(), byAddress);
    std::sort(expected.begin(), expected.end(), byAddress);
    ASSERT_EQ(held, expected);
    EXPECT_NE(tree.maxDepth, MeshQueries::detail::TriangleObjectTree::kNotBuilt);
    EXPECT_EQ(tree.root.box, UnionOfTriangleBoxes(tree.objects, 0, tree.objects.size()));
    EXPECT_EQ(CheckBlock(tree.objects, tree.root.children, 0, tree.objects.size()), tree.objects.size());
}

}  // namespace ozbl_test
