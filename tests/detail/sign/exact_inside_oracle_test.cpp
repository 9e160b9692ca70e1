// The exact inside test the sign tests rely on: sides of points of a box, on its faces, edges and
// corners, in line with its edges (where a careless ray test miscounts), and at fractions of a unit.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/detail/sign/ExactInsideOracle.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using ozbl_test::ExactInside;
using ozbl_test::ExactSide;
using ozbl_test::I3;

TEST(ExactInsideOracle, SidesOfABox) {
    const ozbl_test::TriangleList box = ozbl_test::Box(0, 0, 0, 10, 10, 10);
    struct Case {
        I3 point;
        int shift;
        ExactSide side;
    };
    const std::vector<Case> cases = {
        {{5, 5, 5}, 0, ExactSide::Inside},        {{1, 1, 1}, 0, ExactSide::Inside},
        {{11, 5, 5}, 0, ExactSide::Outside},      {{-1, -1, -1}, 0, ExactSide::Outside},
        {{5, 5, 10}, 0, ExactSide::OnSurface},    {{10, 10, 3}, 0, ExactSide::OnSurface},
        {{0, 0, 0}, 0, ExactSide::OnSurface},     {{5, 5, 0}, 0, ExactSide::OnSurface},  // on a face diagonal
        {{20, 0, 0}, 0, ExactSide::Outside},      {{-5, 10, 10}, 0, ExactSide::Outside},  // in line with edges
        {{5, 10, 5}, 0, ExactSide::OnSurface},    {{19, 9, 1}, 1, ExactSide::Inside},     // 9.5, 4.5, 0.5
        {{21, 9, 1}, 1, ExactSide::Outside},      {{1, 1, -1}, 4, ExactSide::Outside},
        {{1, 1, 1}, 30, ExactSide::Inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point[0]) + "," + std::to_string(c.point[1]) + "," + std::to_string(c.point[2]) +
                     " / 2^" + std::to_string(c.shift));
        EXPECT_EQ(ExactInside(box, c.point, c.shift), c.side);
    }
    // The T-junction box: inside near the junction, and on its zero-area triangle.
    EXPECT_EQ(ExactInside(ozbl_test::BoxWithTJunction(10), I3{5, 1, 9}), ExactSide::Inside);
    EXPECT_EQ(ExactInside(ozbl_test::BoxWithTJunction(10), I3{5, 0, 10}), ExactSide::OnSurface);
}

}  // namespace
