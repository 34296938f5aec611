#include "print_photos.h"

#include <algorithm>
#include <cmath>

#include "commands/photo_save_load/files.h"

namespace pomurino::batch {

namespace {

// A year from four photos, the common gift, prints each photo decoded once;
// a dozen would hold hundreds of megabytes.
constexpr std::size_t kPhotosKept = 4;

// Each page decoded ahead holds its photo's pixels until its drawing: tens
// of megabytes for a camera's photo.
constexpr int kMostPagesAhead = 3;

// The pixels a drawing of a `frame`-pixel block asks of a photo's `fraction`
// (of its width or height), as the page's drawing reckons them.
int PixelsAsked(int frame, double fraction) {
  return static_cast<int>(std::ceil(frame / fraction));
}

// The frame's size that made the drawing ask `asked` pixels of `fraction`: the
// one size that does, as PixelsAsked rises by at least one a pixel of frame
// for any fraction up to the whole; nullopt when none or several do.
std::optional<int> FrameThatAsked(int asked, double fraction) {
  if (!(fraction > 0 && fraction <= 1)) return std::nullopt;
  std::optional<int> found;
  const int guess = static_cast<int>(std::floor(asked * fraction));
  for (int frame = std::max(1, guess - 2); frame <= guess + 2; ++frame) {
    if (PixelsAsked(frame, fraction) != asked) continue;
    if (found) return std::nullopt;
    found = frame;
  }
  return found;
}

PhotoKind KindOf(const PreparedPhoto& photo) {
  return ReadsAs(photo.file.filename().string(), PhotoKindOfFile(photo.file));
}

}  // namespace

PrintPhotos::PrintPhotos(const std::vector<PreparedPhoto>& photos, std::size_t pages, int ahead)
    : photos_(photos),
      pages_(pages),
      ahead_(static_cast<std::size_t>(std::clamp(ahead, 0, kMostPagesAhead))),
      cache_(kPhotosKept) {}

std::shared_ptr<PhotoFile> PrintPhotos::Made(std::size_t page) {
  // The cache is asked in page order, which tells it what comes again.
  while (next_made_ <= page) {
    const PreparedPhoto& photo = PhotoOf(next_made_);
    const PhotoKind kind = KindOf(photo);
    const bool from_file = photo.framed || kind == PhotoKind::kJpeg;
    const bool shown_again = next_made_ + photos_.size() < pages_;
    made_[next_made_] = from_file ? cache_.For(photo.file, kind, shown_again) : nullptr;
    ++next_made_;
  }
  return made_[page];
}

std::shared_ptr<PhotoFile> PrintPhotos::ForPage(std::size_t page) {
  LearnFrame(page);
  std::shared_ptr<PhotoFile> photo = Made(page);
  made_.erase(made_.begin(), made_.upper_bound(page));
  last_page_ = page;
  last_photo_ = photo;
  DecodeAhead(page + 1);
  return photo;
}

// Once a page is printed, what its drawing asked of its photo tells the
// frame's size in the printer's pixels.
void PrintPhotos::LearnFrame(std::size_t page) {
  if (frame_ || !last_photo_ || !last_page_ || *last_page_ >= page) return;
  const std::optional<std::pair<int, int>> asked = last_photo_->first_request();
  if (!asked) return;
  const PreparedPhoto& photo = PhotoOf(*last_page_);
  const std::optional<int> width = FrameThatAsked(asked->first, photo.from.width);
  const std::optional<int> height = FrameThatAsked(asked->second, photo.from.height);
  if (width && height) frame_ = Frame{*width, *height, photo.to};
}

// The photos of the next pages with the frame's block (crop and stretch: the
// whole frame; fit's blocks differ with the photos' proportions), decoded
// for what their drawings will ask.
void PrintPhotos::DecodeAhead(std::size_t from_page) {
  if (!frame_) return;
  for (std::size_t page = from_page; page < std::min(pages_, from_page + ahead_); ++page) {
    const PreparedPhoto& photo = PhotoOf(page);
    if (!(photo.to == frame_->to) || photo.from.empty()) continue;
    if (const std::shared_ptr<PhotoFile> file = Made(page)) {
      file->DecodeAhead(PixelsAsked(frame_->width, photo.from.width),
                        PixelsAsked(frame_->height, photo.from.height));
    }
  }
}

}  // namespace pomurino::batch
