/*
 * Turns a drawn cairo page into one page of PWG raster. The page is painted onto an RGB image in
 * memory at the format's resolution, then packed row by row into 8-bit colour or grey samples and
 * handed to libcups. The encoded bytes come back through Append into the caller's string, which
 * must therefore stay alive while pages are written.
 */
#include "pwg_raster.h"

#include "printing_plugin/cairo_picture.h"

#include <cstdint>
#include <vector>

namespace pomurino {
namespace {

constexpr double kPointsPerInch = 72.0;

// Returning the full length tells libcups that the whole piece was taken.
ssize_t Append(void* closure, unsigned char* data, size_t length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return static_cast<ssize_t>(length);
}

Failure RasterFailure() {
  return Failure{FailureKind::kDeviceFailure, "the page cannot be made into raster"};
}

}  // namespace

PwgRasterStream::PwgRasterStream(RasterFormat format, std::string& bytes)
    : format_(format), raster_(cupsRasterOpenIO(Append, &bytes, CUPS_RASTER_WRITE_PWG)) {}

PwgRasterStream::~PwgRasterStream() = default;

Status PwgRasterStream::WritePage(cairo_surface_t* page, const SheetGeometry& sheet) {
  if (!raster_) return RasterFailure();
  pwg_media_t* media = pwgMediaForSize(sheet.width, sheet.length);
  cups_page_header2_t header;
  if (!media || !cupsRasterInitPWGHeader(&header, media, format_.colour ? "srgb_8" : "sgray_8",
                                         format_.dots_per_inch, format_.dots_per_inch, "one-sided",
                                         nullptr)) {
    return RasterFailure();
  }
  const int width = static_cast<int>(header.cupsWidth);
  const int height = static_cast<int>(header.cupsHeight);
  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  CairoContextPtr cr(cairo_create(image.get()));
  // A new image surface starts as zeros, which is black in RGB24.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // Cairo draws in points: at 300 dots per inch the scale is 300 / 72, about 4.17, so a width of
  // 595 points covers some 2479 pixels.
  const double scale = format_.dots_per_inch / kPointsPerInch;
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), page, 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  // Cairo must finish its drawing before the pixels are read directly. An image that could not be
  // allocated also shows in the status checked next.
  cairo_surface_flush(image.get());
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    return CairoFailure(cairo_surface_status(image.get()));
  }
  if (!cupsRasterWriteHeader2(raster_.get(), &header)) return RasterFailure();
  const unsigned char* pixels = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  std::vector<unsigned char> line(header.cupsBytesPerLine);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
    for (int x = 0; x < width; ++x) {
      const unsigned red = (row[x] >> 16) & 0xff, green = (row[x] >> 8) & 0xff,
                     blue = row[x] & 0xff;
      // The grey weights add up to 10000, and the 5000 rounds to the nearest: pure red gives
      // 547130 / 10000 = 54, and white stays 255.
      if (format_.colour) {
        line[3 * x] = static_cast<unsigned char>(red);
        line[3 * x + 1] = static_cast<unsigned char>(green);
        line[3 * x + 2] = static_cast<unsigned char>(blue);
      } else {
        // Rec. 709 luma, the weights of sRGB.
        line[x] =
            static_cast<unsigned char>((2126 * red + 7152 * green + 722 * blue + 5000) / 10000);
      }
    }
    if (cupsRasterWritePixels(raster_.get(), line.data(), header.cupsBytesPerLine) !=
        header.cupsBytesPerLine) {
      return RasterFailure();
    }
  }
  return Status::Ok();
}

}  // namespace pomurino
