// The printer as the runtime drives it: the seam between the runtime and a
// printer (CUPS, a PDF file, a test's recording).
#pragma once

#include <string>

#include "image/bitmap.h"
#include "page/page_recipe.h"
#include "printer/paper.h"
#include "system/failure.h"

namespace pomurino {

// The printer as the runtime drives it. Rectangles are in 0.1 mm from the
// top-left corner of the printable area. Every call but close reports a
// failure as kDeviceFailure (or kDeviceOutOfMemory, kOutOfMemory).
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual Status Open() = 0;  // the default printer with its default settings
  // A job on that paper, portrait, in colour.
  virtual Status StartDocument(const std::string& document_name, Paper paper) = 0;
  virtual Status StartPage() = 0;
  // The picture scaled without smoothing to exactly the rectangle; one that
  // reaches past the printable area is reduced to fit.
  virtual Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) = 0;
  // The page drawn from its recipe into the rectangle, at the printer's own
  // resolution; `raster` is the 640 x 960 page for its halves that are
  // pictures. A printer that draws only pictures prints the raster.
  virtual Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) {
    (void)recipe;
    return DrawPicture(raster, tenths_of_mm);
  }
  virtual Status EndPage() = 0;
  // Hands the job over. One the printer refuses or aborts is a failure; one
  // cancelled by the user or the system is none, nor one left waiting in the
  // queue of a paused printer. After a failure the next call sends the same
  // document again.
  virtual Status EndDocument() = 0;
  virtual void Close() = 0;  // nothing happens when not open
};

}  // namespace pomurino
