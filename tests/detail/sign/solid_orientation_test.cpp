// The orientation of closed surfaces as the boundary of a solid: which components facing inward are
// turned around (the outermost ones, with everything inside them) on hand-made meshes of nested,
// separate and touching boxes, written as they are and reversed; nothing on open meshes; and the
// same answer on one thread as on many over a mesh of many components.

#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/detail/sign/MeshTopology.h"
#include "MeshQueries/detail/sign/SolidOrientation.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using MeshQueries::detail::ComputeMeshTopology;
using MeshQueries::detail::OrientSolid;
using MeshQueries::detail::SolidOrientation;
using MeshQueries::detail::TriangleCorners;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Box;
using ozbl_test::Reversed;
using ozbl_test::TriangleList;

// The orientation of `triangles` with `turned` by input order (empty when nothing is turned).
struct Oriented {
    std::vector<std::uint8_t> turned;
    std::uint64_t inwardComponents;
};

Oriented Orient(const TriangleList& triangles) {
    const auto mesh = ozbl_test::MeshOf(triangles);
    const auto& tree = MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()))->objectTree;
    std::unordered_map<const MStlTriangle*, std::size_t> inputIndex;
    MeshQueries::ForEachMeshTriangle(*mesh, [&](std::uint64_t i, const NoxMesh::StlBase::Handle::Triangle& t) {
        inputIndex.emplace(t.triangle, i);
    });
    // The orientation reads the triangles in the tree's order, as the sign record does.
    std::vector<TriangleCorners> corners(tree.objects.size());
    for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = triangles[inputIndex.at(tree.objects[i].triangle)];
    const SolidOrientation orientation = OrientSolid(corners, ComputeMeshTopology(corners), tree);
    Oriented result{{}, orientation.inwardComponents};
    if (!orientation.turned.empty()) {
        EXPECT_EQ(orientation.turned.size(), triangles.size());
        result.turned.resize(triangles.size());
        for (std::size_t i = 0; i < corners.size(); ++i)
            result.turned[inputIndex.at(tree.objects[i].triangle)] = orientation.turned[i];
    }
    return result;
}

// A mesh made of parts, each expected turned or not.
struct Part {
    TriangleList triangles;
    bool turned;
};

struct OrientationCase {
    std::string name;
    std::vector<Part> parts;
    std::uint64_t inwardComponents;
};

TEST(SolidOrientation, TurnsTheOutermostInwardSurfacesWithWhatTheyHold) {
    const TriangleList small = Box(0, 0, 0, 10, 10, 10);
    const TriangleList large = Box(0, 0, 0, 30, 30, 30), hole = Box(10, 10, 10, 20, 20, 20);
    const TriangleList beside = Box(40, 0, 0, 50, 10, 10), corner = Box(10, 10, 10, 20, 20, 20);
    // A solid with a cavity and an island in the cavity.
    const TriangleList shell = Box(0, 0, 0, 50, 50, 50), cavity = Box(10, 10, 10, 40, 40, 40),
                       island = Box(20, 20, 20, 30, 30, 30);
    // A cavity whose side lies in the plane of the outer wall: rays from that side start on the wall.
    const TriangleList againstTheWall = Box(0, 10, 10, 10, 20, 20);
    TriangleList open = Reversed(small);
    open.pop_back();
    const std::vector<OrientationCase> cases = {
        {"box", {{small, false}}, 0},
        {"reversed box", {{Reversed(small), true}}, 1},
        {"reversed box with a zero-area triangle", {{Reversed(ozbl_test::BoxWithTJunction(10)), true}}, 1},
        {"box with an inward cavity", {{large, false}, {Reversed(hole), false}}, 0},
        {"reversed box with its cavity, which faces outward", {{Reversed(large), true}, {hole, true}}, 1},
        {"two boxes apart, the second reversed", {{small, false}, {Reversed(beside), true}}, 1},
        {"two boxes sharing a corner, the first reversed", {{Reversed(small), true}, {corner, false}}, 1},
        {"a reversed box in a reversed box", {{Reversed(large), true}, {Reversed(hole), true}}, 1},
        {"a box in a box", {{large, false}, {hole, false}}, 0},
        {"solid with an island in its cavity", {{shell, false}, {Reversed(cavity), false}, {island, false}}, 0},
        {"the same reversed", {{Reversed(shell), true}, {cavity, true}, {Reversed(island), true}}, 1},
        {"a box with a cavity, and a reversed box beside it",
         {{large, false}, {Reversed(hole), false}, {Reversed(beside), true}}, 1},
        {"reversed box with a cavity against its wall", {{Reversed(large), true}, {againstTheWall, true}}, 1},
        {"an open reversed box", {{open, false}}, 0},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleList triangles;
        std::vector<std::uint8_t> expected;
        for (const Part& part : c.parts) {
            triangles.insert(triangles.end(), part.triangles.begin(), part.triangles.end());
            expected.insert(expected.end(), part.triangles.size(), part.turned ? 1 : 0);
        }
        const Oriented oriented = Orient(triangles);
        EXPECT_EQ(oriented.inwardComponents, c.inwardComponents);
        if (c.inwardComponents == 0) {
            EXPECT_TRUE(oriented.turned.empty());
        } else {
            EXPECT_EQ(oriented.turned, expected);
        }
    }
}

// Many components in a mesh large enough for every step to run in parallel: a bumpy sphere with
// cavities (reversed boxes) inside it, and reversed boxes with outward cavities beside it.
TEST(SolidOrientation, ManyComponentsGiveTheSameAnswerOnOneThread) {
    TriangleList triangles = ozbl_test::Sphere(30000);
    std::vector<std::uint8_t> expected(triangles.size(), 0);
    const auto add = [&](const TriangleList& part, bool turned) {
        triangles.insert(triangles.end(), part.begin(), part.end());
        expected.insert(expected.end(), part.size(), turned ? 1 : 0);
    };
    std::uint64_t reversedOutside = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const std::int32_t x = -4000 + 3000 * i, y = -4000 + 3000 * j, z = -4000 + 3000 * k;
                add(Reversed(Box(x, y, z, x + 2000, y + 2000, z + 2000)), false);
                const std::int32_t far = 30000 + 5000 * i;
                add(Reversed(Box(far, y, z, far + 3000, y + 2000, z + 2000)), true);
                add(Box(far + 1000, y + 500, z + 500, far + 2000, y + 1500, z + 1500), true);
                ++reversedOutside;
            }
    Oriented one;
    tbb::task_arena(1).execute([&] { one = Orient(triangles); });
    const Oriented all = Orient(triangles);
    EXPECT_EQ(all.inwardComponents, reversedOutside);
    EXPECT_EQ(all.turned, expected);
    EXPECT_EQ(one.inwardComponents, all.inwardComponents);
    EXPECT_EQ(one.turned, all.turned);
}

}  // namespace
