/*
 * Runs a table of triangles through GetTriangleBox and compares each result with an expected
 * integer box. The box reaches one unit past the smallest and largest corner coordinate on each
 * axis, and a side that would pass INT_MIN or INT_MAX stays at that limit.
 */
#include <climits>

#include <gtest/gtest.h>

#include "MeshQueries/TriangleBox.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace {

using Box = NoxSDK::Math::boundingbox<int, 3>;

struct BoxCase {
    const char* name;
    MStlVertex a, b, c;
    Box expected;
};

// In the first row x spans 0 to 10, y spans -2 to 5 and z spans 0 to 7, so the widened box runs
// from {-1, -3, -1} to {11, 6, 8}.
const BoxCase kBoxCases[] = {
    {"general", {0, 0, 0}, {10, 5, 0}, {3, -2, 7}, {{-1, -3, -1}, {11, 6, 8}}},
    {"degenerate point", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {{3, 3, 3}, {5, 5, 5}}},
    {"lowest coordinate stays", {INT_MIN, 0, 0}, {0, INT_MIN, 0}, {0, 0, INT_MIN}, {{INT_MIN, INT_MIN, INT_MIN}, {1, 1, 1}}},
    {"highest coordinate stays", {INT_MAX, 0, 0}, {0, INT_MAX, 0}, {0, 0, INT_MAX}, {{-1, -1, -1}, {INT_MAX, INT_MAX, INT_MAX}}},
    {"one above lowest is widened to lowest", {INT_MIN + 1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {{INT_MIN, -1, -1}, {1, 1, 1}}},
    {"one below highest is widened to highest", {INT_MAX - 1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {{-1, -1, -1}, {INT_MAX, 1, 1}}},
    {"corner order does not matter", {3, -2, 7}, {0, 0, 0}, {10, 5, 0}, {{-1, -3, -1}, {11, 6, 8}}},
};

TEST(TriangleBox, WidensTheTrianglesBoxByOneUnitClampedToTheIntegerRange) {
    for (const BoxCase& c : kBoxCases) {
        const MStlTriangle triangle(&c.a, &c.b, &c.c);
        EXPECT_EQ(MeshQueries::GetTriangleBox(NoxMesh::StlBase::Handle::Triangle(&triangle)), c.expected) << c.name;
    }
}

}  // namespace
