/*
 * Checks the MeshGen generators by properties of their output instead of stored reference meshes.
 * Small double-precision vector helpers carry the geometry, ExpectClosedAndOutward tests topology
 * and orientation, and PointTriangleDistance measures how far a sample lies from a surface. Seeded
 * generators are called twice with equal arguments to pin down repeatability. Towards the end, bad
 * arguments are fed in, and soups are followed through both exports, the in-memory mesh and the
 * binary STL file, and compared with what comes out.
 */
#include "tools/meshgen/MeshGenerators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Mesh/MStlBase.h"

namespace {

using MeshGen::TriangleSoup;
using Point = std::array<float, 3>;
using Vec = std::array<double, 3>;

// Widens to double before subtracting, so the difference of two nearby floats is not rounded to
// float again.
Vec Sub(const Point& a, const Point& b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }

// Distance from p to triangle abc, by projecting onto the plane when the foot lies inside and
// taking the nearest edge otherwise.
double PointTriangleDistance(const Point& p, const Point& a, const Point& b, const Point& c) {
    // The foot on the line is clamped to the segment, so beyond an end the distance is to that end
    // point. A zero-length edge takes t = 0 and measures to s instead of dividing by zero.
    auto segment = [&](const Point& s, const Point& e) {
        const Vec d = Sub(e, s), ps = Sub(p, s);
        const double len2 = Dot(d, d);
        const double t = len2 > 0 ? std::clamp(Dot(ps, d) / len2, 0.0, 1.0) : 0.0;
        const Vec q{ps[0] - t * d[0], ps[1] - t * d[1], ps[2] - t * d[2]};
        return Length(q);
    };
    // The edges give an upper bound that stands when the foot falls outside, and also when the
    // triangle has no area and hence no normal.
    double best = std::min({segment(a, b), segment(b, c), segment(c, a)});
    const Vec n = Cross(Sub(b, a), Sub(c, a));
    const double nn = Dot(n, n);
    if (nn > 0) {
        const Vec pa = Sub(p, a);
        // n is not normalised, so h is the height divided by the length of n. With a = (0,0,0), b
        // = (2,0,0), c = (0,2,0) and p = (0.5,0.5,3), n is (0,0,4), nn is 16, h is 12/16 = 0.75
        // and the foot is (0.5,0.5,0).
        const double h = Dot(pa, n) / nn;
        const Vec foot{pa[0] - h * n[0], pa[1] - h * n[1], pa[2] - h * n[2]};
        // Barycentric test of the foot (relative to a).
        const Vec e1 = Sub(b, a), e2 = Sub(c, a);
        const double d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2);
        const double f1 = Dot(foot, e1), f2 = Dot(foot, e2);
        // Equals nn by Lagrange's identity, so apart from rounding it is positive here. In the
        // example den = 16 and f1 = f2 = 1, so v = w = 4/16 = 0.25 and the foot is inside.
        const double den = d11 * d22 - d12 * d12;
        const double v = (d22 * f1 - d12 * f2) / den, w = (d11 * f2 - d12 * f1) / den;
        // Multiplying by the length of n turns h back into a distance: 0.75 * 4 = 3 in the
        // example.
        if (v >= 0 && w >= 0 && v + w <= 1) best = std::min(best, std::abs(h) * std::sqrt(nn));
    }
    return best;
}

// Gives generators with different parameters one signature, (target triangle count, seed), so that
// a test can loop over them.
struct Shape {
    const char* name;
    std::function<TriangleSoup(std::size_t, std::uint64_t)> make;
    float size;  // the radius or the length
};

const Shape shapes[] = {
    {"BumpySphere", [](std::size_t t, std::uint64_t s) { return MeshGen::BumpySphere(t, 40.0f, s); }, 40.0f},
    {"Bone", [](std::size_t t, std::uint64_t s) { return MeshGen::Bone(t, 300.0f, s); }, 300.0f},
};

// Closed and consistently oriented: every directed edge once and its reverse once, every vertex
// used, no degenerate triangle, and a positive enclosed volume (the triangles face outwards).
void ExpectClosedAndOutward(const TriangleSoup& soup) {
    // Keyed by (from, to), so direction matters: triangle {0,1,2} enters (0,1), (1,2) and (2,0),
    // and its neighbour across the first edge must enter (1,0).
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    std::vector<bool> used(soup.vertices.size(), false);
    double volume6 = 0;
    for (const auto& t : soup.triangles) {
        for (int k = 0; k < 3; ++k) {
            // Has to come before the index is used below. A failed ASSERT returns from this helper
            // only; the calling test goes on with its next statement.
            ASSERT_LT(t[k], soup.vertices.size());
            used[t[k]] = true;
            ++edges[{t[k], t[(k + 1) % 3]}];
        }
        const Point &a = soup.vertices[t[0]], &b = soup.vertices[t[1]], &c = soup.vertices[t[2]];
        EXPECT_GT(Length(Cross(Sub(b, a), Sub(c, a))), 0.0) << "degenerate triangle";
        // Adds six times the signed volume of the tetrahedron from the origin to the triangle. On
        // a closed surface the parts outside cancel, so the origin need not lie inside, and
        // reversing the triangles flips the sign.
        volume6 += Dot(Vec{a[0], a[1], a[2]}, Cross(Vec{b[0], b[1], b[2]}, Vec{c[0], c[1], c[2]}));
    }
    for (const auto& [edge, count] : edges) {
        // A count of 2 means that two triangles run along the edge in the same direction, through
        // a flipped neighbour or more than two triangles meeting there.
        ASSERT_EQ(count, 1);
        ASSERT_EQ(edges.count({edge.second, edge.first}), 1u) << "open edge";
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << "unused vertex";
    EXPECT_GT(volume6, 0.0) << "triangles face inwards";
}

TEST(MeshGenerators, SurfacesAreClosedOutwardOrientedAndNearTheTargetCount) {
    for (const Shape& shape : shapes) {
        // The target is a request, not an exact count: for 100, anything from 80 to 120 triangles
        // passes.
        for (std::size_t target : {100u, 5000u, 60000u}) {
            SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(target));
            const TriangleSoup soup = shape.make(target, 7);
            EXPECT_NEAR(double(soup.triangles.size()), double(target), 0.2 * double(target));
            ExpectClosedAndOutward(soup);
        }
    }
}

// The fan shapes: closed, outward, the exact triangle count, and fans of `segments` triangles
// around one vertex (the caps' centres, the poles), which is what they are made for.
TEST(MeshGenerators, FanShapesAreClosedAndHaveTheirFans) {
    struct Case {
        const char* name;
        TriangleSoup soup;
        std::size_t triangles;
        std::size_t fan;  // triangles around vertex 0 (the top cap's centre, the north pole)
        float extent[3];  // of the vertices' box
    };
    // A cylinder of n segments has n triangles per cap and 2n on its side, so 3 gives 12 and 4000
    // gives 16000. A pole sphere has 2 * segments * (rings - 1), so 10000 x 6 gives 2 * 10000 * 5
    // = 100000. With 3 segments the box is that of an equilateral triangle in the unit circle, 1.5
    // by the square root of 3.
    const Case cases[] = {
        {"cylinder 3", MeshGen::Cylinder(3, 1.0f, 2.0f), 12, 3, {1.5f, 1.7320508f, 2.0f}},
        {"cylinder 4000", MeshGen::Cylinder(4000, 10.0f, 40.0f), 16000, 4000, {20.0f, 20.0f, 40.0f}},
        {"pole sphere 3x2", MeshGen::PoleSphere(3, 2, 1.0f), 6, 3, {1.5f, 1.7320508f, 2.0f}},
        {"pole sphere 10000x6", MeshGen::PoleSphere(10000, 6, 30.0f), 100000, 10000, {60.0f, 60.0f, 60.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.soup.triangles.size(), c.triangles);
        ExpectClosedAndOutward(c.soup);
        std::vector<std::size_t> around(c.soup.vertices.size(), 0);
        for (const auto& t : c.soup.triangles)
            for (std::uint32_t v : t) ++around[v];
        EXPECT_EQ(around[0], c.fan);
        for (int axis = 0; axis < 3; ++axis) {
            float lo = 1e30f, hi = -1e30f;
            for (const Point& p : c.soup.vertices) lo = std::min(lo, p[axis]), hi = std::max(hi, p[axis]);
            EXPECT_NEAR(hi - lo, c.extent[axis], 1e-4 * c.extent[axis]) << "axis " << axis;
        }
    }
}

TEST(MeshGenerators, PointsInBallStayInTheBallAndFillIt) {
    const Point centre{1.0f, -2.0f, 3.0f};
    const auto points = MeshGen::PointsInBall(centre, 0.5f, 4000, 9);
    ASSERT_EQ(points.size(), 4000u);
    std::size_t inner = 0;
    for (const Point& p : points) {
        const double r = Length(Sub(p, centre));
        EXPECT_LE(r, 0.5 + 1e-6);
        // 0.7937005 is the cube root of 1/2, so half of a uniform sample falls within it. Drawing
        // the radius itself uniformly would put about 79 % there and fail the check below.
        inner += r < 0.5 * 0.7937005;  // the ball of half the volume
    }
    // For 4000 points the standard deviation of this fraction is about 0.008, so 0.05 leaves ample
    // room for chance.
    EXPECT_NEAR(double(inner) / 4000.0, 0.5, 0.05);
    // Radius zero is accepted and must give exact copies of the centre, whereas a negative radius
    // is rejected.
    EXPECT_EQ(MeshGen::PointsInBall(centre, 0.0f, 3, 1), std::vector<Point>(3, centre));
    EXPECT_EQ(points, MeshGen::PointsInBall(centre, 0.5f, 4000, 9));
}

TEST(MeshGenerators, SameSeedSameSoupOtherSeedOtherSoup) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const TriangleSoup a = shape.make(2000, 11), b = shape.make(2000, 11), c = shape.make(2000, 12);
        EXPECT_EQ(a.vertices, b.vertices);
        EXPECT_EQ(a.triangles, b.triangles);
        // Only the vertices have to differ for another seed; the connectivity of a and c may be
        // equal.
        EXPECT_NE(a.vertices, c.vertices);
    }
}

TEST(MeshGenerators, ShapesHaveTheirSizeAndCharacter) {
    const TriangleSoup sphere = MeshGen::BumpySphere(20000, 40.0f, 3);
    double rMin = 1e9, rMax = 0;
    for (const Point& p : sphere.vertices) {
        const double r = Length(Vec{p[0], p[1], p[2]});
        rMin = std::min(rMin, r);
        rMax = std::max(rMax, r);
    }
    // A bump may move a vertex by at most 15 % of the radius, so radii lie between 34 and 46, with
    // 1e-3 for float rounding.
    EXPECT_GE(rMin, 0.85 * 40.0 - 1e-3);
    EXPECT_LE(rMax, 1.15 * 40.0 + 1e-3);
    EXPECT_GT(rMax - rMin, 0.05 * 40.0) << "not bumpy";

    const TriangleSoup bone = MeshGen::Bone(20000, 300.0f, 3);
    float zMin = 1e9f, zMax = -1e9f;
    for (const Point& p : bone.vertices) {
        zMin = std::min(zMin, p[2]);
        zMax = std::max(zMax, p[2]);
    }
    // The length runs along z and is matched to within 4 ULPs, so the end vertices must land on
    // it, not just near it.
    EXPECT_FLOAT_EQ(zMax - zMin, 300.0f);
    // Most triangles are thin: the longest edge squared over twice the area (the aspect ratio).
    std::vector<double> aspect;
    for (const auto& t : bone.triangles) {
        const Point &a = bone.vertices[t[0]], &b = bone.vertices[t[1]], &c = bone.vertices[t[2]];
        const double longest = std::max({Length(Sub(b, a)), Length(Sub(c, b)), Length(Sub(a, c))});
        // An equilateral triangle gives about 1.15, a right triangle with legs 10 and 1 gives 101
        // / 10 = 10.1.
        aspect.push_back(longest * longest / Length(Cross(Sub(b, a), Sub(c, a))));
    }
    // Only the median is needed, so a partial ordering does. A few extreme triangles cannot carry
    // the check, as they could with a mean.
    std::nth_element(aspect.begin(), aspect.begin() + aspect.size() / 2, aspect.end());
    EXPECT_GT(aspect[aspect.size() / 2], 5.0);
}

TEST(MeshGenerators, PointsNearSurfaceStayWithinTheOffset) {
    // Kept small because the distance check is brute force: 200 points against some 300 triangles,
    // for both offsets.
    const TriangleSoup soup = MeshGen::BumpySphere(300, 10.0f, 5);
    for (float maxOffset : {0.0f, 0.5f}) {
        SCOPED_TRACE(maxOffset);
        const auto points = MeshGen::PointsNearSurface(soup, 200, maxOffset, 9);
        ASSERT_EQ(points.size(), 200u);
        EXPECT_EQ(points, MeshGen::PointsNearSurface(soup, 200, maxOffset, 9));
        double farthest = 0;
        for (const Point& p : points) {
            double nearest = 1e30;
            for (const auto& t : soup.triangles)
                nearest = std::min(nearest, PointTriangleDistance(p, soup.vertices[t[0]], soup.vertices[t[1]],
                                                                  soup.vertices[t[2]]));
            farthest = std::max(farthest, nearest);
        }
        EXPECT_LE(farthest, maxOffset + 1e-4);
        // At offset 0 the points lie on the surface, where a strict lower bound of 0 could fail.
        if (maxOffset > 0) {
            EXPECT_GT(farthest, 0.5 * maxOffset) << "offsets not spread";
        }
    }
}

TEST(MeshGenerators, PointsInBoxFillTheBox) {
    const TriangleSoup soup = MeshGen::Bone(2000, 100.0f, 5);
    Point lo = soup.vertices[0], hi = soup.vertices[0];
    for (const Point& p : soup.vertices)
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    const auto points = MeshGen::PointsInBox(soup, 4000, 1);
    ASSERT_EQ(points.size(), 4000u);
    EXPECT_EQ(points, MeshGen::PointsInBox(soup, 4000, 1));
    Point seenLo = points[0], seenHi = points[0];
    for (const Point& p : points)
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(p[axis], lo[axis]);
            EXPECT_LE(p[axis], hi[axis]);
            seenLo[axis] = std::min(seenLo[axis], p[axis]);
            seenHi[axis] = std::max(seenHi[axis], p[axis]);
        }
    // Staying inside does not rule out points crowded into one corner, so the sampled extent must
    // also exceed 95 % of the box on each axis.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_GT(seenHi[axis] - seenLo[axis], 0.95f * (hi[axis] - lo[axis])) << "axis " << axis;
}

TEST(MeshGenerators, BadArgumentsAreRejected) {
    const TriangleSoup soup = MeshGen::BumpySphere(12, 1.0f, 1);
    TriangleSoup broken = soup;
    // The index equals the vertex count, one past the last valid one, so a bounds check using >
    // instead of >= would let it through.
    broken.triangles.push_back({0, 1, std::uint32_t(soup.vertices.size())});
    const TriangleSoup empty;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"zero radius", [] { MeshGen::BumpySphere(100, 0.0f, 1); }},
        {"NaN radius", [] { MeshGen::BumpySphere(100, std::nanf(""), 1); }},
        {"negative length", [] { MeshGen::Bone(100, -5.0f, 1); }},
        {"infinite length", [] { MeshGen::Bone(100, INFINITY, 1); }},
        {"negative offset", [&] { MeshGen::PointsNearSurface(soup, 10, -1.0f, 1); }},
        {"points near nothing", [&] { MeshGen::PointsNearSurface(empty, 10, 1.0f, 1); }},
        {"points in no box", [&] { MeshGen::PointsInBox(empty, 10, 1); }},
        {"bad index, points", [&] { MeshGen::PointsNearSurface(broken, 10, 1.0f, 1); }},
        {"bad index, mesh", [&] { MeshGen::ToMesh(broken, 1000); }},
        {"bad unit", [&] { MeshGen::ToMesh(soup, 0); }},
        {"bad index, file", [&] { MeshGen::WriteBinaryStl(broken, "unused.stl"); }},
        {"cylinder of 2 segments", [] { MeshGen::Cylinder(2, 1.0f, 1.0f); }},
        {"flat cylinder", [] { MeshGen::Cylinder(8, 1.0f, 0.0f); }},
        {"sphere of 1 ring", [] { MeshGen::PoleSphere(8, 1, 1.0f); }},
        {"sphere of 2 segments", [] { MeshGen::PoleSphere(2, 4, 1.0f); }},
        {"ball of negative radius", [] { MeshGen::PointsInBall({0, 0, 0}, -1.0f, 3, 1); }},
        {"ball around NaN", [] { MeshGen::PointsInBall({NAN, 0, 0}, 1.0f, 3, 1); }},
    };
    // EXPECT_THROW also accepts derived types, but neither std::out_of_range nor
    // std::runtime_error derives from std::invalid_argument, so the two failures below need their
    // own expectations.
    for (const auto& [name, call] : cases) EXPECT_THROW(call(), std::invalid_argument) << name;

    TriangleSoup huge = soup;
    // That is beyond 2147483647, the largest signed 32-bit value.
    huge.vertices[0][0] = 3.0e6f;  // 3e9 integer units at IE = 1000
    EXPECT_THROW(MeshGen::ToMesh(huge, 1000), std::out_of_range);
    EXPECT_THROW(MeshGen::WriteBinaryStl(soup, "/nonexistent-folder/x.stl"), std::runtime_error);
}

TEST(MeshGenerators, ToMeshRoundsVerticesAndKeepsTriangleOrder) {
    TriangleSoup soup;
    // Scaled by 1000, 1.0004 becomes 1000 and -2.5 becomes -2500, while 0.0015 and -0.0005 sit at
    // a half and round away from zero, to 2 and -1.
    soup.vertices = {{0.0f, 0.0f, 0.0f}, {1.0004f, -2.5f, 0.0015f}, {0.0f, 3.0f, -0.0005f}, {5.0f, 5.0f, 5.0f}};
    soup.triangles = {{0, 1, 2}, {3, 2, 1}, {0, 3, 1}};
    const auto mesh = MeshGen::ToMesh(soup, 1000);
    ASSERT_EQ(mesh->GetNumberOfTriangles(), 3u);
    ASSERT_EQ(mesh->GetFeature()->GetNumberOfSurfaces(), 1u);
    // The three triangles have nine corners but four distinct vertices, so 4 shows that corners
    // are not copied.
    EXPECT_EQ(mesh->GetNumberOfVertices(), 4u);

    // The list is walked in step with soup.triangles: the null check inside the loop catches a
    // list that is too short, the one after it a list that is too long.
    const DLIST_ELEMENT<MStlTriangle>* element = mesh->GetFeature()->GetSurface(0)->GetFirstTriangle();
    for (const auto& t : soup.triangles) {
        ASSERT_NE(element, nullptr);
        for (int k = 0; k < 3; ++k) {
            const MStlVertex& v = element->GetData().GetVertex(k);
            const Point& p = soup.vertices[t[k]];
            EXPECT_EQ(v.x, std::lround(double(p[0]) * 1000));
            EXPECT_EQ(v.y, std::lround(double(p[1]) * 1000));
            EXPECT_EQ(v.z, std::lround(double(p[2]) * 1000));
        }
        element = element->GetNext();
    }
    EXPECT_EQ(element, nullptr);
    // Triangles sharing a soup vertex share the mesh's vertex record.
    const auto* first = mesh->GetFeature()->GetSurface(0)->GetFirstTriangle();
    // Soup vertex 1 is corner 1 of {0, 1, 2} and corner 2 of {3, 2, 1}. Comparing pointers tells a
    // shared record from an equal copy.
    EXPECT_EQ(first->GetData().GetVertexPtr(1), first->GetNext()->GetData().GetVertexPtr(2));
}

TEST(MeshGenerators, BinaryStlHoldsTheSoup) {
    const TriangleSoup soup = MeshGen::Bone(5000, 50.0f, 2);
    const auto path = std::filesystem::path(testing::TempDir()) / "meshgen_bone.stl";
    MeshGen::WriteBinaryStl(soup, path);
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators deliver the raw bytes; formatted extraction would skip those that
    // look like whitespace.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    // An 80-byte header and a 4-byte count, then 50 bytes per triangle: twelve floats and a
    // two-byte attribute.
    ASSERT_EQ(bytes.size(), 84 + 50 * soup.triangles.size());

    // Assembles the little-endian value byte by byte, so the result does not depend on the host's
    // byte order.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    auto f32 = [&](std::size_t at) {
        const std::uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    EXPECT_EQ(u32(80), soup.triangles.size());
    for (std::size_t i : {std::size_t(0), soup.triangles.size() / 2, soup.triangles.size() - 1}) {
        // Record 2 starts at 184. The normal is at +0, the corners at +12, +24 and +36, the
        // attribute at +48.
        const std::size_t record = 84 + 50 * i;
        const auto& t = soup.triangles[i];
        const Point &a = soup.vertices[t[0]], &b = soup.vertices[t[1]], &c = soup.vertices[t[2]];
        const Vec n = Cross(Sub(b, a), Sub(c, a));
        // The normal is recomputed in double, hence the tolerance; the corners below are stored
        // floats and must match exactly.
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(f32(record + 4 * axis), n[axis] / Length(n), 1e-6);
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(f32(record + 12 + 12 * k + 4 * axis), soup.vertices[t[k]][axis]);
        EXPECT_EQ(bytes[record + 48] | bytes[record + 49], 0);
    }
}

}  // namespace
