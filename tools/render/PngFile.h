#pragma once
// PNG files through libpng.

#include <filesystem>

#include "tools/render/Image.h"

namespace Render {

/// Writes the picture as an 8-bit RGB PNG file. Throws std::runtime_error naming the file when it
/// cannot be opened or written.
void WritePng(const std::filesystem::path& path, const Image& image);

/// Reads a PNG file of any colour type and bit depth as 8-bit RGB (alpha dropped, palettes and grey
/// expanded). Throws std::runtime_error naming the file when it cannot be read or is no PNG.
Image ReadPng(const std::filesystem::path& path);

}  // namespace Render
