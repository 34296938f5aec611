// A JPEG photo decoded ahead, on a thread of its own, while the program
// starts: a run that knows its first photo from its command line need not
// wait for the decoding when its photo step comes.
#pragma once

#include <filesystem>
#include <optional>
#include <thread>

#include "image/bitmap.h"
#include "system/file_io.h"

namespace pomurino {

class PhotoDecodedAhead {
 public:
  // Starts decoding `jpeg`, a regular file; without a thread to spare,
  // nothing is decoded ahead.
  explicit PhotoDecodedAhead(std::filesystem::path jpeg);
  ~PhotoDecodedAhead() = default;  // the decoding is waited for
  PhotoDecodedAhead(const PhotoDecodedAhead&) = delete;
  PhotoDecodedAhead& operator=(const PhotoDecodedAhead&) = delete;

  // The picture, once, when `file` is the photo decoded ahead and has not
  // changed since the decoding began. Otherwise (another file, a changed
  // one, or one that could not be decoded) nothing: the caller reads the
  // file as ever, and so reports its own failures in its own words.
  std::optional<Bitmap> Take(const FileLocation& file);

 private:
  const std::filesystem::path file_;
  std::optional<FileIdentity> identity_;  // as the decoding began
  std::optional<Bitmap> picture_;
  std::jthread decoding_;
};

}  // namespace pomurino
