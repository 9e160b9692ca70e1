#pragma once
// A colour picture with a depth buffer, and the triangle rasteriser that fills it.

#include <vector>

#include "tools/render/Image.h"
#include "tools/render/OrthographicView.h"

namespace Render {

/// A triangle corner on the screen with its colour (0 to 255 per channel, interpolated).
struct ShadedVertex {
    ScreenPoint point;
    float r, g, b;
};

/// A colour picture and a depth buffer of the same size; depth starts at -infinity everywhere.
class Canvas {
public:
    Canvas(int width, int height, Rgb background);

    /// Fills the pixels whose centres lie inside the triangle (either winding; a centre on an edge
    /// belongs to the triangle on that edge's top or left side only, so that two triangles sharing
    /// an edge cover each pixel once and leave no gap), where the triangle is nearer than what the
    /// depth buffer holds. Depth and colour are interpolated linearly across the triangle.
    void DrawTriangle(const ShadedVertex& v0, const ShadedVertex& v1, const ShadedVertex& v2);

    /// The depth at a pixel, -infinity where nothing was drawn.
    float DepthAt(int x, int y) const { return depth[static_cast<std::size_t>(y) * image.Width() + x]; }
    Image& Picture() { return image; }
    const Image& Picture() const { return image; }

private:
    Image image;
    std::vector<float> depth;
};

}  // namespace Render
