// What a print shop asks of a PDF beyond its pages, as the program's options
// name it: a bleed (the page's white margin drawn on beyond the trim) and
// trim marks outside it on a larger sheet.
#pragma once

namespace pomurino {

// The room the trim marks take beyond the bleed, on every side.
inline constexpr double kCropMarkZoneMm = 10;
// The gap between the bleed's edge and a mark, so that no mark reaches into
// what is printed.
inline constexpr double kCropMarkGapMm = 2;
// The most bleed a print shop asks for; more would only waste the sheet.
inline constexpr double kMostBleedMm = 20;

struct PrintShopMarks {
  double bleed_mm = 0;  // 0 .. kMostBleedMm
  bool crop_marks = false;

  bool any() const { return bleed_mm > 0 || crop_marks; }
  // The room around the trim on every side: the bleed and the marks' zone.
  double margin_mm() const { return bleed_mm + (crop_marks ? kCropMarkZoneMm : 0); }
};

}  // namespace pomurino
