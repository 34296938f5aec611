// Printed pages as a PDF document made in memory, or as PWG raster for a
// printer that takes no PDF. A picture goes in at its
// own pixels, losslessly and marked for no smoothing, and the page's matrix
// scales it: whoever renders the page scales it once, at the printer's own
// resolution. A page drawn from its recipe goes in at a resolution chosen by
// the caller: the photo as one image of that many pixels, as JPEG unless
// asked to keep it lossless, the calendar's texts as text in the embedded
// font. The document is named by
// the calendar's months, one outline entry a page.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "page_recipe/page_recipe.h"
#include "printing/paper.h"
#include "printing_plugin/print_shop.h"
#include "system/failure.h"

namespace pomurino {

// A sheet and its printable area, in 0.01 mm (the unit CUPS reports media in).
struct SheetGeometry {
  int width = 0, length = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // margins
  friend bool operator==(const SheetGeometry&, const SheetGeometry&) = default;
};

// The media name a print job asks for, and the nominal sheet without margins.
const char* MediaName(Paper paper);       // nullptr for kPrinterDefault
SheetGeometry NominalSheet(Paper paper);  // A4 for kPrinterDefault

// Where a picture lands, in mm from the sheet's top-left corner.
struct PlacedPicture {
  double x = 0, y = 0, width = 0, height = 0;
};

// A rectangle in 0.1 mm from the printable area's corner, placed on the
// sheet. When it reaches past the printable area it is reduced, position and
// size by one factor, until it just fits: a page cut at the printer's margin
// would lose the calendar's last days.
PlacedPicture PlaceInPrintableArea(Rect tenths_of_mm, const SheetGeometry& sheet);

class PageDrawer;
class PwgRasterStream;

// The raster a printer takes instead of PDF: its resolution, colour or grey.
struct RasterFormat {
  int dots_per_inch = 300;
  bool colour = true;
};

// The pixels of `millimetres` at `dots_per_inch`, at least one.
int PixelsOf(double millimetres, int dots_per_inch);

class PdfDocument {
 public:
  // `title` names a document whose pages name no month. With `raster`, each
  // page is drawn the same way and written as a PWG raster page instead.
  explicit PdfDocument(const std::string& title, std::optional<RasterFormat> raster = {});
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Every page on a sheet larger by the marks' margin all round, the bleed
  // white and the trim marks drawn; before the first page.
  void UseMarks(const PrintShopMarks& marks);
  // The photos of pages drawn from recipes deflated, pixel for pixel, rather
  // than as JPEG; before the first page.
  void KeepPhotosLossless() { lossless_photos_ = true; }
  Status StartPage(const SheetGeometry& sheet);
  // On the open page, placed by PlaceInPrintableArea and clipped to the
  // printable area.
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm);
  // The page of the recipe, placed and clipped as a picture, drawn at
  // `dots_per_inch`; without one (or when both halves are pictures) the
  // raster goes in as DrawPicture puts it.
  Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm,
                  std::optional<int> dots_per_inch);
  Status EndPage();
  // Ends the document (an open page is ended first) and hands over its
  // bytes. A document without pages has none.
  Result<std::string> Finish();

 private:
  struct Cairo;
  // Millimetres from the sheet's top-left corner, from the page's points.
  void ToSheetMillimetres(cairo_t* cr) const;
  // From here on, the columns and rows of a grid over the placed rectangle,
  // cut at the printable area.
  void EnterPlaced(cairo_t* cr, const PlacedPicture& placed, int columns, int rows) const;
  void DrawShopMarks();
  std::unique_ptr<Cairo> cairo_;
  // Draws the recipes; made at the first page that needs it.
  std::unique_ptr<PageDrawer> drawer_;
  std::string title_;
  std::vector<std::string> month_names_;     // of the pages drawn from recipes, in order
  int pages_ = 0;                            // pages started
  std::string bytes_;                        // written by cairo as the document grows
  std::unique_ptr<PwgRasterStream> raster_;  // writes into bytes_; none for a PDF
  SheetGeometry sheet_;
  PrintShopMarks marks_;
  bool page_open_ = false;
  bool finished_ = false;
  bool lossless_photos_ = false;
};

}  // namespace pomurino
