// What the page was made from, half by half, so that it can be drawn again
// at any resolution: the photo with its stretch into the frame, the calendar
// with every text at its cell in its colour, or "a picture" for a half that
// only exists as the page's pixels (a loaded page file, or nothing made yet).
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "image/bitmap.h"
#include "system/failure.h"

namespace pomurino {

// The page's own size in pixels; the photo fills the top half, the calendar
// the bottom one.
inline constexpr int kPageWidth = 640;
inline constexpr int kPageHeight = 960;
inline constexpr int kHalfPageHeight = kPageHeight / 2;

// A half drawn from the page raster as it is.
struct PictureHalf {
  friend bool operator==(const PictureHalf&, const PictureHalf&) = default;
};

// A photo's own pixels, at the scale a drawing needs: a photo already
// decoded gives itself, a photo file may decode only as many pixels as the
// largest frame drawn from it shows.
class PhotoSource {
 public:
  virtual ~PhotoSource() = default;
  // The photo upright, at least min_width x min_height pixels where the
  // photo has them (more is allowed, fewer only when the photo has no more);
  // never changed once given.
  virtual Result<std::shared_ptr<const Bitmap>> PixelsAtLeast(int min_width, int min_height) = 0;
};

// A photo decoded already, whole.
class DecodedPhoto final : public PhotoSource {
 public:
  explicit DecodedPhoto(Bitmap photo) : photo_(std::make_shared<const Bitmap>(std::move(photo))) {}
  Result<std::shared_ptr<const Bitmap>> PixelsAtLeast(int, int) override { return photo_; }

 private:
  std::shared_ptr<const Bitmap> photo_;
};

// A block of a photo in fractions of its width and height, so that it is
// the same block at whatever scale the photo is decoded.
struct PhotoArea {
  double x = 0, y = 0, width = 1, height = 1;
  bool empty() const { return !(width > 0) || !(height > 0); }
  friend bool operator==(const PhotoArea&, const PhotoArea&) = default;
};

// A white half with a block of the photo stretched into a block of it.
struct PhotoHalf {
  std::shared_ptr<PhotoSource> photo;
  PhotoArea from;  // the block of the photo that is stretched
  Rect to;         // onto this block of the page, in page pixels
};

// One text as the calendar drew it: the top-left corner of its first cell in
// page pixels, each half-width cell 8 x horizontal by 16 x vertical pixels.
struct CalendarText {
  Point top_left;
  std::string cp932;
  int horizontal = 1, vertical = 1;
  Rgb colour;
};

// A white half with the month's texts, cut to the half.
struct CalendarHalf {
  int year = 0, month = 0;  // the month laid out (13 and 14 already the next year's)
  std::vector<CalendarText> texts;
};

struct PageRecipe {
  std::variant<PictureHalf, PhotoHalf> top;
  std::variant<PictureHalf, CalendarHalf> bottom;

  // True when neither half knows more than the page's pixels.
  bool AllPicture() const {
    return std::holds_alternative<PictureHalf>(top) && std::holds_alternative<PictureHalf>(bottom);
  }
  // The calendar's month as a person names it, UTF-8 ("2027年5月"); empty
  // without a calendar half.
  std::string MonthName() const {
    const auto* calendar = std::get_if<CalendarHalf>(&bottom);
    if (!calendar) return {};
    return std::to_string(calendar->year) + "年" + std::to_string(calendar->month) + "月";
  }
};

}  // namespace pomurino
