/*
 * Maps world points to pixels along one of three fixed axis directions. The constructor picks the
 * axes and their signs, then derives one scale and two offsets from the box; Project only applies
 * them.
 */
#include "tools/render/OrthographicView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Render {

OrthographicView::OrthographicView(ViewDirection direction, const std::array<float, 3>& boxMin,
                                   const std::array<float, 3>& boxMax, int width, int height, int margin,
                                   float fixedScale) {
    switch (direction) {
        case ViewDirection::Front:  // from -y: x right, z up, -y towards the viewer
            right = 0, up = 2, towards = 1, rightSign = 1, upSign = 1, towardsSign = -1;
            break;
        case ViewDirection::Right:  // from +x: y right, z up
            right = 1, up = 2, towards = 0, rightSign = 1, upSign = 1, towardsSign = 1;
            break;
        case ViewDirection::Top:  // from +z: x right, y up
            right = 0, up = 1, towards = 2, rightSign = 1, upSign = 1, towardsSign = 1;
            break;
    }
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(boxMin[a]) || !std::isfinite(boxMax[a]) || boxMin[a] > boxMax[a])
            throw std::invalid_argument("view box is empty or not finite");
    // Guarantees a positive usable size on both axes, and with it a positive fitted scale.
    if (width <= 2 * margin || height <= 2 * margin) throw std::invalid_argument("picture too small for its margin");
    const float spanX = boxMax[right] - boxMin[right], spanY = boxMax[up] - boxMin[up];
    const float usableX = float(width - 2 * margin), usableY = float(height - 2 * margin);
    // The tighter axis decides, so the box fits both ways undistorted: 80 usable pixels each way
    // and spans of 40 and 10 give min(2, 8) = 2. A flat axis yields infinity and so leaves the
    // choice to the other.
    scale = std::min(spanX > 0 ? usableX / spanX : INFINITY, spanY > 0 ? usableY / spanY : INFINITY);
    if (!std::isfinite(scale)) scale = 1.0f;  // a single point
    // A fixed scale replaces the fit, so the box may then reach into the margin or beyond the
    // picture.
    if (fixedScale > 0.0f) scale = fixedScale;
    const float centreX = 0.5f * (boxMin[right] + boxMax[right]), centreY = 0.5f * (boxMin[up] + boxMax[up]);
    // Puts the box centre at the picture centre: with width 100, centre 5, scale 2 and a positive
    // sign, the offset is 40 and Project returns 50.
    offsetX = 0.5f * float(width) - rightSign * centreX * scale;
    offsetY = 0.5f * float(height) + upSign * centreY * scale;
}

ScreenPoint OrthographicView::Project(const std::array<float, 3>& p) const {
    // Depth stays in world units and grows towards the viewer, as the canvas's nearer-is-greater
    // test requires.
    return {offsetX + rightSign * p[right] * scale, offsetY - upSign * p[up] * scale, towardsSign * p[towards]};
}

}  // namespace Render
