// PNG through libpng's simplified reader, which expands every colour type
// and bit depth to 8-bit RGB and lays transparency over a background itself.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "readers.h"

namespace pomurino::photos {
namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The first eXIf chunk's data: cameras and converters write it before or
// after the picture data, so the whole chain of chunks is walked. Empty when
// there is none or the chain breaks before one.
Bytes ExifChunk(Bytes file) {
  std::size_t at = sizeof kSignature;
  while (file.size() - at >= 12) {
    const std::uint32_t length = BigEndian32(file.data() + at);
    if (length > file.size() - at - 12) return {};
    if (std::memcmp(file.data() + at + 4, "eXIf", 4) == 0) return file.subspan(at + 8, length);
    if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0) return {};
    at += 12 + std::size_t{length};
  }
  return {};
}

// Frees what libpng holds for the picture, however reading ended.
struct Reading {
  png_image image{};
  Reading() { image.version = PNG_IMAGE_VERSION; }
  ~Reading() { png_image_free(&image); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

}  // namespace

PomurinoPhotoOutcome DecodePng(Bytes file, const PomurinoPhotoTarget& target) {
  if (file.size() < sizeof kSignature) return POMURINO_PHOTO_NOT_AN_IMAGE;
  Reading reading;
  png_image& image = reading.image;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    return POMURINO_PHOTO_NOT_AN_IMAGE;
  }
  // libpng takes sides up to a million; the budget decides before any row.
  PomurinoPhotoOutcome refused = POMURINO_PHOTO_TOO_LARGE;
  std::uint8_t* rows = target.picture(target.context, static_cast<int>(image.width),
                                      static_cast<int>(image.height), &refused);
  if (!rows) return refused;
  image.format = PNG_FORMAT_RGB;
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rows, static_cast<png_int_32>(image.width * 3),
                             nullptr)) {
    return POMURINO_PHOTO_NOT_AN_IMAGE;
  }
  if (const Bytes exif = ExifChunk(file); !exif.empty()) {
    target.exif(target.context, exif.data(), exif.size());
  }
  return POMURINO_PHOTO_DECODED;
}

}  // namespace pomurino::photos
