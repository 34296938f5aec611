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

// A JPEG to decode: its bytes in memory, or a file open for reading, which
// is read a chunk at a time as decoding goes.
struct JpegInput {
  std::span<const std::uint8_t> bytes;
  const FileReader* file = nullptr;
  std::int64_t size() const {
    return file != nullptr ? file->size() : static_cast<std::int64_t>(bytes.size());
  }
};

// DecodeJpeg at the smallest scale that gives the upright picture at least
// min_width x min_height. The listener, if any, hears of the picture before
// any row of it is decoded, and of rows as they are done, from any of the
// decoding threads.
Result<Bitmap> DecodeJpegScaled(const JpegInput& input, int min_width, int min_height,
                                DecodeListener* listener = nullptr);

// DecodeJpegScaled of a file, read as it is decoded; a claimed size over the
// pixel limit is refused before anything is decoded. A file cut short while
// it is decoded is a damaged one.
Result<Bitmap> ReadJpegFileScaled(const FileLocation& path, int min_width, int min_height,
                                  DecodeListener* listener = nullptr);

}  // namespace pomurino::jpeg_decoding
