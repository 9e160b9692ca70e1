#include "tools/render/Canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Render {

Canvas::Canvas(int width, int height, Rgb background)
    : image(width, height, background),
      depth(static_cast<std::size_t>(width) * height, -std::numeric_limits<float>::infinity()) {}

namespace {

// Twice the signed area of (a, b, p); positive when p lies to the left of a -> b on a y-down screen
// seen as clockwise, which is all that matters here: the sign is made uniform below.
double Edge(const ScreenPoint& a, const ScreenPoint& b, double px, double py) {
    return (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
}

// Top-left rule for a triangle whose edge functions are positive inside: an edge owns the centres
// on it when it is a top edge (horizontal, the inside below it) or a left edge.
bool OwnsBoundary(const ScreenPoint& a, const ScreenPoint& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return dy < 0.0 || (dy == 0.0 && dx > 0.0);
}

}  // namespace

void Canvas::DrawTriangle(const ShadedVertex& v0, const ShadedVertex& v1, const ShadedVertex& v2) {
    const ShadedVertex* v[3] = {&v0, &v1, &v2};
    double area = Edge(v0.point, v1.point, v2.point.x, v2.point.y);
    if (!(std::abs(area) > 0.0)) return;  // degenerate on screen, or NaN
    if (area < 0.0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    const ScreenPoint &p0 = v[0]->point, &p1 = v[1]->point, &p2 = v[2]->point;
    const int x0 = std::max(0, int(std::floor(std::min({p0.x, p1.x, p2.x}))));
    const int x1 = std::min(image.Width() - 1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({p0.y, p1.y, p2.y}))));
    const int y1 = std::min(image.Height() - 1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))));
    const bool own[3] = {OwnsBoundary(p1, p2), OwnsBoundary(p2, p0), OwnsBoundary(p0, p1)};
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            const double w[3] = {Edge(p1, p2, px, py), Edge(p2, p0, px, py), Edge(p0, p1, px, py)};
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) inside = w[k] > 0.0 || (w[k] == 0.0 && own[k]);
            if (!inside) continue;
            const double b0 = w[0] / area, b1 = w[1] / area, b2 = w[2] / area;
            const float z = float(b0 * p0.depth + b1 * p1.depth + b2 * p2.depth);
            float& stored = depth[static_cast<std::size_t>(y) * image.Width() + x];
            if (!(z > stored)) continue;
            stored = z;
            auto channel = [&](float ShadedVertex::*c) {
                const double value = b0 * (v[0]->*c) + b1 * (v[1]->*c) + b2 * (v[2]->*c);
                return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            };
            image.At(x, y) = {channel(&ShadedVertex::r), channel(&ShadedVertex::g), channel(&ShadedVertex::b)};
        }
    }
}

}  // namespace Render
