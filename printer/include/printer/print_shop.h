// What a print shop asks of a PDF beyond its pages: a bleed (the page's
// white margin drawn on beyond the trim), trim marks outside it on a larger
// sheet, the boxes that say where the sheet is cut, an output intent that
// names the colours as sRGB, and no transparency anywhere.
#pragma once

#include <string>

#include "system/failure.h"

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

// The PDF rewritten for a print shop: each page's transparency group taken
// away (its drawing has no transparency), an sRGB output intent, and with
// marks, each page's TrimBox the sheet and BleedBox the sheet and its bleed,
// inside the media box that PdfDocument made larger by margin_mm. Every
// stream is kept as it was written, byte for byte.
Result<std::string> ForPrintShop(const std::string& pdf, const PrintShopMarks& marks);

}  // namespace pomurino
