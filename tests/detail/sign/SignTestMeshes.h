#pragma once
// Closed and open test meshes for the sign tests, as corner lists: boxes, a box whose top has a
// T-junction closed by a zero-area triangle, bumpy spheres, a sphere with a hole, and any of them
// facing the other way.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "MeshQueries/detail/sign/MeshTopology.h"
#include "Platform/Mesh/MStlBase.h"
#include "tools/meshgen/MeshGenerators.h"

namespace ozbl_test {

using MeshQueries::detail::TriangleCorners;
using TriangleList = std::vector<TriangleCorners>;

inline TriangleCorners Tri(std::array<std::int32_t, 3> a, std::array<std::int32_t, 3> b, std::array<std::int32_t, 3> c) {
    return {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
}

using P3 = std::array<std::int32_t, 3>;

// A closed hexahedron from its eight corners, corner[4 z + 2 y + x] standing where the unit cube
// has (x, y, z); two triangles per side, wound counter-clockwise seen from outside when the
// corners keep the cube's arrangement. Moving corners off the cube makes near-flat edges.
inline TriangleList Hexahedron(const std::array<P3, 8>& c) {
    const auto quad = [](TriangleList& out, P3 a, P3 b, P3 d, P3 e) {
        out.push_back(Tri(a, b, d));
        out.push_back(Tri(a, d, e));
    };
    TriangleList t;
    quad(t, c[0], c[2], c[3], c[1]);  // -z
    quad(t, c[4], c[5], c[7], c[6]);  // +z
    quad(t, c[0], c[1], c[5], c[4]);  // -y
    quad(t, c[2], c[6], c[7], c[3]);  // +y
    quad(t, c[0], c[4], c[6], c[2]);  // -x
    quad(t, c[1], c[3], c[7], c[5]);  // +x
    return t;
}

// The box [x0, x1] x [y0, y1] x [z0, z1].
inline TriangleList Box(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                        std::int32_t z1) {
    return Hexahedron({P3{x0, y0, z0}, P3{x1, y0, z0}, P3{x0, y1, z0}, P3{x1, y1, z0}, P3{x0, y0, z1},
                       P3{x1, y0, z1}, P3{x0, y1, z1}, P3{x1, y1, z1}});
}

// The box [0, s]^3 with its top's front triangle split at (s/2, 0, s) and the front edge of the top
// closed by the zero-area triangle (0,0,s) (s,0,s) (s/2,0,s): closed and oriented, one degenerate.
inline TriangleList BoxWithTJunction(std::int32_t s) {
    TriangleList t = Box(0, 0, 0, s, s, s);
    // Triangle 2 is the top's (0,0,s) (s,0,s) (s,s,s).
    const std::int32_t m = s / 2;
    t[2] = Tri({0, 0, s}, {m, 0, s}, {s, s, s});
    t.push_back(Tri({m, 0, s}, {s, 0, s}, {s, s, s}));
    t.push_back(Tri({0, 0, s}, {s, 0, s}, {m, 0, s}));
    return t;
}

// A prism along z over the triangle (0,0) (length,-half) (length,half): its edge on the z axis is
// sharp (about 2 half / length radians), where a face's normal alone gives the wrong side.
inline TriangleList SharpPrism(std::int32_t length, std::int32_t half, std::int32_t height) {
    const P3 a0{0, 0, 0}, b0{length, -half, 0}, c0{length, half, 0};
    const P3 a1{0, 0, height}, b1{length, -half, height}, c1{length, half, height};
    TriangleList t;
    t.push_back(Tri(a0, c0, b0));
    t.push_back(Tri(a1, b1, c1));
    for (const auto& [p, q] : {std::pair{a0, b0}, std::pair{b0, c0}, std::pair{c0, a0}}) {
        const P3 p1{p[0], p[1], height}, q1{q[0], q[1], height};
        t.push_back(Tri(p, q, q1));
        t.push_back(Tri(p, q1, p1));
    }
    return t;
}

// SharpPrism with its sharp edge split at half height on one side only, the other side's long edge
// matched by a zero-area triangle: the split corner and the half edges lack the other side's normal.
inline TriangleList SharpPrismWithTJunction(std::int32_t length, std::int32_t half, std::int32_t height) {
    TriangleList t = SharpPrism(length, half, height);
    const P3 a0{0, 0, 0}, a1{0, 0, height}, m{0, 0, height / 2}, b1{length, -half, height};
    // Triangle 3 is the side a-b's (a0, b1, a1).
    t[3] = Tri(a0, b1, m);
    t.push_back(Tri(m, b1, a1));
    t.push_back(Tri(a0, m, a1));
    return t;
}

// A tetrahedron with a needle-sharp corner at (length, 0, 0) over a small base at x = 0.
inline TriangleList Spike(std::int32_t length, std::int32_t radius) {
    const P3 apex{length, 0, 0}, b{0, radius, 0}, c{0, -radius / 2, radius * 866 / 1000},
        d{0, -radius / 2, -radius * 866 / 1000};
    return {Tri(apex, b, c), Tri(apex, c, d), Tri(apex, d, b), Tri(b, d, c)};
}

// Every triangle wound the other way (corners 1 and 2 swapped): the same surface facing the other way.
inline TriangleList Reversed(TriangleList t) {
    for (TriangleCorners& c : t)
        for (int a = 0; a < 3; ++a) std::swap(c[3 + a], c[6 + a]);
    return t;
}

inline TriangleList FromSoup(const MeshGen::TriangleSoup& soup, std::int32_t ie) {
    TriangleList t;
    t.reserve(soup.triangles.size());
    for (const auto& tri : soup.triangles) {
        TriangleCorners c;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                c[3 * k + a] = static_cast<std::int32_t>(std::lround(double(soup.vertices[tri[k]][a]) * ie));
        t.push_back(c);
    }
    return t;
}

// A bumpy sphere about the origin, radius 10 length units at `ie` units per length.
inline TriangleList Sphere(std::size_t triangles, std::int32_t ie = 1000, std::uint64_t seed = 7) {
    return FromSoup(MeshGen::BumpySphere(triangles, 10.0f, seed), ie);
}

// The same sphere without the triangles whose centroid lies above z = 0.8 * radius: an open mesh
// with one hole at the top.
inline TriangleList SphereWithHole(std::size_t triangles, std::int32_t ie = 1000) {
    TriangleList all = Sphere(triangles, ie), kept;
    for (const TriangleCorners& c : all)
        if ((double(c[2]) + c[5] + c[8]) / 3.0 < 0.8 * 10.0 * ie) kept.push_back(c);
    return kept;
}

// One surface, every corner its own vertex record (so coincident corners are distinct records).
inline std::unique_ptr<MStlBase> MeshOf(const TriangleList& triangles) {
    auto mesh = std::make_unique<MStlBase>(L"sign test");
    MStlSurface* surface = mesh->AddSurface(L"surface");
    for (const TriangleCorners& c : triangles)
        mesh->AddTriangle(surface, mesh->AddVertex(c[0], c[1], c[2]), mesh->AddVertex(c[3], c[4], c[5]),
                          mesh->AddVertex(c[6], c[7], c[8]));
    return mesh;
}

}  // namespace ozbl_test
