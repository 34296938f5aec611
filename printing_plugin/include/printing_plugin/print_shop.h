// What a print shop asks of a PDF beyond its pages: a bleed (the page's
// white margin drawn on beyond the trim), trim marks outside it on a larger
// sheet, the boxes that say where the sheet is cut, an output intent that
// names the colours as sRGB, and no transparency anywhere.
#pragma once

#include <string>

#include "printing/print_shop_marks.h"
#include "system/failure.h"

namespace pomurino {

// The PDF rewritten for a print shop: each page's transparency group taken
// away (its drawing has no transparency), an sRGB output intent, and with
// marks, each page's TrimBox the sheet and BleedBox the sheet and its bleed,
// inside the media box that PdfDocument made larger by margin_mm. Every
// stream is kept as it was written, byte for byte.
Result<std::string> ForPrintShop(const std::string& pdf, const PrintShopMarks& marks);

}  // namespace pomurino
