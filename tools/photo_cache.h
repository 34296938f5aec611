// The photo files of a run's prints, shared by the pages that show the same
// file, so that a photo printed for several months is decoded once for all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "image/photo_file.h"
#include "system/file_io.h"
#include "tools/photo_frame.h"

namespace pomurino::batch {

class PhotoCache {
 public:
  // Keeps at most `most_kept` photos for later pages: each holds its decoded
  // pixels, tens of megabytes for a camera's photo.
  explicit PhotoCache(std::size_t most_kept) : most_kept_(most_kept) {}

  // The photo for a page. The one kept for `file`'s identity when there is
  // one; else a new one, kept when `shown_again` and there is room. Photos
  // shown round in turn are best served by keeping the first ones: each one
  // kept later would push out one needed sooner. A photo that is not shown
  // again is let go.
  std::shared_ptr<PhotoFile> For(const std::filesystem::path& file, PhotoKind kind,
                                 bool shown_again);

 private:
  std::size_t most_kept_;
  std::vector<std::pair<FileIdentity, std::shared_ptr<PhotoFile>>> kept_;
};

}  // namespace pomurino::batch
