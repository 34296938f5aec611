// How much of a PNG, WebP or HEIF file carries its picture, for the budget
// that ties a picture's size to its data: the IDAT chunks, the VP8/VP8L and
// alpha chunks, the image items' extents. Text, EXIF, ICC and XMP data,
// spare chunks and free boxes carry no pixels and buy none. Private to the
// image library.
#pragma once

#include <cstdint>
#include <span>

#include "image/photo_file.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// EXIF data larger than this is taken for padding and left unread: a JPEG's
// is at most 64 KB (one segment), and cameras and phones write the same
// into their other files.
inline constexpr std::size_t kLargestExifBytes = std::size_t{1} << 20;

struct PictureData {
  std::int64_t bytes = 0;
  // False when the file ends inside a chunk or box it announces, or before
  // the chunk that ends it: a file cut short.
  bool complete = true;
};

PictureData PictureDataOf(PhotoKind kind, std::span<const std::uint8_t> file);

// A PNG, WebP or HEIF file in memory as its reader sees it, where only what
// the reader uses was read: every chunk's or box's header, the picture's
// data, transparency and EXIF. Text, profiles, spare chunks and free boxes
// stay zeros at their places, which the system backs with no memory, so
// padding costs neither memory nor time however large it is.
class SparseFile {
 public:
  SparseFile() = default;
  ~SparseFile();
  SparseFile(SparseFile&& other) noexcept;
  SparseFile& operator=(SparseFile&& other) noexcept;
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  friend Result<SparseFile> ReadSparsely(const FileReader& file, PhotoKind kind);
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

Result<SparseFile> ReadSparsely(const FileReader& file, PhotoKind kind);

}  // namespace pomurino
