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

// The JPEG quality a photo goes into a PDF at, its colours not subsampled
// (4:4:4): print shops ask for 90 or more; against the lossless image an A4
// page's photo at 350 dpi keeps 45 dB (a camera's photo), and the page's
// file is an eighth of the size.
inline constexpr int kPdfPhotoJpegQuality = 94;

// Gives an image surface the same picture as a JPEG stream, which a PDF
// surface then embeds in place of its deflated samples; renderers of the
// surface itself keep drawing its pixels.
Status AttachJpeg(cairo_surface_t* image, const Bitmap& picture);

// The pixels of an image surface of cairo's RGB24 or ARGB32 format.
Result<Bitmap> PictureOf(cairo_surface_t* image);

}  // namespace pomurino
