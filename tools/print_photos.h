// The photo files a run's pages are printed from: one a page in turn, had
// in page order from the photos kept for later pages, and each decoded a few
// pages ahead of its drawing, beside the drawing of the pages before it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "page_recipe/page_recipe.h"
#include "photo_cache.h"
#include "photo_plan.h"
#include "tools/photo_frame.h"

namespace pomurino::batch {

class PrintPhotos {
 public:
  // `photos` are shown one a page in turn over `pages` pages; up to `ahead`
  // pages after the one printing have their photos decoded at once.
  PrintPhotos(const std::vector<PreparedPhoto>& photos, std::size_t pages, int ahead);

  // The photo file page `page` (counted from 0, asked in order) is printed
  // from; null when it prints the pixels the program read (a photo
  // stretched that is not a JPEG: they are the whole photo).
  std::shared_ptr<PhotoFile> ForPage(std::size_t page);

 private:
  const PreparedPhoto& PhotoOf(std::size_t page) const { return photos_[page % photos_.size()]; }
  std::shared_ptr<PhotoFile> Made(std::size_t page);
  void LearnFrame(std::size_t page);
  void DecodeAhead(std::size_t from_page);

  const std::vector<PreparedPhoto>& photos_;
  std::size_t pages_;
  std::size_t ahead_;
  PhotoCache cache_;
  // The files of the pages from the one asked last up to those decoded
  // ahead, by page.
  std::map<std::size_t, std::shared_ptr<PhotoFile>> made_;
  std::size_t next_made_ = 0;
  // The frame's size in the printer's pixels, as the first page printed
  // asked for it, and the page's block it was.
  struct Frame {
    int width = 0, height = 0;
    Rect to;
  };
  std::optional<Frame> frame_;
  std::optional<std::size_t> last_page_;
  std::shared_ptr<PhotoFile> last_photo_;
};

}  // namespace pomurino::batch
