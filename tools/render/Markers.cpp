#include "tools/render/Markers.h"

#include <algorithm>
#include <cmath>

namespace Render {
namespace {

// Coverage of a pixel by the band of distances [inner, outer] from the centre, from the distance
// of the pixel's centre, with a one-pixel linear ramp at each edge.
float Band(float d, float inner, float outer) {
    const float a = std::clamp(d - inner + 0.5f, 0.0f, 1.0f);
    const float b = std::clamp(outer - d + 0.5f, 0.0f, 1.0f);
    return std::min(a, b);
}

template <class Shade>
void ForPixelsNear(float x, float y, float reach, Shade&& shade) {
    const int x0 = static_cast<int>(std::floor(x - reach - 1)), x1 = static_cast<int>(std::ceil(x + reach + 1));
    const int y0 = static_cast<int>(std::floor(y - reach - 1)), y1 = static_cast<int>(std::ceil(y + reach + 1));
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) shade(i, j, std::hypot(i + 0.5f - x, j + 0.5f - y));
}

}  // namespace

void DrawDisc(Image& image, float x, float y, float radius, Rgb fill, float outlineWidth, Rgb outline) {
    ForPixelsNear(x, y, radius + outlineWidth, [&](int i, int j, float d) {
        image.Blend(i, j, fill, Band(d, -1.0f, radius));
        if (outlineWidth > 0.0f) image.Blend(i, j, outline, Band(d, radius, radius + outlineWidth));
    });
}

void DrawRing(Image& image, float x, float y, float radius, float width, Rgb colour) {
    ForPixelsNear(x, y, radius + width,
                  [&](int i, int j, float d) { image.Blend(i, j, colour, Band(d, radius - width / 2, radius + width / 2)); });
}

void DrawPointMarker(Image& image, float x, float y, float radius, Rgb colour) {
    // A ring with four ticks reaching outwards, crosshair style, so that the point itself and the
    // colours around it stay visible.
    const Rgb dark{20, 20, 20};
    DrawRing(image, x, y, radius, 4.5f, dark);
    DrawRing(image, x, y, radius, 2.0f, colour);
    const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
    const int r = static_cast<int>(radius), tick = std::max(4, static_cast<int>(radius * 0.6f));
    const int ticks[4][4] = {{cx - r - tick, cy - 1, cx - r, cy + 2}, {cx + r + 1, cy - 1, cx + r + tick + 1, cy + 2},
                             {cx - 1, cy - r - tick, cx + 2, cy - r}, {cx - 1, cy + r + 1, cx + 2, cy + r + tick + 1}};
    for (const auto& t : ticks) image.FillRect(t[0] - 1, t[1] - 1, t[2] + 1, t[3] + 1, dark);
    for (const auto& t : ticks) image.FillRect(t[0], t[1] + 1, t[2], t[3] - 1, colour);
}

}  // namespace Render
