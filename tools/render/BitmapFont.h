#pragma once
// Text in a tiny built-in 5 x 7 bitmap font (capitals; small letters are drawn as capitals).

#include <string_view>

#include "tools/render/Image.h"

namespace Render {

/// Height of a line of text in pixels at `scale`.
inline int TextHeight(int scale) { return 7 * scale; }
/// Width of `text` in pixels at `scale` (each character 5 columns and a gap of 1).
int TextWidth(std::string_view text, int scale);
/// Draws `text` with its top left corner at (x, y), each font pixel a scale x scale square.
/// Characters the font lacks are left blank; the text is clipped to the picture.
void DrawText(Image& image, int x, int y, std::string_view text, Rgb colour, int scale);

}  // namespace Render
