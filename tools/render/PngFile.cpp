/*
 * Writes and reads pictures as 8-bit RGB files through libpng's C interface. The libpng calls that
 * transfer data sit in three small helpers, each with its own jump point, which turn a libpng
 * error into a false result. WritePng and ReadPng around them hold the file, the libpng structs
 * and the row buffers, and destroy the structs before they report a failed transfer as an
 * exception. Reading takes two steps, header then rows, because the buffer can be sized only once
 * the dimensions are known.
 */
#include "tools/render/PngFile.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>

namespace Render {
namespace {

struct FileCloser {
    // The result of fclose is dropped here, which suits reading and error exits; WritePng closes
    // by hand because there the result counts.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what) {
    throw std::runtime_error("cannot " + std::string(what) + " " + path.string());
}

// libpng reports errors by longjmp. Each function that sets the jump point below does nothing but
// libpng calls and keeps no local state that changes after it, so nothing is skipped or clobbered.
void Quiet(png_structp, png_const_charp) {}
// Errors leave through the jump point without a message: the caller throws its own.
[[noreturn]] void Jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool WriteImage(png_structp png, png_infop info, std::FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
    // A libpng error in the calls below lands here a second time with a nonzero value, and the
    // function returns false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Reads the header and sets up the conversion to 8-bit RGB; false on a libpng error.
bool ReadHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height,
                png_size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // ReadPng has already consumed the 8 signature bytes from the file; without this call libpng
    // would look for them at the ninth byte and fail.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Expanding brings palettes to RGB, small grey depths to 8 bits and transparency chunks to
    // alpha, which the later steps strip again. Together the four settings leave three bytes per
    // pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Applies the settings to info, so that the row size read below is that of the converted rows
    // and not of the rows as stored in the file.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

void WritePng(const std::filesystem::path& path, const Image& image) {
    File file(std::fopen(path.string().c_str(), "wb"));
    if (!file) Fail(path, "open for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Jump, Quiet);
    if (png == nullptr) Fail(path, "write");
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height()));
    // The rows point straight into the image without a copy, which relies on a row's pixels lying
    // one after another as three bytes each. The const_cast is there because libpng's row type is
    // not const; writing only reads them.
    for (int y = 0; y < image.Height(); ++y)
        rows[y] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(&image.At(0, y)));
    const bool written = info != nullptr && WriteImage(png, info, file.get(), static_cast<png_uint_32>(image.Width()),
                                                       static_cast<png_uint_32>(image.Height()), rows.data());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!written) Fail(path, "write");
    // fclose flushes what is still buffered, so a full disk may show up only here. release() gives
    // up ownership first, or the deleter would close the file twice.
    if (std::fclose(file.release()) != 0) Fail(path, "write");
}

Image ReadPng(const std::filesystem::path& path) {
    File file(std::fopen(path.string().c_str(), "rb"));
    if (!file) Fail(path, "open");
    png_byte signature[8];
    // A file shorter than 8 bytes fails here just like one with a wrong signature.
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) Fail(path, "read the PNG file");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Jump, Quiet);
    if (png == nullptr) Fail(path, "read");
    png_infop info = png_create_info_struct(png);
    png_uint_32 width = 0, height = 0;
    png_size_t rowBytes = 0;
    // The limits keep the casts to int and the buffer size in range: at most 32768 * 32768 * 3 =
    // 3221225472 bytes. The row size check makes sure that libpng writes exactly the three bytes
    // per pixel that the rows below have room for.
    bool ok = info != nullptr && ReadHeader(png, info, file.get(), &width, &height, &rowBytes) && width > 0 &&
              height > 0 && width <= 32768 && height <= 32768 && rowBytes == 3 * static_cast<png_size_t>(width);
    std::vector<png_byte> data;
    if (ok) {
        data.resize(static_cast<std::size_t>(width) * height * 3);
        std::vector<png_bytep> rows(height);
        // The cast comes first so that the product is computed in size_t and not in 32 bits.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = data.data() + static_cast<std::size_t>(y) * width * 3;
        ok = ReadRows(png, info, rows.data());
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (!ok) Fail(path, "read the PNG file");
    Image image(static_cast<int>(width), static_cast<int>(height), Rgb{});
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
            // Pixels lie row by row: with width 4, pixel x = 1, y = 2 starts at byte (2 * 4 + 1) *
            // 3 = 27.
            const png_byte* p = &data[(static_cast<std::size_t>(y) * width + x) * 3];
            image.At(static_cast<int>(x), static_cast<int>(y)) = {p[0], p[1], p[2]};
        }
    return image;
}

}  // namespace Render
