// Printed pages as PWG raster, for a printer reached straight over IPP that
// takes raster and no PDF (IPP Everywhere asks every printer for PWG raster,
// PDF only of some). A page drawn for the PDF is rendered over its whole
// sheet at the printer's resolution and written as one raster page.
#pragma once

#include <cairo.h>
#include <cups/raster.h>

#include <memory>
#include <string>

#include "printing_plugin/pdf_page.h"
#include "system/failure.h"

namespace pomurino {

class PwgRasterStream {
 public:
  // The pages go into `bytes` as they are written.
  PwgRasterStream(RasterFormat format, std::string& bytes);
  ~PwgRasterStream();
  PwgRasterStream(const PwgRasterStream&) = delete;
  PwgRasterStream& operator=(const PwgRasterStream&) = delete;

  const RasterFormat& format() const { return format_; }
  // One page from what was drawn on `page` (in points from the sheet's
  // top-left corner) over `sheet`, the sheet white where nothing was drawn.
  Status WritePage(cairo_surface_t* page, const SheetGeometry& sheet);

 private:
  struct RasterCloser {
    void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
  };
  RasterFormat format_;
  std::unique_ptr<cups_raster_t, RasterCloser> raster_;
};

}  // namespace pomurino
