#pragma once
// A sequential colour map for distances, and its colour bar with ticks and labels.

#include <string>
#include <vector>

#include "tools/render/Image.h"

namespace Render {

/// The colour of t in [0, 1] (clamped; NaN is grey) on a sequential map from dark blue-violet
/// through teal and green to yellow, light growing steadily so it also reads in grey.
Rgb DistanceColour(double t);

/// Tick values for an axis from 0 to `top`: multiples of 1, 2 or 5 times a power of ten, about
/// `count` of them, starting at 0 and not beyond `top`. Empty for a top that is not positive.
std::vector<double> NiceTicks(double top, int count);

/// A tick value as text: as few decimals as the tick step needs.
std::string TickLabel(double value, double step);

/// Draws a vertical colour bar for 0 to `top` with its bottom left corner of the bar at
/// (x, y + height): the bar `width` wide, ticks and labels on its right, `title` above it.
void DrawColourBar(Image& image, int x, int y, int width, int height, double top, const std::string& title,
                   Rgb ink, int textScale);

}  // namespace Render
