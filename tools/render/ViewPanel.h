#pragma once
// One anti-aliased orthographic view of a few meshes, ready to be placed in a picture.

#include <array>
#include <vector>

#include "tools/render/Canvas.h"
#include "tools/render/MeshDrawing.h"
#include "tools/render/OrthographicView.h"

namespace Render {

/// A rendered view: the picture, the view that maps world points onto it (for markers drawn over
/// it) and the depth at full resolution.
struct ViewPanel {
    Image picture;
    OrthographicView view;
    /// The largest depth drawn in the pixel's block of the supersampled canvas, -infinity where
    /// the block is empty: a point nearer than this is in front of the meshes.
    std::vector<float> depth;

    float DepthAt(int x, int y) const { return depth[static_cast<std::size_t>(y) * picture.Width() + x]; }
    /// Whether a world point is not hidden by the meshes in this view, `slack` world units of depth
    /// granted (for points on or just under a surface).
    bool Visible(const std::array<float, 3>& p, float slack) const;
};

/// Renders the meshes as seen from `direction`, the box fitted into a width x height picture with
/// `margin` pixels around it (or drawn at `fixedScale` pixels per unit when that is positive), at
/// `supersample` times the size and shrunk (anti-aliased edges).
ViewPanel RenderViewPanel(const std::vector<MeshToDraw>& meshes, ViewDirection direction,
                          const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax, int width, int height,
                          int margin, int supersample, Rgb background, Shading shading, float fixedScale = 0.0f);

/// The largest scale (pixels per unit) at which the box fits, in every one of `directions`, into a
/// panel `height` pixels high and at most `maxWidth` wide, `margin` pixels kept free around it.
float CommonScale(const std::vector<ViewDirection>& directions, const std::array<float, 3>& boxMin,
                  const std::array<float, 3>& boxMax, int height, int maxWidth, int margin);

}  // namespace Render
