// The page drawn from its recipe at any resolution: the same layout as the
// 640 x 960 page, scaled by the target's factors, x and y apart. The photo is
// resampled from its own pixels to the frame's pixels at that size, the
// calendar's texts are set from the font's outlines at that size, and a half
// that is a picture is stretched from the page raster as the printer always
// stretched the page.
#pragma once

#include <cairo.h>

#include <memory>

#include "image/bitmap.h"
#include "page_recipe/page_recipe.h"
#include "system/failure.h"

namespace pomurino {

class PageDrawer {
 public:
  // Finds the program's font; kFileNotFound when it is not installed.
  static Result<std::unique_ptr<PageDrawer>> Make();
  ~PageDrawer();
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  // Draws the page onto `cr`, whose user space is taken as the target's
  // pixels with the page's top-left corner at the origin, `width` x `height`
  // of them. `raster` is the 640 x 960 page for the halves that are pictures.
  // The photo's frame is kept for the next page of the same photo at the
  // same size: a year of pages from one photo resamples it once, and a PDF
  // holds it once.
  Status Draw(cairo_t* cr, const PageRecipe& recipe, const Bitmap& raster, int width, int height);

  // From here on, each photo also as JPEG, for a PDF to embed that way.
  void EmbedPhotosAsJpeg();

  // The page as a picture of width x height pixels.
  Result<Bitmap> DrawPicture(const PageRecipe& recipe, const Bitmap& raster, int width, int height);

 private:
  struct Parts;
  explicit PageDrawer(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace pomurino
