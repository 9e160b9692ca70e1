#pragma once
// Closed and open test meshes for the sign tests, as corner lists: boxes, a box whose top has a
// T-junction closed by a zero-area triangle, bumpy spheres, and a sphere with a hole.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "MeshQueries/detail/MeshTopology.h"
#include "Platform/Mesh/MStlBase.h"
#include "tools/meshgen/MeshGenerators.h"

namespace ozbl_test {

using MeshQueries::detail::TriangleCorners;
using TriangleList = std::vector<TriangleCorners>;

inline TriangleCorners Tri(std::array<std::int32_t, 3> a, std::array<std::int32_t, 3> b, std::array<std::int32_t, 3> c) {
    return {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
}

// The box [lo, hi]^3 per axis, two triangles per face, wound counter-clockwise seen from outside.
inline TriangleList Box(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                        std::int32_t z1) {
    using P = std::array<std::int32_t, 3>;
    const auto quad = [](TriangleList& out, P a, P b, P c, P d) {
        out.push_back(Tri(a, b, c));
        out.push_back(Tri(a, c, d));
    };
    TriangleList t;
    quad(t, P{x0, y0, z0}, P{x0, y1, z0}, P{x1, y1, z0}, P{x1, y0, z0});  // -z
    quad(t, P{x0, y0, z1}, P{x1, y0, z1}, P{x1, y1, z1}, P{x0, y1, z1});  // +z
    quad(t, P{x0, y0, z0}, P{x1, y0, z0}, P{x1, y0, z1}, P{x0, y0, z1});  // -y
    quad(t, P{x0, y1, z0}, P{x0, y1, z1}, P{x1, y1, z1}, P{x1, y1, z0});  // +y
    quad(t, P{x0, y0, z0}, P{x0, y0, z1}, P{x0, y1, z1}, P{x0, y1, z0});  // -x
    quad(t, P{x1, y0, z0}, P{x1, y1, z0}, P{x1, y1, z1}, P{x1, y0, z1});  // +x
    return t;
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
inline std::unique_ptr<MStlBase> MakeMesh(const TriangleList& triangles) {
    auto mesh = std::make_unique<MStlBase>(L"sign test");
    MStlSurface* surface = mesh->AddSurface(L"surface");
    for (const TriangleCorners& c : triangles)
        mesh->AddTriangle(surface, mesh->AddVertex(c[0], c[1], c[2]), mesh->AddVertex(c[3], c[4], c[5]),
                          mesh->AddVertex(c[6], c[7], c[8]));
    return mesh;
}

}  // namespace ozbl_test
