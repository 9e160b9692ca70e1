/*
 * Stores a picture as one row-by-row pixel array and edits it in place. At does no range check, so
 * the drawing methods clip coordinates before they call it, while Downsample builds a new, smaller
 * picture from block means.
 */
#include "tools/render/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Render {

Image::Image(int w, int h, Rgb fill) : width(w), height(h) {
    // Checked before the allocation, so a negative size cannot turn into a huge unsigned count.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) throw std::invalid_argument("picture size out of range");
    pixels.assign(static_cast<std::size_t>(w) * h, fill);
}

void Image::Blend(int x, int y, Rgb colour, float alpha) {
    // Written as a negated comparison so that a NaN alpha also leaves the pixel alone.
    if (!Contains(x, y) || !(alpha > 0.0f)) return;
    // With alpha at most 1 the mix stays between the old and new channel values, so the narrowing
    // cannot wrap: 100 towards 200 at 0.25 gives 125.
    alpha = std::min(alpha, 1.0f);
    Rgb& p = At(x, y);
    auto mix = [alpha](std::uint8_t old, std::uint8_t add) {
        return static_cast<std::uint8_t>(std::lround(old + (float(add) - float(old)) * alpha));
    };
    p = {mix(p.r, colour.r), mix(p.g, colour.g), mix(p.b, colour.b)};
}

void Image::FillRect(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x) At(x, y) = colour;
}

void Image::Paste(const Image& source, int x, int y) {
    for (int j = 0; j < source.Height(); ++j)
        for (int i = 0; i < source.Width(); ++i)
            if (Contains(x + i, y + j)) At(x + i, y + j) = source.At(i, j);
}

Image Downsample(const Image& image, int factor) {
    // The factor is tested first because the remainders would otherwise divide by zero.
    if (factor < 1 || image.Width() % factor != 0 || image.Height() % factor != 0)
        throw std::invalid_argument("picture size is no multiple of the downsampling factor");
    Image out(image.Width() / factor, image.Height() / factor, Rgb{});
    const int n = factor * factor;
    for (int y = 0; y < out.Height(); ++y) {
        for (int x = 0; x < out.Width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < factor; ++j) {
                for (int i = 0; i < factor; ++i) {
                    const Rgb& p = image.At(x * factor + i, y * factor + j);
                    r += p.r, g += p.g, b += p.b;
                }
            }
            // Adding n / 2 rounds to nearest: for factor 2, a sum of 10 gives (10 + 2) / 4 = 3,
            // not 2.
            out.At(x, y) = {static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
                            static_cast<std::uint8_t>((b + n / 2) / n)};
        }
    }
    return out;
}

}  // namespace Render
