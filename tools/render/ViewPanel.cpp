#include "tools/render/ViewPanel.h"

#include <algorithm>
#include <cmath>

namespace Render {

bool ViewPanel::Visible(const std::array<float, 3>& p, float slack) const {
    const ScreenPoint s = view.Project(p);
    const int x = static_cast<int>(std::floor(s.x)), y = static_cast<int>(std::floor(s.y));
    if (!picture.Contains(x, y)) return true;
    return s.depth + slack >= DepthAt(x, y);
}

ViewPanel RenderViewPanel(const std::vector<MeshToDraw>& meshes, ViewDirection direction,
                          const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax, int size, int margin,
                          int supersample, Rgb background, Shading shading) {
    const OrthographicView fine(direction, boxMin, boxMax, size * supersample, size * supersample, margin * supersample);
    Canvas canvas(size * supersample, size * supersample, background);
    for (const MeshToDraw& mesh : meshes) DrawMesh(canvas, fine, mesh, shading);
    ViewPanel panel{Downsample(canvas.Picture(), supersample), OrthographicView(direction, boxMin, boxMax, size, size, margin),
                    std::vector<float>(static_cast<std::size_t>(size) * size)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float d = -INFINITY;
            for (int j = 0; j < supersample; ++j)
                for (int i = 0; i < supersample; ++i) d = std::max(d, canvas.DepthAt(x * supersample + i, y * supersample + j));
            panel.depth[static_cast<std::size_t>(y) * size + x] = d;
        }
    }
    return panel;
}

}  // namespace Render
