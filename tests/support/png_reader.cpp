/*
 * Decodes a PNG file with libpng into separate 8-bit colour and alpha buffers. The header is read
 * first, then the conversions are chosen from it, and only after the resulting row size has been
 * checked are the pixels read. libpng's read errors jump back to one point in the function, which
 * frees its structs and gives nullopt. `error` is written on failure only, and must not be null.
 */
#include "support/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace pomurino::testutil {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<PngImage> ReadPng(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot open " + path.string();
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    *error = "png_create_read_struct failed";
    return std::nullopt;
  }
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp so that a longjmp leaves them in a defined state.
  PngImage image;
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> rgba;  // used for images with alpha
  // A fatal libpng error in any later call makes setjmp return a second time, now non-zero, so
  // this branch handles both a failed info struct and a failed read.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    *error = "libpng could not read " + path.string();
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.source_bit_depth = png_get_bit_depth(png, info);
  const int colour_type = png_get_color_type(png, info);

  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  // Rounds instead of dropping the low byte: a 16-bit sample of 255 becomes 1, not 0.
  png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // `colour_type` is the file's own type, from before the expansion, so a tRNS chunk has to be
  // looked for separately: png_set_expand turns it into a fourth channel.
  const bool has_alpha =
      (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const std::size_t channels = has_alpha ? 4 : 3;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const auto pixels = static_cast<std::size_t>(image.width) * image.height;
  // The buffers below are sized from `channels`, so libpng must agree before it writes: 10 pixels
  // without alpha must take exactly 30 bytes.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(image.width) * channels) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "unexpected row layout in " + path.string();
    return std::nullopt;
  }
  // Without alpha the rows go straight into `rgb`; with it, through `rgba`.
  rgba.resize(has_alpha ? pixels * 4 : 0);
  image.rgb.resize(pixels * 3);
  std::uint8_t* const target = has_alpha ? rgba.data() : image.rgb.data();
  rows.resize(image.height);
  for (int y = 0; y < image.height; ++y) {
    rows[y] = target + static_cast<std::size_t>(y) * image.width * channels;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (has_alpha) {
    image.alpha.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      std::copy_n(rgba.data() + i * 4, 3, image.rgb.data() + i * 3);
      image.alpha[i] = rgba[i * 4 + 3];
    }
  }
  return image;
}

}  // namespace pomurino::testutil
