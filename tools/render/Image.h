#pragma once
// An 8-bit RGB picture in memory.

#include <cstdint>
#include <vector>

namespace Render {

/// One pixel: red, green and blue, 0 to 255.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

static_assert(sizeof(Rgb) == 3, "pixels are packed RGB triples");

/// A picture of width x height pixels, row by row from the top left.
class Image {
public:
    /// Throws std::invalid_argument unless both sizes are positive and at most 32768.
    Image(int width, int height, Rgb fill);

    int Width() const { return width; }
    int Height() const { return height; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    /// Mixes `colour` into the pixel with weight `alpha` (0 keeps it, 1 replaces it); pixels outside
    /// the picture are left alone.
    void Blend(int x, int y, Rgb colour, float alpha);
    /// Fills the rectangle [x0, x1) x [y0, y1), clipped to the picture.
    void FillRect(int x0, int y0, int x1, int y1, Rgb colour);
    /// Copies `source` with its top left corner at (x, y), clipped to the picture.
    void Paste(const Image& source, int x, int y);

    const std::vector<Rgb>& Pixels() const { return pixels; }

private:
    int width, height;
    std::vector<Rgb> pixels;
};

/// The picture shrunk by `factor` in both directions, each pixel the mean of its factor x factor
/// block: rendering at a multiple of the size and shrinking anti-aliases every edge. Sizes must be
/// multiples of `factor` (std::invalid_argument otherwise).
Image Downsample(const Image& image, int factor);

}  // namespace Render
