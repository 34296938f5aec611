// An RGB picture in memory and the pixel operations the runtime's drawing
// operations are built on. All coordinates are whole pixels; the runtime has
// already rounded the program's numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "system/failure.h"

namespace pomurino {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A block of pixels: the columns x .. x + width - 1 and rows y .. y + height - 1.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  friend bool operator==(const Rect&, const Rect&) = default;
};

Rect Intersect(const Rect& a, const Rect& b);
Rect Unite(const Rect& a, const Rect& b);  // the smallest block holding both

// The largest picture any reader or operation accepts: 2^28 pixels (16384 x
// 16384), no side over 65535. Larger requests are refused before allocating.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{16384} * 16384;
inline constexpr int kMaxImageSide = 65535;

// True if width x height is a size a picture may have.
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);

// Compressed files hold a bounded number of pixels per byte: the photos and
// wallpapers we have seen reach 24 (a smooth progressive wallpaper), a
// one-colour picture in Huffman-coded JPEG about 170, a run-length bitmap at
// most 128 from its runs. Arithmetic-coded JPEG scans and run-length escapes
// that end a picture early have no such bound, so a file of a hundred bytes
// may claim the largest picture and cost gigabytes; a picture above this many
// pixels per byte of its compressed data is refused before decoding.
inline constexpr std::int64_t kMaxPixelsPerStoredByte = 256;
// Up to this many pixels (12 MB decoded) any file is taken, however small, so
// that small flat pictures are never refused.
inline constexpr std::int64_t kPixelsAnyFileMayClaim = std::int64_t{4} << 20;

// True if a picture of width x height may honestly come from `stored_bytes`
// bytes of compressed data (the whole file, or its pixel data).
bool InProportionToStoredBytes(std::int64_t width, std::int64_t height, std::int64_t stored_bytes);

enum class DrawMode { kCopy, kExclusiveOr };

// Whether a picture smaller than a huge page (2 MB) may take a whole one when
// it fills most of it: quicker to fill and free, for a run that makes pages
// one after another, at up to an eighth of a huge page unused.
enum class HugePageRounding { kPhotosOnly, kMostlyFilled };

class Bitmap {
 public:
  Bitmap() = default;  // an empty 0 x 0 picture
  // A picture filled with one colour; refuses sizes over the limit.
  static Result<Bitmap> Filled(int width, int height, Rgb colour,
                               HugePageRounding rounding = HugePageRounding::kPhotosOnly);
  // A picture whose pixels the caller writes before reading (readers, decoders).
  static Result<Bitmap> Uninitialized(int width, int height,
                                      HugePageRounding rounding = HugePageRounding::kPhotosOnly);

  Bitmap(Bitmap&&) noexcept = default;
  Bitmap& operator=(Bitmap&&) noexcept = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  Result<Bitmap> Clone() const;

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width_) * 3; }

  // Rows are width x 3 bytes, red, green, blue, top row first.
  std::uint8_t* row(int y) {
    assert(y >= 0 && y < height_ && "row index outside the picture");
    return pixels_.get() + static_cast<std::size_t>(y) * row_bytes();
  }
  const std::uint8_t* row(int y) const {
    assert(y >= 0 && y < height_ && "row index outside the picture");
    return pixels_.get() + static_cast<std::size_t>(y) * row_bytes();
  }
  Rgb pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
  }
  void set_pixel(int x, int y, Rgb c) {
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  // Sets a pixel if it lies inside the picture.
  void plot(int x, int y, Rgb c, DrawMode mode);

  void fill(Rgb colour);
  // Fills the block (clipped to the picture) with a colour, or exclusive-ors it.
  void fill_box(Rect box, Rgb colour, DrawMode mode);
  // The outline of a box, one pixel wide, both corners included in the block.
  void outline_box(Rect box, Rgb colour, DrawMode mode);
  // A straight line from one end point to the other, both included.
  void draw_line(Point from, Point to, Rgb colour, DrawMode mode);

  // Nearest-neighbour scaling of source block `from` onto block `to` of this
  // picture: every destination pixel takes exactly one source pixel, whole rows
  // and columns are dropped or repeated, x and y scale independently. Parts of
  // `to` outside this picture are cut. `from` must lie inside the source.
  void stretch_copy(const Bitmap& source, Rect from, Rect to);
  // Unscaled copy of the source block `from` to `at` of this picture: source
  // pixel (from.x + i, from.y + j) goes to (at.x + i, at.y + j). Pixels outside
  // either picture are left out; the source may be this picture.
  void copy_block(const Bitmap& source, Rect from, Point at);

 private:
  // Pixels come from malloc, calloc or aligned_alloc, and go back with free.
  struct FreePixels {
    void operator()(std::uint8_t* pixels) const;
  };
  using Pixels = std::unique_ptr<std::uint8_t[], FreePixels>;
  Bitmap(int width, int height, Pixels pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  int width_ = 0;
  int height_ = 0;
  Pixels pixels_;
};

}  // namespace pomurino
