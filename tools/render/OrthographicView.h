#pragma once
// Orthographic views from the front, the right and the top, fitted to a box.

#include <array>

namespace Render {

/// Where the viewer stands, as in CAD drawings: Front looks along +y (x to the right, z up), Right
/// along -x (y to the right, z up), Top along -z (x to the right, y up).
enum class ViewDirection { Front, Right, Top };

/// A point on the screen: pixel coordinates (x to the right, y down, pixel centres at .5) and a
/// depth that grows towards the viewer.
struct ScreenPoint {
    float x, y, depth;
};

/// Maps world points to a picture of the given size so that the box fits inside with a margin,
/// the same scale on both screen axes.
class OrthographicView {
public:
    /// Throws std::invalid_argument for a box that is empty or not finite, or a size no larger than
    /// twice the margin. A positive `fixedScale` (pixels per world unit) is used instead of the
    /// fitted one, the box still centred: views of one picture can so share a scale.
    OrthographicView(ViewDirection direction, const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax,
                     int width, int height, int margin, float fixedScale = 0.0f);

    /// The world axes (0, 1, 2) along the screen's right and up directions.
    static int RightAxis(ViewDirection direction) { return direction == ViewDirection::Right ? 1 : 0; }
    static int UpAxis(ViewDirection direction) { return direction == ViewDirection::Top ? 1 : 2; }

    ScreenPoint Project(const std::array<float, 3>& p) const;
    /// The world axis (0, 1, 2) that points to the viewer, and its sign.
    int TowardsViewerAxis() const { return towards; }
    float TowardsViewerSign() const { return towardsSign; }
    /// Pixels per world unit.
    float Scale() const { return scale; }

private:
    int right, up, towards;
    float rightSign, upSign, towardsSign;
    float scale;
    float offsetX, offsetY;
};

}  // namespace Render
