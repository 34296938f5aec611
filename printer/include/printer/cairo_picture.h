// Pictures and cairo: a block of a Bitmap as a cairo image surface and back,
// and cairo's objects owned.
#pragma once

#include <cairo.h>

#include <memory>

#include "image/bitmap.h"
#include "system/failure.h"

namespace pomurino {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoContextPtr = std::unique_ptr<cairo_t, CairoContextDeleter>;

// The failure of a cairo status: out of memory, or a page that could not be made.
Failure CairoFailure(cairo_status_t status);

// The block as cairo's 32-bit xRGB, which a PDF surface writes as plain RGB
// samples, deflated. `block` must lie inside the picture.
Result<CairoSurfacePtr> SurfaceOf(const Bitmap& picture, Rect block);

// The pixels of an image surface of cairo's RGB24 or ARGB32 format.
Result<Bitmap> PictureOf(cairo_surface_t* image);

}  // namespace pomurino
