// Signed distances and inside tests: signs against the exact inside test on closed meshes (boxes,
// spheres, near-flat edges of both kinds, a T-junction closed by a zero-area triangle) at points near
// faces, edges and corners, and on closed meshes facing inward, wholly or in part; the distance
// against the closest-point query; the batch against the single query; an open sphere and the open
// bunny; meshes that cannot be signed as asked.

#include <cmath>
#include <cstring>
#include <memory>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/SignedDistance.h"
#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/detail/sign/RayCrossings.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Stl/StlImport.h"
#include "tests/detail/sign/ExactInsideOracle.h"
#include "tests/detail/sign/SignTestMeshes.h"
#include "tools/meshgen/MeshGenerators.h"
#include "tests/support/HostUnitIsIntegerUnit.h"

namespace {

using MeshQueries::SignMethod;
using NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::ExactInside;
using ozbl_test::ExactSide;
using ozbl_test::I3;
using ozbl_test::P3;
using ozbl_test::TriangleList;
using Position = std::array<float, 3>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Query points are multiples of 1/16 of an integer unit, exact as floats and for the oracle.
constexpr int kShift = 4;

// Host unit = integer unit for these tests, so that positions go into the mesh unchanged.
class SignedQueries : public ozbl_test::HostUnitIsIntegerUnit {};

Position ToPosition(const I3& sixteenths) {
    return {static_cast<float>(sixteenths[0]) / 16.0f, static_cast<float>(sixteenths[1]) / 16.0f,
            static_cast<float>(sixteenths[2]) / 16.0f};
}

// Points (in sixteenths) of a jittered grid over the box [-extent, extent]^3, and points off the
// corners, edge midpoints and centres of some triangles in random directions by small and larger
// steps: where the closest point falls on an edge or a corner and pseudonormal signs go wrong.
std::vector<I3> QueryPoints(const TriangleList& triangles, std::int64_t extent, std::size_t triangleSamples) {
    std::mt19937_64 random(5);
    std::vector<I3> points;
    const int perAxis = 7;
    std::uniform_int_distribution<std::int64_t> jitter(-16 * extent / 20, 16 * extent / 20);
    for (int i = 0; i < perAxis; ++i)
        for (int j = 0; j < perAxis; ++j)
            for (int k = 0; k < perAxis; ++k) {
                const auto at = [&](int n) { return 16 * (-extent + 2 * extent * n / (perAxis - 1)); };
                points.push_back({at(i) + jitter(random), at(j) + jitter(random), at(k) + jitter(random)});
            }
    std::uniform_int_distribution<std::int64_t> direction(-3, 3);
    const std::int64_t steps[] = {0, 1, 16, 600};  // 0: on the corner or edge itself
    const std::size_t stride = std::max<std::size_t>(1, triangles.size() / triangleSamples);
    for (std::size_t t = 0; t < triangles.size(); t += stride) {
        const auto& c = triangles[t];
        std::vector<I3> anchors;
        for (int k = 0; k < 3; ++k) anchors.push_back({16 * I3::value_type{c[3 * k]}, 16 * I3::value_type{c[3 * k + 1]},
                                                       16 * I3::value_type{c[3 * k + 2]}});
        for (int k = 0; k < 3; ++k) {
            const I3& a = anchors[k];
            const I3& b = anchors[(k + 1) % 3];
            anchors.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
        }
        anchors.push_back({(anchors[0][0] + anchors[1][0] + anchors[2][0]) / 3, (anchors[0][1] + anchors[1][1] + anchors[2][1]) / 3,
                           (anchors[0][2] + anchors[1][2] + anchors[2][2]) / 3});
        for (const I3& anchor : anchors) {
            for (const std::int64_t step : steps) {
                const I3 d{direction(random), direction(random), direction(random)};
                points.push_back({anchor[0] + step * d[0], anchor[1] + step * d[1], anchor[2] + step * d[2]});
            }
        }
    }
    return points;
}

struct ClosedCase {
    std::string name;
    TriangleList triangles;
    std::int64_t extent;
    std::size_t triangleSamples;
};

std::vector<ClosedCase> ClosedCases() {
    const std::int32_t s = 10000;
    // The top corner (s, s, s) raised or lowered by one unit folds the top and two sides along their
    // diagonals by a tiny angle, once convex and once reflex.
    auto raised = [&](std::int32_t dz) {
        return ozbl_test::Hexahedron({P3{0, 0, 0}, P3{s, 0, 0}, P3{0, s, 0}, P3{s, s, 0}, P3{0, 0, s}, P3{s, 0, s},
                                      P3{0, s, s}, P3{s, s, s + dz}});
    };
    // A thin slab: its far sides are close, so points inside are near two faces at once.
    return {
        {"box", ozbl_test::Box(-7000, -5000, -3000, 6000, 4000, 9000), 12000, 12},
        {"thin slab", ozbl_test::Box(-6000, -6000, -40, 6000, 6000, 40), 8000, 12},
        {"near-flat convex edges", raised(1), 14000, 16},
        {"near-flat reflex edges", raised(-1), 14000, 16},
        {"T-junction closed by a zero-area triangle", ozbl_test::BoxWithTJunction(s), 14000, 16},
        {"bumpy sphere", ozbl_test::Sphere(3000), 13000, 60},
        {"sharp prism", ozbl_test::SharpPrism(20000, 700, 6000), 22000, 8},
        {"spike", ozbl_test::Spike(20000, 900), 22000, 4},
        {"sharp prism with a T-junction on its sharp edge", ozbl_test::SharpPrismWithTJunction(20000, 700, 6000), 22000, 12},
    };
}

TEST_F(SignedQueries, SignsOnClosedMeshesAgreeWithTheExactInsideTest) {
    for (const ClosedCase& c : ClosedCases()) {
        SCOPED_TRACE(c.name);
        const auto mesh = ozbl_test::MeshOf(c.triangles);
        const StlConstHandle handle(mesh.get());
        std::size_t inside = 0, outside = 0, onSurface = 0;
        for (const I3& sixteenths : QueryPoints(c.triangles, c.extent, c.triangleSamples)) {
            const Position p = ToPosition(sixteenths);
            SCOPED_TRACE("at " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
            const ExactSide side = ExactInside(c.triangles, sixteenths, kShift);
            (side == ExactSide::Inside ? inside : side == ExactSide::Outside ? outside : onSurface) += 1;
            const auto closest = MeshQueries::FindClosestPoint(handle, p, kInf);
            ASSERT_TRUE(closest.has_value());
            for (const SignMethod method : {SignMethod::Auto, SignMethod::Normal, SignMethod::Winding}) {
                const std::optional<double> d = MeshQueries::GetSignedDistance(handle, p, kInf, method);
                ASSERT_TRUE(d.has_value());
                EXPECT_EQ(std::abs(*d), closest->distance) << "method " << int(method);
                switch (side) {
                    // Near the surface the distance formula may round a small distance to 0, or leave
                    // a small one on the surface itself; the sign bit still tells the side.
                    case ExactSide::Inside: EXPECT_TRUE(std::signbit(*d)) << *d << " method " << int(method); break;
                    case ExactSide::Outside:
                    case ExactSide::OnSurface: EXPECT_FALSE(std::signbit(*d)) << *d << " method " << int(method); break;
                }
                EXPECT_EQ(MeshQueries::IsInside(handle, p, method), side != ExactSide::Outside) << "method " << int(method);
            }
        }
        // The points must really test both sides and the surface.
        EXPECT_GT(inside, 10u);
        EXPECT_GT(outside, 10u);
        EXPECT_GT(onSurface, 0u);
    }
}

// The ray count behind the inside test: exact where it answers (1 inside, 0 outside), silent on the
// surface and wherever its ray grazes an edge or a corner; and it answers for most points.
TEST_F(SignedQueries, RayCrossingsAreExactOrUndecided) {
    for (const ClosedCase& c : ClosedCases()) {
        SCOPED_TRACE(c.name);
        const auto mesh = ozbl_test::MeshOf(c.triangles);
        const MeshQueries::M3DTriangleTree* tree = MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
        std::size_t points = 0, answered = 0;
        std::vector<MeshQueries::detail::Point3> units;
        std::vector<std::optional<int>> single;
        for (const I3& sixteenths : QueryPoints(c.triangles, c.extent, c.triangleSamples)) {
            const Position p = ToPosition(sixteenths);
            const MeshQueries::detail::Point3 unit{p[0], p[1], p[2]};
            const std::optional<int> crossings = MeshQueries::detail::CountRayCrossings(tree->objectTree, unit);
            units.push_back(unit);
            single.push_back(crossings);
            const ExactSide side = ExactInside(c.triangles, sixteenths, kShift);
            ++points;
            if (!crossings) continue;
            ++answered;
            EXPECT_NE(side, ExactSide::OnSurface) << p[0] << "," << p[1] << "," << p[2];
            EXPECT_EQ(*crossings, side == ExactSide::Inside ? 1 : 0) << p[0] << "," << p[1] << "," << p[2];
        }
        EXPECT_GT(answered, points / 2);
        // The rays walked together give the same counts and give up on the same points.
        std::vector<std::optional<int>> together(units.size());
        MeshQueries::detail::CountRayCrossingsTogether(tree->objectTree, units, together);
        for (std::size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(together[i], single[i]) << units[i][0] << "," << units[i][1] << "," << units[i][2];
    }
}

// Rays walked together against the rays walked one at a time, on a larger mesh whose tree is deep
// enough for many rays to be under way at once: points spread over the box, next to the surface, on
// its corners and a hair off them along the axes (where rays graze edges and corners), beyond the
// box, and not finite, in batches of every size up to a few hundred.
TEST_F(SignedQueries, RayCrossingsTogetherAgreeWithOneAtATime) {
    const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(40000, 50.0f, 3);
    const auto mesh = MeshGen::ToMesh(soup, 1000);
    const MeshQueries::M3DTriangleTree* tree = MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
    std::vector<MeshQueries::detail::Point3> points;
    const auto add = [&](const std::vector<Position>& positions) {
        for (const Position& p : positions) points.push_back({p[0] * 1000.0, p[1] * 1000.0, p[2] * 1000.0});
    };
    add(MeshGen::PointsInBox(soup, 3000, 4));
    add(MeshGen::PointsNearSurface(soup, 3000, 0.05f, 5));
    std::mt19937_64 random(6);
    for (int k = 0; k < 3000; ++k) {
        const auto& v = soup.vertices[random() % soup.vertices.size()];
        MeshQueries::detail::Point3 corner{std::round(v[0] * 1000.0), std::round(v[1] * 1000.0), std::round(v[2] * 1000.0)};
        if (k % 3 != 0) corner[k % 3] += k % 2 == 0 ? 1e-3 : -0.5;
        points.push_back(corner);
    }
    const double inf = std::numeric_limits<double>::infinity();
    points.push_back({1e12, -3e11, 2e11});
    points.push_back({std::nan(""), 0.0, 0.0});
    points.push_back({0.0, inf, 0.0});
    std::vector<std::optional<int>> single(points.size());
    std::size_t undecided = 0, inside = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        single[i] = MeshQueries::detail::CountRayCrossings(tree->objectTree, points[i]);
        undecided += !single[i];
        inside += single[i] == 1;
    }
    EXPECT_GT(undecided, 100u) << "rays from the corners must graze";
    EXPECT_GT(inside, 1000u);
    std::vector<std::optional<int>> together(points.size());
    for (std::size_t begin = 0, size = 1; begin < points.size(); begin += size, size = size % 300 + 7) {
        const std::size_t count = std::min(size, points.size() - begin);
        MeshQueries::detail::CountRayCrossingsTogether(
            tree->objectTree, std::span<const MeshQueries::detail::Point3>(points.data() + begin, count),
            std::span<std::optional<int>>(together.data() + begin, count));
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        ASSERT_EQ(together[i], single[i]) << i << ": " << points[i][0] << "," << points[i][1] << "," << points[i][2];
}

// Far from the origin the squared distances that the search compares are rounded so coarsely that
// it may pick a triangle next to the one a point lies on (both read 0): points on the edges and face
// diagonals of a box 2^21 units out, a fraction of a unit from its corners, must still be on the
// surface, and points as close inside and outside must still get their sides.
TEST_F(SignedQueries, EdgesAndCornersFarFromTheOrigin) {
    struct Case {
        std::int64_t lo[3], hi[3];
        int shift;  // steps in units of 2^-shift; points that are no floats are left out
    };
    const std::vector<Case> cases = {{{-2097147, -1472121, -1472121}, {-580653, -181177, -131075}, 3},
                                     {{-710147, -1520773, -1928208}, {251614, 791405, -143899}, 6},
                                     // 223 units wide and 1.78M deep: its face triangles are needles,
                                     // whose closest-point regions misjudge points next to the long
                                     // diagonal by microunits.
                                     {{251391, 791405, -1928208}, {251614, 1624958, -143899}, 6}};
    for (const Case& b : cases) {
        const TriangleList box = ozbl_test::Box(std::int32_t(b.lo[0]), std::int32_t(b.lo[1]), std::int32_t(b.lo[2]),
                                                std::int32_t(b.hi[0]), std::int32_t(b.hi[1]), std::int32_t(b.hi[2]));
        const auto mesh = ozbl_test::MeshOf(box);
        const StlConstHandle handle(mesh.get());
        const double unit = std::ldexp(1.0, b.shift);
        std::size_t checked = 0;
        for (int corner = 0; corner < 8; ++corner) {
            std::int64_t c[3], inward[3];
            for (int a = 0; a < 3; ++a) {
                c[a] = corner & (1 << a) ? b.hi[a] : b.lo[a];
                inward[a] = corner & (1 << a) ? -1 : 1;
            }
            for (const std::int64_t step : {1, 2, 16}) {
                for (int direction = 0; direction < 125; ++direction) {
                    const std::int64_t d[3] = {direction % 5 - 2, direction / 5 % 5 - 2, direction / 25 - 2};
                    I3 p;
                    Position position;
                    bool exact = true;
                    for (int a = 0; a < 3; ++a) {
                        p[a] = (c[a] << b.shift) + step * d[a] * inward[a];
                        position[a] = float(double(p[a]) / unit);
                        exact = exact && double(position[a]) * unit == double(p[a]);
                    }
                    if (!exact) continue;
                    const ExactSide side = ExactInside(box, p, b.shift);
                    SCOPED_TRACE("corner " + std::to_string(corner) + " step " + std::to_string(step) + " direction " +
                                 std::to_string(direction));
                    const double d0 = MeshQueries::GetSignedDistance(handle, position, kInf).value();
                    EXPECT_EQ(std::signbit(d0), side == ExactSide::Inside) << d0;
                    EXPECT_EQ(MeshQueries::IsInside(handle, position), side != ExactSide::Outside);
                    EXPECT_EQ(MeshQueries::IsInside(handle, position, SignMethod::Winding), side != ExactSide::Outside);
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 1000u);
    }
}

// A flat tetrahedron (its volume a millionth of its edges' cube) folds back on itself along its
// edges. Just outside a fold, points are as near to the far face, whose plane they lie inside of, as
// to the near face, to within the rounding of the squared distances that the search compares; the
// sign must be that of the exact inside test all the same, and agree with the inside test.
TEST_F(SignedQueries, JustOutsideTheFoldOfAFlatTetrahedron) {
    const P3 a{-580653, 1143152, 1143152}, b{1143152, -2097152, -2097152}, c{1143152, 1143120, 1143100},
        d{-2097152, -2097152, -2097152};
    const TriangleList tetrahedron = {{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]},
                                      {a[0], a[1], a[2], d[0], d[1], d[2], b[0], b[1], b[2]},
                                      {b[0], b[1], b[2], d[0], d[1], d[2], c[0], c[1], c[2]},
                                      {c[0], c[1], c[2], d[0], d[1], d[2], a[0], a[1], a[2]}};
    const auto mesh = ozbl_test::MeshOf(tetrahedron);
    const StlConstHandle handle(mesh.get());
    std::size_t outside = 0;
    // Quarter units around a point 33 units outside the face b d c, 2 units from its edge b c.
    for (int i = 0; i < 125; ++i) {
        const I3 quarters{4 * 1143150 + 1 + i % 5 - 2, 4 * 59 + 2 + i / 5 % 5 - 2, i / 25 - 2};
        const Position p = ToPosition({4 * quarters[0], 4 * quarters[1], 4 * quarters[2]});
        const ExactSide side = ExactInside(tetrahedron, quarters, 2);
        SCOPED_TRACE("at " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
        const double signedDistance = MeshQueries::GetSignedDistance(handle, p, kInf).value();
        EXPECT_EQ(std::signbit(signedDistance), side == ExactSide::Inside) << signedDistance;
        EXPECT_EQ(MeshQueries::IsInside(handle, p), side != ExactSide::Outside);
        outside += side == ExactSide::Outside ? 1 : 0;
    }
    EXPECT_EQ(outside, 125u);
}

// A closed box turned inside out (every facet facing inward, as an STL written with its winding
// reversed) is read as the solid it bounds: the test and the sign agree, its centre is inside and
// points around it, near and very far, outside.
TEST_F(SignedQueries, InsideOutMeshKeepsTheTestAndTheSignTogether) {
    TriangleList box = ozbl_test::Box(0, 0, 0, 1000, 1000, 1000);
    for (auto& t : box)
        for (int a = 0; a < 3; ++a) std::swap(t[3 + a], t[6 + a]);
    const auto mesh = ozbl_test::MeshOf(box);
    const StlConstHandle handle(mesh.get());
    for (const Position& p : {Position{500, 500, 500}, Position{100, 900, 300}, Position{1500, 500, 500},
                              Position{-20, -20, -20}, Position{500, 500, 1000.5f}, Position{0.5f, 0.25f, 1.9e30f}}) {
        const double d = MeshQueries::GetSignedDistance(handle, p, kInf).value();
        EXPECT_EQ(MeshQueries::IsInside(handle, p), std::signbit(d)) << p[0] << "," << p[1] << "," << p[2];
    }
    EXPECT_TRUE(MeshQueries::IsInside(handle, {500, 500, 500}));
    EXPECT_FALSE(MeshQueries::IsInside(handle, {1500, 500, 500}));
    EXPECT_FALSE(MeshQueries::IsInside(handle, {0.5f, 0.25f, 1.9e30f}));
}

// Closed meshes with surfaces that face inward are the solids they bound, by every rule, exactly as
// ray parity (the exact inside test, blind to orientation) has it: a reversed box, reversed meshes
// with a cavity (whose shell then faces outward), two separate meshes one of them reversed, and
// reversed meshes with folds and needles, where the sign asks a ray. The batch forms and the ray
// crossings, one at a time and together, count the turned surfaces the same way.
TEST_F(SignedQueries, InwardFacingSurfacesAreSignedAsTheSolidTheyBound) {
    using ozbl_test::Box;
    using ozbl_test::Reversed;
    const auto joined = [](TriangleList a, const TriangleList& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<ClosedCase> cases = {
        {"reversed box", Reversed(Box(-7000, -5000, -3000, 6000, 4000, 9000)), 12000, 12},
        {"reversed box with a cavity",
         Reversed(joined(Box(-9000, -8000, -7000, 9000, 8000, 9000), Reversed(Box(-3000, -2000, -4000, 4000, 3000, 2000)))),
         12000, 24},
        {"reversed bumpy sphere with a cavity",
         Reversed(joined(ozbl_test::Sphere(3000), Reversed(ozbl_test::Sphere(1500, 300, 9)))), 13000, 60},
        {"a box and a reversed box apart",
         joined(Box(-9000, -4000, -4000, -1000, 4000, 4000), Reversed(Box(1000, -3000, -3000, 8000, 3000, 3000))), 10000,
         24},
        {"a bumpy sphere with a cavity beside a reversed box",
         joined(joined(ozbl_test::Sphere(3000), Reversed(ozbl_test::Sphere(1500, 300, 9))),
                Reversed(Box(13000, -2000, -2000, 16000, 2000, 2000))),
         17000, 60},
        {"reversed sharp prism", Reversed(ozbl_test::SharpPrism(20000, 700, 6000)), 22000, 8},
        {"reversed spike", Reversed(ozbl_test::Spike(20000, 900)), 22000, 4},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mesh = ozbl_test::MeshOf(c.triangles);
        const StlConstHandle handle(mesh.get());
        const auto& turned = MeshQueries::GetSignRecord(handle).orientation.turned;
        EXPECT_FALSE(turned.empty());
        const auto& tree = MeshQueries::GetTriangleTree(handle)->objectTree;
        std::vector<Position> positions;
        std::vector<ExactSide> sides;
        std::vector<MeshQueries::detail::Point3> units;
        std::vector<std::optional<int>> crossings;
        for (const I3& sixteenths : QueryPoints(c.triangles, c.extent, c.triangleSamples)) {
            const Position p = ToPosition(sixteenths);
            SCOPED_TRACE("at " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
            const ExactSide side = ExactInside(c.triangles, sixteenths, kShift);
            positions.push_back(p);
            sides.push_back(side);
            for (const SignMethod method : {SignMethod::Auto, SignMethod::Normal, SignMethod::Winding}) {
                const double d = MeshQueries::GetSignedDistance(handle, p, kInf, method).value();
                EXPECT_EQ(std::signbit(d), side == ExactSide::Inside) << d << " method " << int(method);
                EXPECT_EQ(MeshQueries::IsInside(handle, p, method), side != ExactSide::Outside) << "method " << int(method);
            }
            units.push_back({p[0], p[1], p[2]});
            crossings.push_back(MeshQueries::detail::CountRayCrossings(tree, units.back(), turned));
            if (crossings.back()) {
                EXPECT_EQ(*crossings.back(), side == ExactSide::Inside ? 1 : 0);
            }
        }
        std::vector<std::optional<int>> together(units.size());
        MeshQueries::detail::CountRayCrossingsTogether(tree, units, together, turned);
        EXPECT_EQ(together, crossings);
        for (const SignMethod method : {SignMethod::Auto, SignMethod::Winding}) {
            auto inside = std::make_unique<bool[]>(positions.size());
            MeshQueries::AreInside(handle, positions, std::span<bool>(inside.get(), positions.size()), method);
            std::vector<std::optional<double>> distances(positions.size());
            MeshQueries::GetSignedDistances(handle, positions, kInf, distances, method);
            for (std::size_t i = 0; i < positions.size(); ++i) {
                EXPECT_EQ(inside[i], sides[i] != ExactSide::Outside) << i << " method " << int(method);
                EXPECT_EQ(std::signbit(distances[i].value()), sides[i] == ExactSide::Inside) << i << " method " << int(method);
            }
        }
    }
}

TEST_F(SignedQueries, BatchesAnswerAsTheSingleQueries) {
    const TriangleList sphere = ozbl_test::Sphere(20000);
    const auto mesh = ozbl_test::MeshOf(sphere);
    const StlConstHandle handle(mesh.get());
    std::vector<Position> positions;
    for (const I3& p : QueryPoints(sphere, 13000, 300)) positions.push_back(ToPosition(p));
    positions.push_back({std::nanf(""), 0.0f, 0.0f});
    for (const SignMethod method : {SignMethod::Auto, SignMethod::Winding}) {
        for (const double bound : {kInf, 500.0}) {
            std::vector<std::optional<double>> distances(positions.size());
            MeshQueries::GetSignedDistances(handle, positions, bound, distances, method);
            auto inside = std::make_unique<bool[]>(positions.size());
            MeshQueries::AreInside(handle, positions, std::span<bool>(inside.get(), positions.size()), method);
            for (std::size_t i = 0; i < positions.size(); ++i) {
                const std::optional<double> single = MeshQueries::GetSignedDistance(handle, positions[i], bound, method);
                ASSERT_EQ(distances[i].has_value(), single.has_value()) << i;
                if (single) {
                    EXPECT_EQ(std::memcmp(&*distances[i], &*single, sizeof(double)), 0) << i;
                }
                EXPECT_EQ(inside[i], MeshQueries::IsInside(handle, positions[i], method)) << i;
            }
            EXPECT_FALSE(distances.back().has_value()) << "a NaN position has no distance";
            EXPECT_FALSE(inside[positions.size() - 1]) << "a NaN position is not inside";
        }
    }
}

// On a sphere with a hole at its top, the winding number still knows the sides well away from it.
TEST_F(SignedQueries, OpenSphereIsSignedByTheWindingNumber) {
    const TriangleList open = ozbl_test::SphereWithHole(6000);
    const auto mesh = ozbl_test::MeshOf(open);
    const StlConstHandle handle(mesh.get());
    const std::vector<Position> inside = {{0, 0, 0}, {2000, -1000, -4000}, {0, 0, -7000}, {-5000, 0, 0}, {0, 3000, 4000}};
    const std::vector<Position> outside = {{0, 0, -13000}, {14000, 0, 0}, {9000, 9000, -9000}, {0, -20000, 2000}};
    for (const SignMethod method : {SignMethod::Auto, SignMethod::Winding}) {
        for (const Position& p : inside) {
            EXPECT_LT(MeshQueries::GetSignedDistance(handle, p, kInf, method).value(), 0.0) << p[0] << "," << p[1] << "," << p[2];
            EXPECT_TRUE(MeshQueries::IsInside(handle, p, method));
        }
        for (const Position& p : outside) {
            EXPECT_GT(MeshQueries::GetSignedDistance(handle, p, kInf, method).value(), 0.0) << p[0] << "," << p[1] << "," << p[2];
            EXPECT_FALSE(MeshQueries::IsInside(handle, p, method));
        }
    }
    // Points on the open surface are on it, whatever the rule.
    const auto& t = open.front();
    const Position corner{float(t[0]), float(t[1]), float(t[2])};
    EXPECT_EQ(MeshQueries::GetSignedDistance(handle, corner, kInf).value(), 0.0);
    EXPECT_TRUE(MeshQueries::IsInside(handle, corner));
}

// The bunny is open (holes in its base). Where rays in several directions agree on the parity, the
// point is well inside or well outside, and the winding number must agree.
TEST_F(SignedQueries, ScaledBunnyAgreesWithRayParityWhereItIsUnambiguous) {
    const auto mesh = StlIo::ImportFile(std::filesystem::path(OZBL_TEST_DATA_DIR) / "stl" / "bunny.bin.stl", 20000);
    TriangleList triangles;
    for (auto s = MStlIteratorFeatureSurfaceConst::Begin(mesh->GetFeature(), true);
         s != MStlIteratorFeatureSurfaceConst::End(mesh->GetFeature(), true); ++s)
        for (const auto* e = s->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            ozbl_test::TriangleCorners c;
            for (int k = 0; k < 3; ++k) {
                const MStlVertex& v = e->GetData().GetVertex(k);
                c[3 * k] = v.x, c[3 * k + 1] = v.y, c[3 * k + 2] = v.z;
            }
            triangles.push_back(c);
        }
    std::int32_t lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (const auto& c : triangles)
        for (int k = 0; k < 9; ++k) lo[k % 3] = std::min(lo[k % 3], c[k]), hi[k % 3] = std::max(hi[k % 3], c[k]);
    const StlConstHandle handle(mesh.get());
    EXPECT_THROW(MeshQueries::GetSignedDistance(handle, {0, 0, 0}, kInf, SignMethod::Normal), MeshQueries::MeshNotClosedError);
    std::mt19937 random(9);
    std::size_t compared = 0, inside = 0;
    for (int i = 0; i < 120; ++i) {
        I3 p;
        for (int a = 0; a < 3; ++a) p[a] = std::uniform_int_distribution<std::int64_t>(lo[a], hi[a])(random);
        const ExactSide first = ExactInside(triangles, p, 0, 1);
        if (first == ExactSide::OnSurface || ExactInside(triangles, p, 0, 2) != first ||
            ExactInside(triangles, p, 0, 3) != first)
            continue;
        const Position position{float(p[0]), float(p[1]), float(p[2])};
        ++compared;
        inside += first == ExactSide::Inside ? 1 : 0;
        EXPECT_EQ(MeshQueries::IsInside(handle, position), first == ExactSide::Inside) << p[0] << "," << p[1] << "," << p[2];
        EXPECT_EQ(MeshQueries::GetSignedDistance(handle, position, kInf).value() < 0.0, first == ExactSide::Inside);
    }
    EXPECT_GT(compared, 60u);
    EXPECT_GT(inside, 5u);
}

TEST_F(SignedQueries, MeshesThatCannotBeSignedAsAskedAndEmptyInputs) {
    const TriangleList box = ozbl_test::Box(0, 0, 0, 100, 100, 100);
    struct Case {
        std::string name;
        TriangleList triangles;
        std::uint64_t boundary, nonManifold, misoriented;
        std::string message;
    };
    TriangleList open = box, flipped = box, doubled = box;
    open.pop_back();
    std::swap(flipped[3][3], flipped[3][6]), std::swap(flipped[3][4], flipped[3][7]), std::swap(flipped[3][5], flipped[3][8]);
    doubled.push_back(box[0]);
    const std::vector<Case> cases = {
        {"open", open, 3, 0, 0, "the mesh is not closed (3 boundary edges, 0 non-manifold edges)"},
        {"doubled triangle", doubled, 0, 3, 0, "the mesh is not closed (0 boundary edges, 3 non-manifold edges)"},
        {"flipped triangle", flipped, 0, 0, 3,
         "the mesh is not consistently oriented (0 boundary edges, 0 non-manifold edges, 3 edges run twice in one "
         "direction)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mesh = ozbl_test::MeshOf(c.triangles);
        const StlConstHandle handle(mesh.get());
        try {
            MeshQueries::GetSignedDistance(handle, {50, 50, 50}, kInf, SignMethod::Normal);
            ADD_FAILURE() << "no error";
        } catch (const MeshQueries::MeshNotClosedError& e) {
            EXPECT_EQ(e.boundaryEdges, c.boundary);
            EXPECT_EQ(e.nonManifoldEdges, c.nonManifold);
            EXPECT_EQ(e.misorientedEdges, c.misoriented);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_THROW(MeshQueries::IsInside(handle, {50, 50, 50}, SignMethod::Normal), MeshQueries::MeshNotClosedError);
        // The other rules still answer.
        EXPECT_TRUE(MeshQueries::GetSignedDistance(handle, {50, 50, 50}, kInf).has_value());
        EXPECT_TRUE(MeshQueries::GetSignedDistance(handle, {50, 50, 50}, kInf, SignMethod::Winding).has_value());
    }

    // No mesh, no triangles, a bound nothing lies within, a NaN point, mismatched batches.
    const MStlBase empty(L"empty");
    EXPECT_FALSE(MeshQueries::GetSignedDistance(StlConstHandle(&empty), {0, 0, 0}, kInf).has_value());
    EXPECT_FALSE(MeshQueries::IsInside(StlConstHandle(&empty), {0, 0, 0}));
    EXPECT_THROW(MeshQueries::GetSignedDistance(StlConstHandle(), {0, 0, 0}, kInf), std::invalid_argument);
    EXPECT_THROW(MeshQueries::IsInside(StlConstHandle(), {0, 0, 0}), std::invalid_argument);
    const auto mesh = ozbl_test::MeshOf(box);
    const StlConstHandle handle(mesh.get());
    EXPECT_FALSE(MeshQueries::GetSignedDistance(handle, {50, 50, 50}, 50.0).has_value()) << "the bound is exclusive";
    EXPECT_EQ(MeshQueries::GetSignedDistance(handle, {50, 50, 50}, 50.5).value(), -50.0);
    EXPECT_FALSE(MeshQueries::GetSignedDistance(handle, {std::nanf(""), 50, 50}, kInf).has_value());
    // So far out that every triangle measures alike, the side must still be right.
    for (const Position& far : {Position{0.5f, 0.25f, 1.9e30f}, Position{-3e25f, 7e24f, 1.0f}}) {
        EXPECT_GT(MeshQueries::GetSignedDistance(handle, far, kInf).value(), 0.0);
        EXPECT_FALSE(MeshQueries::IsInside(handle, far));
    }
    EXPECT_FALSE(MeshQueries::IsInside(handle, {50, std::nanf(""), 50}));
    const std::vector<Position> two(2, Position{1, 1, 1});
    std::vector<std::optional<double>> one(1);
    bool answer[1];
    EXPECT_THROW(MeshQueries::GetSignedDistances(handle, two, kInf, one), std::invalid_argument);
    EXPECT_THROW(MeshQueries::AreInside(handle, two, std::span<bool>(answer, 1)), std::invalid_argument);
}

}  // namespace

