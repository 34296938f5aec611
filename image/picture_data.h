// How much of a PNG, WebP or HEIF file carries its picture, for the budget
// that ties a picture's size to its data: the IDAT chunks, the VP8/VP8L and
// alpha chunks, the image items' extents. Text, EXIF, ICC and XMP data,
// spare chunks and free boxes carry no pixels and buy none. Private to the
// image library.
#pragma once

#include <cstdint>
#include <span>

#include "image/photo_file.h"

namespace pomurino {

struct PictureData {
  std::int64_t bytes = 0;
  // False when the file ends inside a chunk or box it announces, or before
  // the chunk that ends it: a file cut short.
  bool complete = true;
};

PictureData PictureDataOf(PhotoKind kind, std::span<const std::uint8_t> file);

}  // namespace pomurino
