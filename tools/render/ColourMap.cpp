/*
 * Turns distances into colours and draws the legend for them. DrawColourBar paints its rows with
 * DistanceColour, then takes round values from NiceTicks and prints them through TickLabel. No
 * state is kept between calls; only the picture passed in changes.
 */
#include "tools/render/ColourMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/render/BitmapFont.h"

namespace Render {

Rgb DistanceColour(double t) {
    if (std::isnan(t)) return {128, 128, 128};
    t = std::clamp(t, 0.0, 1.0);
    // Key colours at equal steps, mixed linearly between neighbours.
    static constexpr double keys[][3] = {{62, 26, 110}, {58, 82, 139}, {38, 130, 142}, {31, 161, 135},
                                         {74, 193, 109}, {160, 218, 57}, {250, 230, 40}};
    constexpr int n = sizeof(keys) / sizeof(keys[0]);
    const double at = t * (n - 1);
    // The cap keeps keys[i + 1] in range at t = 1: at is 6, i stays 5 and f is 1, which gives the
    // last key exactly.
    const int i = std::min(n - 2, static_cast<int>(at));
    const double f = at - i;
    auto mix = [&](int c) { return static_cast<std::uint8_t>(std::lround(keys[i][c] + (keys[i + 1][c] - keys[i][c]) * f)); };
    return {mix(0), mix(1), mix(2)};
}

std::vector<double> NiceTicks(double top, int count) {
    std::vector<double> ticks;
    if (!(top > 0.0) || !std::isfinite(top) || count < 1) return ticks;
    const double rough = top / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // Takes the first round step not below rough. For top 12 and count 5, rough is 2.4 and power
    // 1, so 5 is chosen and the ticks are 0, 5 and 10.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= rough) break;
    }
    // The slack keeps a last tick that rounding has pushed just past top.
    for (int k = 0; k * step <= top * (1.0 + 1e-9); ++k) ticks.push_back(k * step);
    return ticks;
}

std::string TickLabel(double value, double step) {
    int decimals = 0;
    // A step of 0.25 becomes 2.5, then 25, which is whole, so two decimals are used.
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void DrawColourBar(Image& image, int x, int y, int width, int height, double top, const std::string& title, Rgb ink,
                   int textScale) {
    DrawText(image, x, y - TextHeight(textScale) - 3 * textScale, title, ink, textScale);
    for (int j = 0; j < height; ++j) {
        const Rgb c = DistanceColour(1.0 - (j + 0.5) / height);
        image.FillRect(x, y + j, x + width, y + j + 1, c);
    }
    // A thin frame.
    image.FillRect(x - 1, y - 1, x + width + 1, y, ink);
    image.FillRect(x - 1, y + height, x + width + 1, y + height + 1, ink);
    image.FillRect(x - 1, y, x, y + height, ink);
    image.FillRect(x + width, y, x + width + 1, y + height, ink);
    const std::vector<double> ticks = NiceTicks(top, 5);
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (double t : ticks) {
        // Zero lands at y + height and top at y, matching the rows' order. Without a positive top
        // there are no ticks, so the division is never reached.
        const int ty = y + height - static_cast<int>(std::lround(t / top * height));
        image.FillRect(x + width, ty, x + width + 4 * textScale, ty + std::max(1, textScale / 2), ink);
        DrawText(image, x + width + 6 * textScale, ty - TextHeight(textScale) / 2, TickLabel(t, step), ink, textScale);
    }
}

}  // namespace Render
