// Windows bitmap files: a reader for every form Windows itself opens and a
// writer of the 24-bit form.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "image/bitmap.h"
#include "system/atomic_file.h"
#include "system/failure.h"

namespace pomurino {

// Bytes per stored row: width x bits per pixel rounded up to whole 32-bit
// words, as every uncompressed BMP stores its rows.
std::int64_t BmpRowStride(std::int64_t width, int bits_per_pixel);

// Decodes a BMP file held in memory. Reads OS/2 1.x core headers,
// BITMAPINFOHEADER and its V2/V3/V4/V5 extensions and OS/2 2.x headers; 1, 4,
// 8, 16, 24 and 32 bits per pixel (and the 2 of Windows CE); uncompressed,
// RLE8, RLE4 (and OS/2's RLE24) and bit fields; bottom-up and top-down rows;
// short colour tables. Alpha is ignored: the result is opaque. Failures:
// kNotAnImage for anything malformed, kTooLarge over the pixel limit (checked
// before any pixel is read), kOutOfMemory. Never reads outside `bytes`.
Result<Bitmap> DecodeBmp(std::span<const std::uint8_t> bytes);

// What the headers of a BMP file say, for deciding before the pixels are
// decoded (and memory for them is taken).
struct BmpInfo {
  int width = 0;
  int height = 0;  // rows, whichever way they are stored
  int bits_per_pixel = 0;
};

// Checks the headers, the colour table and the extent of the pixel data
// exactly as DecodeBmp does, without decoding a pixel. Same failures, except
// that it cannot run out of memory and cannot see bad pixel values.
Result<BmpInfo> DecodeBmpInfo(std::span<const std::uint8_t> bytes);

// Reads and decodes a file; kFileNotFound when it cannot be opened.
Result<Bitmap> ReadBmpFile(const FileLocation& path);

// The 24-bit bottom-up form: 14-byte file header, 40-byte BITMAPINFOHEADER,
// rows padded to 4 bytes, resolutions 0. Written atomically (see atomic_file).
Status WriteBmpFile(const Bitmap& bitmap, const FileLocation& path,
                    Durability durability = Durability::kDurable);
// The same bytes into an open file, a pipe or a terminal, as they come.
Status WriteBmp(const Bitmap& bitmap, FileSink& sink);

// Writes a picture's scratch bitmap file (the same bytes as WriteBmpFile) on a
// thread of its own while the picture is still being made, so that writing
// the file costs its maker no time beyond the last rows: the maker says which
// rows are final, in any order and from any thread, and the writer puts them
// where they belong in the file. The file takes its name only when every row
// is written; until then nothing at `path` changes.
class BmpWriteBehind {
 public:
  // The picture's pixels stay where they are (moving the Bitmap keeps them)
  // and keep its size until Finish or destruction.
  BmpWriteBehind(const Bitmap& picture, const FileLocation& path);
  // Without Finish: the file is abandoned and `path` left as it was.
  ~BmpWriteBehind();
  BmpWriteBehind(const BmpWriteBehind&) = delete;
  BmpWriteBehind& operator=(const BmpWriteBehind&) = delete;

  // Rows first .. first + count - 1 hold their final pixels.
  void RowsDone(int first, int count);
  // Every row is final: waits until the file is in place, or says why not.
  Status Finish();

 private:
  struct Rows {
    int first;
    int count;
  };
  void Write();
  // The next rows to write; nullopt once finishing or abandoned with none left.
  std::optional<Rows> NextRows();

  // A view of the picture, which may be moved while its rows are written.
  const std::uint8_t* pixels_;
  int width_;
  int height_;
  const FileLocation path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Rows> pending_;
  bool finishing_ = false;
  bool abandoned_ = false;
  Status written_ = Status::Ok();
  std::jthread writer_;  // last: started once everything above is there
};

}  // namespace pomurino
