/*
 * Moves pixels between the program's three-byte RGB bitmaps and cairo's 32-bit image surfaces, and
 * can attach a JPEG copy to a surface. Cairo's status codes and the encoder's failures come back
 * as Failure values. Direct access to surface memory is bracketed by a flush before it and, after
 * writing, a dirty mark.
 */
#include "printing_plugin/cairo_picture.h"

#include <cstdint>
#include <vector>

#include "image/jpeg_encoder.h"

namespace pomurino {

Failure CairoFailure(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) {
    return Failure{FailureKind::kDeviceOutOfMemory, "no memory for the printed page"};
  }
  return Failure{FailureKind::kDeviceFailure, "the printed page could not be made"};
}

Result<CairoSurfacePtr> SurfaceOf(const Bitmap& picture, Rect block) {
  assert(Intersect(block, picture.bounds()) == block && "block outside the picture");
  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, block.width, block.height));
  if (cairo_status_t status = cairo_surface_status(image.get()); status != CAIRO_STATUS_SUCCESS) {
    return CairoFailure(status);
  }
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < block.height; ++y) {
    const std::uint8_t* from = picture.row(block.y + y) + static_cast<std::size_t>(block.x) * 3;
    // The stride counts bytes and may include padding, so it is added to the byte pointer before
    // the cast to 32-bit pixels.
    auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < block.width; ++x, from += 3) {
      // Bytes 0x12, 0x34, 0x56 become 0x00123456. Building the value by shifts fits cairo's
      // native-endian pixels on either byte order.
      to[x] = std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
    }
  }
  // Tells cairo that the pixels changed behind its back, so that it drops anything cached from the
  // surface.
  cairo_surface_mark_dirty(image.get());
  return image;
}

Status AttachJpeg(cairo_surface_t* image, const Bitmap& picture) {
  constexpr int kNoSubsampling = 1;
  Result<std::vector<std::uint8_t>> encoded =
      EncodeJpeg(picture, kPdfPhotoJpegQuality, kNoSubsampling);
  if (!encoded.ok()) return encoded.failure();
  // The bytes live on the heap because cairo keeps the pointer rather than a copy; the callback
  // frees them when the surface lets go of the data.
  auto* bytes = new std::vector<std::uint8_t>(std::move(encoded).value());
  const cairo_status_t status = cairo_surface_set_mime_data(
      image, CAIRO_MIME_TYPE_JPEG, bytes->data(), bytes->size(),
      [](void* kept) { delete static_cast<std::vector<std::uint8_t>*>(kept); }, bytes);
  // On failure cairo has not taken the bytes over and does not run the callback, so they are freed
  // here.
  if (status != CAIRO_STATUS_SUCCESS) {
    delete bytes;
    return CairoFailure(status);
  }
  return Status::Ok();
}

Result<Bitmap> PictureOf(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  Result<Bitmap> picture = Bitmap::Uninitialized(width, height);
  if (!picture.ok()) return picture;
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    const auto* from =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* to = picture.value().row(y);
    for (int x = 0; x < width; ++x, to += 3) {
      // The casts keep the low eight bits of each shifted value. The top byte is dropped, so
      // ARGB32 pixels keep their alpha-premultiplied colours.
      to[0] = static_cast<std::uint8_t>(from[x] >> 16);
      to[1] = static_cast<std::uint8_t>(from[x] >> 8);
      to[2] = static_cast<std::uint8_t>(from[x]);
    }
  }
  return picture;
}

}  // namespace pomurino
