// The decoder's parts the file conversions build on. Private to the image
// library.
#pragma once

#include <cstdint>
#include <span>

#include "image/bitmap.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino::jpeg_decoding {

// Hears of a picture being decoded: of the picture before its first row is
// decoded, then of its rows as they are done, from any decoding thread; and,
// should decoding fail, that the picture is about to go.
class DecodeListener {
 public:
  virtual void PictureReady(const Bitmap& picture) = 0;
  virtual void RowsDone(int first, int count) = 0;
  virtual void PictureFailed() = 0;

 protected:
  ~DecodeListener() = default;
};

// DecodeJpeg at the smallest scale that gives the upright picture at least
// min_width x min_height. The listener, if any, hears of the picture before
// any row of it is decoded, and of rows as they are done, from any of the
// decoding threads.
Result<Bitmap> DecodeJpegScaled(std::span<const std::uint8_t> bytes, int min_width, int min_height,
                                DecodeListener* listener = nullptr);

// The bytes of a JPEG file, a claimed size over the pixel limit refused
// before the file is read whole.
Result<FileBytes> ReadJpegFileBytes(const FileLocation& path);

}  // namespace pomurino::jpeg_decoding
