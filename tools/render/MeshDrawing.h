#pragma once
// Shaded drawing of a triangle mesh with per-vertex colours.

#include <array>
#include <cstdint>
#include <vector>

#include "tools/render/Canvas.h"
#include "tools/render/OrthographicView.h"

namespace Render {

/// A mesh to draw: positions, triangles as index triples into them, one colour per position.
struct MeshToDraw {
    const std::vector<std::array<float, 3>>& positions;
    const std::vector<std::array<std::uint32_t, 3>>& triangles;
    const std::vector<Rgb>& colours;
};

/// Flat: one light value per triangle, from its own normal. Gouraud: light values at the corners,
/// from area-weighted vertex normals, interpolated across each triangle.
enum class Shading { Flat, Gouraud };

/// Draws every triangle into the canvas, lit by a light from the viewer's upper left (both sides of
/// a triangle lit alike, so the winding does not matter), colours interpolated across triangles.
/// Throws std::invalid_argument when colours and positions differ in number or an index is out of
/// range.
void DrawMesh(Canvas& canvas, const OrthographicView& view, const MeshToDraw& mesh, Shading shading);

}  // namespace Render
