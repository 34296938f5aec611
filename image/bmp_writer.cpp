// The bitmap file writer: the 24-bit bottom-up form, the one every reader
// takes.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "bmp_format.h"
#include "image/bmp_file.h"
#include "image/pixel_order.h"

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

constexpr int kBitsPerPixel = 24;

// The rows of a picture, as the writers read them.
struct PictureRows {
  explicit PictureRows(const Bitmap& bitmap)
      : top(bitmap.height() > 0 ? bitmap.row(0) : nullptr),
        width(bitmap.width()),
        height(bitmap.height()) {}
  PictureRows(const std::uint8_t* top, int width, int height)
      : top(top), width(width), height(height) {}
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * 3; }
  const std::uint8_t* row(int y) const { return top + static_cast<std::size_t>(y) * row_bytes(); }

  const std::uint8_t* top;
  int width;
  int height;
};

std::size_t StrideOf(const PictureRows& picture) {
  return static_cast<std::size_t>(BmpRowStride(picture.width, kBitsPerPixel));
}

// The file and info headers of a 24-bit bottom-up file of the picture's size.
std::array<std::uint8_t, kFileHeaderBytes + kInfoHeaderBytes> HeadersOf(const PictureRows& bitmap) {
  constexpr std::uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
  const std::size_t image_bytes = StrideOf(bitmap) * static_cast<std::size_t>(bitmap.height);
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
  w.I32(bitmap.width);                             // biWidth
  w.I32(bitmap.height);                            // biHeight: positive, bottom row first
  w.U16(1);                                        // biPlanes
  w.U16(kBitsPerPixel);                            // biBitCount
  w.U32(kBiRgb);                                   // biCompression
  w.U32(static_cast<std::uint32_t>(image_bytes));  // biSizeImage
  w.I32(0);                                        // biXPelsPerMeter
  w.I32(0);                                        // biYPelsPerMeter
  w.U32(0);                                        // biClrUsed
  w.U32(0);                                        // biClrImportant
  assert(w.written() == header.size() && "header fields do not fill the header");
  return header;
}

// Rows first .. first + count - 1 in the file's form, lowest row first (the
// order the file stores them in), into `out`, count strides long.
void PutFileRows(const PictureRows& bitmap, int first, int count, std::uint8_t* out) {
  const std::size_t stride = StrideOf(bitmap);
  for (int y = first + count - 1; y >= first; --y, out += stride) {
    SwapRedAndBlue(bitmap.row(y), out, static_cast<std::size_t>(bitmap.width));
    std::memset(out + bitmap.row_bytes(), 0, stride - bitmap.row_bytes());  // padding to 32 bits
  }
}

// The buffer rows are converted into before they are written: whole file
// rows, about kWriteChunkBytes. `bytes` is null when there is no memory.
struct RowChunk {
  explicit RowChunk(const PictureRows& picture)
      : rows(static_cast<int>(std::max<std::size_t>(1, kWriteChunkBytes / StrideOf(picture)))),
        bytes(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rows) * StrideOf(picture)]) {
  }

  int rows;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// Writes rows first .. first + count - 1 where the file keeps them, a chunk
// at a time.
// Rows `first` to `first + count` where they belong in the file; `appended`
// when the file so far ends right before them (the whole picture after its
// headers), so that a pipe, which has no offsets, takes them too.
Status WriteFileRows(const PictureRows& bitmap, int first, int count, FileSink& sink,
                     const RowChunk& chunk, bool appended = false) {
  const std::size_t stride = StrideOf(bitmap);
  // Row y is file row height - 1 - y: the last rows come first in the file.
  for (int end = first + count; end > first;) {
    const int rows = std::min(chunk.rows, end - first);
    const int begin = end - rows;
    PutFileRows(bitmap, begin, rows, chunk.bytes.get());
    const std::int64_t offset = kFileHeaderBytes + kInfoHeaderBytes +
                                static_cast<std::int64_t>(stride) * (bitmap.height - end);
    const std::span<const std::uint8_t> bytes{chunk.bytes.get(),
                                              stride * static_cast<std::size_t>(rows)};
    if (Status status = appended ? sink.Write(bytes) : sink.WriteAt(offset, bytes); !status.ok()) {
      return status;
    }
    end = begin;
  }
  return Status::Ok();
}

Failure NoMemoryForWriting() {
  return Failure{FailureKind::kOutOfMemory, "no memory for writing the file"};
}

Status WriteRows(const PictureRows& rows, FileSink& sink) {
  const RowChunk chunk(rows);
  if (!chunk.bytes) return NoMemoryForWriting();
  if (Status status = sink.Write(HeadersOf(rows)); !status.ok()) return status;
  return WriteFileRows(rows, 0, rows.height, sink, chunk, true);
}

Status WriteWholeFile(const PictureRows& rows, const FileLocation& path, Durability durability) {
  return WriteFileAtomically(
      path, [&](FileSink& sink) { return WriteRows(rows, sink); }, durability);
}

}  // namespace

Status WriteBmpFile(const Bitmap& bitmap, const FileLocation& path, Durability durability) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture cannot be written"};
  }
  return WriteWholeFile(PictureRows(bitmap), path, durability);
}

Status WriteBmp(const Bitmap& bitmap, FileSink& sink) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture cannot be written"};
  }
  return WriteRows(PictureRows(bitmap), sink);
}

BmpWriteBehind::BmpWriteBehind(const Bitmap& picture, const FileLocation& path)
    : pixels_(picture.height() > 0 ? picture.row(0) : nullptr),
      width_(picture.width()),
      height_(picture.height()),
      path_(path) {
  try {
    writer_ = std::jthread([this] { Write(); });
  } catch (const std::system_error&) {
    // No thread to spare: Finish writes the whole file itself.
  }
}

BmpWriteBehind::~BmpWriteBehind() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_one();
  writer_.join();
}

void BmpWriteBehind::RowsDone(int first, int count) {
  if (count <= 0) return;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({first, count});
  }
  changed_.notify_one();
}

Status BmpWriteBehind::Finish() {
  if (!writer_.joinable()) {
    return WriteWholeFile(PictureRows(pixels_, width_, height_), path_, Durability::kScratch);
  }
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_one();
  writer_.join();
  return written_;
}

std::optional<BmpWriteBehind::Rows> BmpWriteBehind::NextRows() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return abandoned_ || finishing_ || !pending_.empty(); });
  if (abandoned_ || pending_.empty()) return std::nullopt;
  const Rows next = pending_.back();
  pending_.pop_back();
  return next;
}

void BmpWriteBehind::Write() {
  const PictureRows picture(pixels_, width_, height_);
  written_ = WriteFileAtomically(
      path_,
      [&](FileSink& sink) -> Status {
        const RowChunk chunk(picture);
        if (!chunk.bytes) return NoMemoryForWriting();
        if (Status status = sink.WriteAt(0, HeadersOf(picture)); !status.ok()) return status;
        int rows_written = 0;
        while (const std::optional<Rows> rows = NextRows()) {
          if (Status status = WriteFileRows(picture, rows->first, rows->count, sink, chunk);
              !status.ok()) {
            return status;
          }
          rows_written += rows->count;
        }
        // Abandoned, or finished with rows never handed over: no file.
        if (rows_written != picture.height) {
          return Failure{FailureKind::kWriteFailed, "the picture was not complete"};
        }
        return Status::Ok();
      },
      Durability::kScratch);
}

}  // namespace pomurino
