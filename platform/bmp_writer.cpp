// The bitmap file writer: the 24-bit bottom-up form, the one every reader
// takes.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/bmp_file.h"
#include "platform/bmp_format.h"
#include "platform/pixel_order.h"

namespace pomurino {
namespace {

using namespace bmp;

// A 24-bit file within the pixel limit has a size that fits bfSize: its rows
// take at most 3 x width + 3 bytes each, so all of them at most
// 3 x pixels + 3 x height.
static_assert(3 * kMaxImagePixels + 3 * std::int64_t{kMaxImageSide} + 54 <=
              std::numeric_limits<std::uint32_t>::max());

// Puts little-endian numbers into a fixed block; the caller sizes the block.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::span<std::uint8_t> out) : out_(out) {}
  void U16(std::uint16_t value) { Put(value, 2); }
  void U32(std::uint32_t value) { Put(value, 4); }
  void I32(std::int32_t value) { Put(static_cast<std::uint32_t>(value), 4); }
  std::size_t written() const { return position_; }

 private:
  void Put(std::uint32_t value, std::size_t count) {
    assert(out_.size() - position_ >= count && "header block smaller than the header");
    for (std::size_t i = 0; i < count; ++i) {
      out_[position_++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  std::span<std::uint8_t> out_;
  std::size_t position_ = 0;
};

// Rows are converted into a buffer of about this size and written from it.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;

}  // namespace

Status WriteBmpFile(const Bitmap& bitmap, const FileLocation& path, Durability durability) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture cannot be written"};
  }
  constexpr int kBitsPerPixel = 24;
  constexpr std::uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
  const auto stride = static_cast<std::size_t>(BmpRowStride(bitmap.width(), kBitsPerPixel));
  const std::size_t image_bytes = stride * static_cast<std::size_t>(bitmap.height());
  const std::size_t file_bytes = kHeadersBytes + image_bytes;  // fits: see the static_assert above

  std::array<std::uint8_t, kHeadersBytes> header{};
  LittleEndianWriter w(header);
  // BITMAPFILEHEADER [FILE]
  w.U16(kSignatureBM);                            // bfType "BM"
  w.U32(static_cast<std::uint32_t>(file_bytes));  // bfSize
  w.U16(0);                                       // bfReserved1
  w.U16(0);                                       // bfReserved2
  w.U32(kHeadersBytes);                           // bfOffBits: no colour table
  // BITMAPINFOHEADER [INFO]
  w.U32(kInfoHeaderBytes);                         // biSize
  w.I32(bitmap.width());                           // biWidth
  w.I32(bitmap.height());                          // biHeight: positive, bottom row first
  w.U16(1);                                        // biPlanes
  w.U16(kBitsPerPixel);                            // biBitCount
  w.U32(kBiRgb);                                   // biCompression
  w.U32(static_cast<std::uint32_t>(image_bytes));  // biSizeImage
  w.I32(0);                                        // biXPelsPerMeter
  w.I32(0);                                        // biYPelsPerMeter
  w.U32(0);                                        // biClrUsed
  w.U32(0);                                        // biClrImportant
  assert(w.written() == header.size() && "header fields do not fill the header");

  const std::size_t rows_per_chunk = std::max<std::size_t>(1, kWriteChunkBytes / stride);
  return WriteFileAtomically(
      path,
      [&](FileSink& sink) -> Status {
        if (Status status = sink.Write(header); !status.ok()) return status;
        std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow)
                                                  std::uint8_t[rows_per_chunk * stride]);
        if (!chunk) return Failure{FailureKind::kOutOfMemory, "no memory for writing the file"};
        int y = bitmap.height() - 1;  // bottom row first
        while (y >= 0) {
          std::size_t filled = 0;
          for (std::size_t r = 0; r < rows_per_chunk && y >= 0; ++r, --y) {
            std::uint8_t* d = chunk.get() + filled;
            SwapRedAndBlue(bitmap.row(y), d, static_cast<std::size_t>(bitmap.width()));
            std::memset(d + bitmap.row_bytes(), 0,
                        stride - bitmap.row_bytes());  // padding to 32 bits
            filled += stride;
          }
          if (Status status = sink.Write({chunk.get(), filled}); !status.ok()) return status;
        }
        return Status::Ok();
      },
      durability);
}

}  // namespace pomurino
