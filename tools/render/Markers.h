#pragma once
// Anti-aliased discs and rings, for points drawn over a picture.

#include "tools/render/Image.h"

namespace Render {

/// A filled disc of `radius` pixels centred at (x, y) (pixel centres at .5), its edge blended by
/// coverage, with an outline ring of `outlineWidth` pixels in `outline` (0: none).
void DrawDisc(Image& image, float x, float y, float radius, Rgb fill, float outlineWidth, Rgb outline);

/// A ring between radius - width / 2 and radius + width / 2, anti-aliased.
void DrawRing(Image& image, float x, float y, float radius, float width, Rgb colour);

/// A marker for one point of interest: a ring with a dark halo and four ticks outside it, the
/// point itself left uncovered.
void DrawPointMarker(Image& image, float x, float y, float radius, Rgb colour);

}  // namespace Render
