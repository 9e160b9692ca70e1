/*
 * Lights a coloured mesh and passes its triangles to the canvas. DrawMesh checks the input, gets
 * the light direction from the view, works out brightness per face or per vertex, then projects
 * the corners and scales their colours by it. Hidden surfaces are left to the canvas's depth
 * buffer, so triangles need no sorting.
 */
#include "tools/render/MeshDrawing.h"

#include <cmath>
#include <stdexcept>

namespace Render {
namespace {

using Vec = std::array<double, 3>;

// The cross product is left unnormalised: its length serves as the weight in vertex sums, and
// Light divides it out. A degenerate triangle gives a zero vector.
Vec FaceNormal(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    const Vec e0{double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const Vec e1{double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    return {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
}

// Light from the viewer's upper left, as a world direction for this view.
Vec LightDirection(const OrthographicView& view) {
    // The projected origin is subtracted below to remove the view's offset, leaving only each
    // axis's direction.
    const ScreenPoint o = view.Project({0, 0, 0});
    // Screen right, screen up and towards the viewer, read off the projection of the unit axes.
    Vec right{}, up{}, towards{};
    for (int a = 0; a < 3; ++a) {
        std::array<float, 3> unit{0, 0, 0};
        unit[a] = 1.0f;
        const ScreenPoint p = view.Project(unit);
        // Screen distances are divided by the scale to get unit vectors, and y is negated because
        // it grows downwards. Depth is not scaled by the view, so it needs no division.
        right[a] = (p.x - o.x) / view.Scale();
        up[a] = -(p.y - o.y) / view.Scale();
        towards[a] = p.depth - o.depth;
    }
    const double l[3] = {-0.35, 0.45, 1.0};
    const double n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    Vec d;
    for (int a = 0; a < 3; ++a) d[a] = (l[0] * right[a] + l[1] * up[a] + l[2] * towards[a]) / n;
    return d;
}

// Expects light to have unit length; normal may have any length. Brightness runs from 0.28 edge-on
// to 1 facing the light, so a face turned straight to the viewer gets about 0.91.
float Light(const Vec& normal, const Vec& light) {
    const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Degenerate faces, and vertices that no triangle uses or whose normals cancel out, have no
    // direction and get a fixed middle brightness.
    if (!(len > 0.0)) return 0.6f;
    const double c = std::abs(normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]) / len;
    return float(0.28 + 0.72 * c);
}

}  // namespace

void DrawMesh(Canvas& canvas, const OrthographicView& view, const MeshToDraw& mesh, Shading shading) {
    // All checks run before the first triangle is drawn, so a throw leaves the canvas unchanged.
    if (mesh.colours.size() != mesh.positions.size()) throw std::invalid_argument("one colour per position needed");
    for (const auto& t : mesh.triangles)
        for (std::uint32_t i : t)
            if (i >= mesh.positions.size()) throw std::invalid_argument("triangle index out of range");
    const Vec light = LightDirection(view);

    // Filled for Gouraud only; the drawing loop must not index it for flat shading.
    std::vector<float> vertexLight;
    if (shading == Shading::Gouraud) {
        std::vector<Vec> normals(mesh.positions.size(), Vec{0, 0, 0});
        for (const auto& t : mesh.triangles) {
            // Area-weighted: the cross product's length is twice the area. The light is two-sided, so
            // only a consistent winding matters, not which way it goes.
            const Vec n = FaceNormal(mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]);
            for (std::uint32_t i : t)
                for (int a = 0; a < 3; ++a) normals[i][a] += n[a];
        }
        vertexLight.resize(normals.size());
        for (std::size_t i = 0; i < normals.size(); ++i) vertexLight[i] = Light(normals[i], light);
    }

    for (const auto& t : mesh.triangles) {
        const float faceLight =
            shading == Shading::Flat ? Light(FaceNormal(mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]), light) : 0.0f;
        ShadedVertex v[3];
        for (int k = 0; k < 3; ++k) {
            const float l = shading == Shading::Flat ? faceLight : vertexLight[t[k]];
            const Rgb& c = mesh.colours[t[k]];
            v[k] = {view.Project(mesh.positions[t[k]]), c.r * l, c.g * l, c.b * l};
        }
        canvas.DrawTriangle(v[0], v[1], v[2]);
    }
}

}  // namespace Render
