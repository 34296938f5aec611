#include "image/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/pixel_order.h"

namespace pomurino {
namespace {

// The size of a huge page on x86-64 (and most others).
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// How much of a picture's memory goes into huge pages: every whole 2 MB, and
// the last part too when it fills most of a huge page and `rounding` allows
// it (a 640 x 960 page fills 0.88 of one). The system then fills and later
// frees one page where it would fill 512 small ones, at a tenth of the cost,
// while no picture holds more than an eighth of a huge page it does not use.
std::size_t HugePageSpan(std::size_t bytes, HugePageRounding rounding) {
  const std::size_t whole = bytes / kHugePageBytes * kHugePageBytes;
  const bool last_too = (whole > 0 || rounding == HugePageRounding::kMostlyFilled) &&
                        bytes - whole >= kHugePageBytes / 8 * 7;
  return last_too ? whole + kHugePageBytes : whole;
}

Failure SizeRefused() {
  return Failure{FailureKind::kTooLarge, "picture size outside the allowed range"};
}

}  // namespace

Rect Intersect(const Rect& a, const Rect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.right(), b.right());
  const int bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

Rect Unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

bool ImageSizeAllowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

bool InProportionToStoredBytes(std::int64_t width, std::int64_t height, std::int64_t stored_bytes) {
  const std::int64_t pixels = width * height;
  return pixels <= kPixelsAnyFileMayClaim || pixels / kMaxPixelsPerStoredByte <= stored_bytes;
}

Result<Bitmap> Bitmap::Uninitialized(int width, int height, HugePageRounding rounding) {
  if (!ImageSizeAllowed(width, height)) return SizeRefused();
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  const std::size_t huge = HugePageSpan(bytes, rounding);
  Pixels pixels(static_cast<std::uint8_t*>(
      huge > 0 ? std::aligned_alloc(kHugePageBytes,
                                    (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes)
               : std::malloc(bytes)));
  if (!pixels) return Failure{FailureKind::kOutOfMemory, "no memory for the picture"};
  if (huge > 0) ::madvise(pixels.get(), huge, MADV_HUGEPAGE);
  return Bitmap(width, height, std::move(pixels));
}

void Bitmap::FreePixels::operator()(std::uint8_t* pixels) const {
  std::free(pixels);
}

Result<Bitmap> Bitmap::Filled(int width, int height, Rgb colour, HugePageRounding rounding) {
  if (colour == kBlack) {
    // Memory fresh from the system is zero already: a black picture that is
    // never drawn on (a window nobody sees) then costs no page at all.
    if (!ImageSizeAllowed(width, height)) return SizeRefused();
    Pixels pixels(static_cast<std::uint8_t*>(
        std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 3)));
    if (!pixels) return Failure{FailureKind::kOutOfMemory, "no memory for the picture"};
    return Bitmap(width, height, std::move(pixels));
  }
  auto bitmap = Uninitialized(width, height, rounding);
  if (bitmap.ok()) bitmap.value().fill(colour);
  return bitmap;
}

Result<Bitmap> Bitmap::Clone() const {
  if (width_ == 0) return Bitmap();
  auto copy = Uninitialized(width_, height_);
  if (copy.ok()) std::memcpy(copy.value().pixels_.get(), pixels_.get(), row_bytes() * height_);
  return copy;
}

void Bitmap::plot(int x, int y, Rgb c, DrawMode mode) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (mode == DrawMode::kExclusiveOr) {
    const Rgb old = pixel(x, y);
    c = {static_cast<std::uint8_t>(old.r ^ c.r), static_cast<std::uint8_t>(old.g ^ c.g),
         static_cast<std::uint8_t>(old.b ^ c.b)};
  }
  set_pixel(x, y, c);
}

void Bitmap::fill(Rgb colour) {
  fill_box(bounds(), colour, DrawMode::kCopy);
}

void Bitmap::fill_box(Rect box, Rgb colour, DrawMode mode) {
  const Rect clip = Intersect(box, bounds());
  if (clip.empty()) return;
  const std::size_t span = static_cast<std::size_t>(clip.width) * 3;
  const std::uint8_t* first_row = row(clip.y) + static_cast<std::size_t>(clip.x) * 3;
  for (int y = clip.y; y < clip.bottom(); ++y) {
    std::uint8_t* p = row(y) + static_cast<std::size_t>(clip.x) * 3;
    if (mode == DrawMode::kCopy) {
      if (colour.r == colour.g && colour.g == colour.b) {
        std::memset(p, colour.r, span);
      } else if (y > clip.y) {
        std::memcpy(p, first_row, span);  // rows below the first are copies of it
      } else {
        // One pixel, then the filled part doubled until the row is full.
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        for (std::size_t filled = 3; filled < span; filled *= 2) {
          std::memcpy(p + filled, p, std::min(filled, span - filled));
        }
      }
      continue;
    }
    for (int x = 0; x < clip.width; ++x, p += 3) {
      p[0] ^= colour.r;
      p[1] ^= colour.g;
      p[2] ^= colour.b;
    }
  }
}

void Bitmap::outline_box(Rect box, Rgb colour, DrawMode mode) {
  if (box.empty()) return;
  // Each edge pixel is touched once, so an exclusive-or outline drawn twice
  // restores the picture.
  fill_box({box.x, box.y, box.width, 1}, colour, mode);
  if (box.height > 1) fill_box({box.x, box.bottom() - 1, box.width, 1}, colour, mode);
  if (box.height > 2) {
    fill_box({box.x, box.y + 1, 1, box.height - 2}, colour, mode);
    if (box.width > 1) fill_box({box.right() - 1, box.y + 1, 1, box.height - 2}, colour, mode);
  }
}

void Bitmap::draw_line(Point from, Point to, Rgb colour, DrawMode mode) {
  // Bresenham: every pixel of the line exactly once, both ends included.
  int x = from.x, y = from.y;
  const int dx = std::abs(to.x - from.x), sx = from.x < to.x ? 1 : -1;
  const int dy = -std::abs(to.y - from.y), sy = from.y < to.y ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x, y, colour, mode);
    if (x == to.x && y == to.y) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

namespace {

// The source index for destination index i of n when n destination pixels
// cover `span` source pixels: the source pixel under the centre of the
// destination pixel.
int SourceIndex(std::int64_t i, std::int64_t n, std::int64_t span) {
  return static_cast<int>((2 * i + 1) * span / (2 * n));
}

}  // namespace

void Bitmap::stretch_copy(const Bitmap& source, Rect from, Rect to) {
  // An empty block reads no pixel, wherever it lies.
  if (from.empty() || to.empty()) return;
  assert(Intersect(from, source.bounds()) == from && "stretch source block outside the source");
  const Rect clip = Intersect(to, bounds());
  if (clip.empty()) return;
  std::vector<int> column_offset(static_cast<std::size_t>(clip.width));
  for (int x = clip.x; x < clip.right(); ++x) {
    column_offset[static_cast<std::size_t>(x - clip.x)] =
        (from.x + SourceIndex(x - to.x, to.width, from.width)) * 3;
  }
  const PixelPicker picker(std::move(column_offset), source.row_bytes());
  int previous_source_row = -1;
  for (int y = clip.y; y < clip.bottom(); ++y) {
    const int source_row = from.y + SourceIndex(y - to.y, to.height, from.height);
    std::uint8_t* out = row(y) + static_cast<std::size_t>(clip.x) * 3;
    if (&source == this) {
      // Within one picture a row may be read where it is being written.
      picker.PickInOrder(source.row(source_row), out);
      continue;
    }
    if (source_row == previous_source_row) {
      std::memcpy(out, row(y - 1) + static_cast<std::size_t>(clip.x) * 3,
                  static_cast<std::size_t>(clip.width) * 3);
      continue;
    }
    picker.Pick(source.row(source_row), out);
    previous_source_row = source_row;
  }
}

void Bitmap::copy_block(const Bitmap& source, Rect from, Point at) {
  // What the source cuts off its block moves the block's destination with it,
  // so every pixel that is copied lands where it would unclipped.
  const Rect inside = Intersect(from, source.bounds());
  if (inside.empty()) return;
  const Point start{at.x + (inside.x - from.x), at.y + (inside.y - from.y)};
  const Rect to = Intersect({start.x, start.y, inside.width, inside.height}, bounds());
  if (to.empty()) return;
  const int sx = inside.x + (to.x - start.x);
  const int sy = inside.y + (to.y - start.y);
  // A block moved down within one picture is copied from its bottom row up,
  // so that no row is overwritten before it is read; memmove handles the
  // overlap within a row.
  const bool bottom_up = &source == this && to.y > sy;
  for (int i = 0; i < to.height; ++i) {
    const int y = bottom_up ? to.height - 1 - i : i;
    std::memmove(row(to.y + y) + static_cast<std::size_t>(to.x) * 3,
                 source.row(sy + y) + static_cast<std::size_t>(sx) * 3,
                 static_cast<std::size_t>(to.width) * 3);
  }
}

}  // namespace pomurino
