/*
 * Draws meshes on an enlarged canvas and shrinks the result to a panel that can still answer depth
 * questions. RenderViewPanel sets up two matching views, a fine one for drawing and one in final
 * pixels that stays in the panel, and reduces the canvas depths to one per final pixel. Visible
 * projects a point with the kept view and compares it with that depth. CommonScale yields a value
 * that can be passed as fixedScale to give several panels the same scale.
 */
#include "tools/render/ViewPanel.h"

#include <algorithm>
#include <cmath>

namespace Render {

bool ViewPanel::Visible(const std::array<float, 3>& p, float slack) const {
    const ScreenPoint s = view.Project(p);
    const int x = static_cast<int>(std::floor(s.x)), y = static_cast<int>(std::floor(s.y));
    // No depth is stored outside the picture, so such a point counts as visible; the test also
    // keeps the index in DepthAt within range.
    if (!picture.Contains(x, y)) return true;
    return s.depth + slack >= DepthAt(x, y);
}

ViewPanel RenderViewPanel(const std::vector<MeshToDraw>& meshes, ViewDirection direction,
                          const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax, int width, int height,
                          int margin, int supersample, Rgb background, Shading shading, float fixedScale) {
    // Size, margin and scale grow by the same factor, so that each final pixel covers a whole
    // block of fine ones. A fixedScale of 0 stays 0 and still means fitting.
    const OrthographicView fine(direction, boxMin, boxMax, width * supersample, height * supersample, margin * supersample,
                                fixedScale * supersample);
    Canvas canvas(width * supersample, height * supersample, background);
    for (const MeshToDraw& mesh : meshes) DrawMesh(canvas, fine, mesh, shading);
    ViewPanel panel{Downsample(canvas.Picture(), supersample),
                    OrthographicView(direction, boxMin, boxMax, width, height, margin, fixedScale),
                    std::vector<float>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Starting at -infinity lets the nearest surface in the block win. With supersample 4,
            // final pixel x = 5 covers canvas columns 20 to 23.
            float d = -INFINITY;
            for (int j = 0; j < supersample; ++j)
                for (int i = 0; i < supersample; ++i) d = std::max(d, canvas.DepthAt(x * supersample + i, y * supersample + j));
            panel.depth[static_cast<std::size_t>(y) * width + x] = d;
        }
    }
    return panel;
}

float CommonScale(const std::vector<ViewDirection>& directions, const std::array<float, 3>& boxMin,
                  const std::array<float, 3>& boxMax, int height, int maxWidth, int margin) {
    float scale = INFINITY;
    for (ViewDirection d : directions) {
        const float spanX = boxMax[OrthographicView::RightAxis(d)] - boxMin[OrthographicView::RightAxis(d)];
        const float spanY = boxMax[OrthographicView::UpAxis(d)] - boxMin[OrthographicView::UpAxis(d)];
        // A flat side sets no limit and would divide by zero. For height 400, margin 20 and an
        // upward span of 90, the limit below is 360 / 90 = 4 pixels per unit.
        if (spanX > 0.0f) scale = std::min(scale, float(maxWidth - 2 * margin) / spanX);
        if (spanY > 0.0f) scale = std::min(scale, float(height - 2 * margin) / spanY);
    }
    // Without directions, or when the box has no extent in them, nothing has limited the scale and
    // 1 is returned.
    return std::isfinite(scale) ? scale : 1.0f;
}

}  // namespace Render
