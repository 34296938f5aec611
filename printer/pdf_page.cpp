/*
 * Builds a PDF in memory with cairo, one page at a time. StartPage creates the surface on first
 * use or resizes it for a later page, DrawPicture converts a bitmap and places it within the
 * sheet's margins, and EndPage emits the page. Finish completes the document and hands over the
 * bytes that cairo has been appending through a callback. The open-page and finished flags enforce
 * that order and turn a call out of turn into a device failure.
 */
#include "printer/pdf_page.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>

namespace pomurino {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The printer's own default is taken to be A4.
const PaperEntry& EntryFor(Paper paper) {
  // The fallback is dereferenced unchecked, so the paper table must keep its A4 entry.
  const PaperEntry* entry = FindPaper(paper);
  return entry ? *entry : *FindPaper(Paper::kA4);
}

// Running out of memory keeps its own kind, so callers can tell it from other device failures.
Failure FailureOf(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) {
    return Failure{FailureKind::kDeviceOutOfMemory, "no memory for the printed page"};
  }
  return Failure{FailureKind::kDeviceFailure, "the printed page could not be made"};
}

// cairo delivers the PDF in pieces; `closure` is the document's byte string, and each piece goes
// on its end.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// The picture as cairo's 32-bit xRGB, which the PDF surface writes as plain
// RGB samples, deflated.
Result<SurfacePtr> ImageOf(const Bitmap& picture) {
  SurfacePtr image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width(), picture.height()));
  if (cairo_status_t status = cairo_surface_status(image.get()); status != CAIRO_STATUS_SUCCESS) {
    return FailureOf(status);
  }
  // cairo requires a flush before its pixels are written directly, and mark_dirty afterwards so
  // that it takes notice of them.
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* from = picture.row(y);
    // The stride is in bytes and may exceed four per pixel, so each row's start is computed from
    // it.
    auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < picture.width(); ++x, from += 3) {
      // One native-endian word per pixel with the top byte unused: bytes 255, 128, 0 become
      // 0x00FF8000.
      to[x] = std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

}  // namespace

struct PdfDocument::Cairo {
  SurfacePtr surface;
  ContextPtr context;
};

// Null for the printer's default, so that EntryFor's A4 fallback does not become an explicit
// request for A4.
const char* MediaName(Paper paper) {
  return paper == Paper::kPrinterDefault ? nullptr : EntryFor(paper).media;
}

SheetGeometry NominalSheet(Paper paper) {
  const PaperEntry& entry = EntryFor(paper);
  return SheetGeometry{entry.sheet_width, entry.sheet_length, 0, 0, 0, 0};
}

// Converts to mm and shrinks, never enlarges, by one factor for both axes, which keeps the
// proportions; the offset from the area's corner shrinks too. On a 21000 x 29700 sheet with
// margins of 500, the area is 200 x 287 mm. A 2100 x 2970 rectangle at 0, 0 needs min(200/210,
// 287/297) = 0.952 and lands at 5, 5 mm, 200 x 282.9 mm large.
PlacedPicture PlaceInPrintableArea(Rect tenths_of_mm, const SheetGeometry& sheet) {
  const double area_width = (sheet.width - sheet.left - sheet.right) / 100.0;
  const double area_length = (sheet.length - sheet.top - sheet.bottom) / 100.0;
  const double right = (tenths_of_mm.x + tenths_of_mm.width) / 10.0;
  const double bottom = (tenths_of_mm.y + tenths_of_mm.height) / 10.0;
  double factor = 1.0;
  if (right > area_width) factor = std::min(factor, area_width / right);
  if (bottom > area_length) factor = std::min(factor, area_length / bottom);
  // Margins wider than the sheet make the area negative; without this the size would turn negative
  // too.
  factor = std::max(factor, 0.0);
  return PlacedPicture{sheet.left / 100.0 + factor * tenths_of_mm.x / 10.0,
                       sheet.top / 100.0 + factor * tenths_of_mm.y / 10.0,
                       factor * tenths_of_mm.width / 10.0, factor * tenths_of_mm.height / 10.0};
}

PdfDocument::PdfDocument(const std::string& title) : title_(title) {}

// cairo writes the rest of an unfinished document into bytes_ as its
// surface goes: the surface goes first, while bytes_ is still there.
PdfDocument::~PdfDocument() {
  cairo_.reset();
}

Status PdfDocument::StartPage(const SheetGeometry& sheet) {
  if (finished_) return Failure{FailureKind::kDeviceFailure, "the document has ended"};
  if (page_open_) return Failure{FailureKind::kDeviceFailure, "a page is open"};
  // Sheet measures are hundredths of a mm and cairo's PDF sizes are points: 21000 is 210 mm, about
  // 595.3 points.
  const double width = sheet.width / 100.0 * kPointsPerMm;
  const double length = sheet.length / 100.0 * kPointsPerMm;
  if (!cairo_) {
    // The surface keeps the address of bytes_, so this object must stay where it is while the
    // surface lives.
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(Append, &bytes_, width, length));
    if (cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
      return FailureOf(status);
    }
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title_.c_str());
    ContextPtr context(cairo_create(surface.get()));
    if (cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
      return FailureOf(status);
    }
    cairo_ = std::make_unique<Cairo>(Cairo{std::move(surface), std::move(context)});
  } else {
    // cairo accepts a new size only before anything is drawn on the page, hence here and not in
    // DrawPicture.
    cairo_pdf_surface_set_size(cairo_->surface.get(), width, length);
  }
  sheet_ = sheet;
  page_open_ = true;
  return Status::Ok();
}

Status PdfDocument::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  if (!page_open_) return Failure{FailureKind::kDeviceFailure, "no page is open"};
  // Nothing to draw counts as success; it also keeps zero out of the divisions by the picture's
  // size below.
  if (picture.width() == 0 || picture.height() == 0 || tenths_of_mm.empty()) return Status::Ok();
  Result<SurfacePtr> image = ImageOf(picture);
  if (!image.ok()) return image.failure();

  const PlacedPicture placed = PlaceInPrintableArea(tenths_of_mm, sheet_);
  cairo_t* cr = cairo_->context.get();
  cairo_save(cr);
  cairo_scale(cr, kPointsPerMm, kPointsPerMm);  // from here on, mm
  cairo_rectangle(cr, sheet_.left / 100.0, sheet_.top / 100.0,
                  (sheet_.width - sheet_.left - sheet_.right) / 100.0,
                  (sheet_.length - sheet_.top - sheet_.bottom) / 100.0);
  cairo_clip(cr);
  // The clip is set before this in sheet coordinates. After the next two calls one unit is one
  // picture pixel: 640 pixels across 200 mm are 0.3125 mm each.
  cairo_translate(cr, placed.x, placed.y);
  cairo_scale(cr, placed.width / picture.width(), placed.height / picture.height());
  cairo_set_source_surface(cr, image.value().get(), 0, 0);
  // The filter belongs to the source pattern, so it must follow the call that sets the source.
  // Nearest keeps pixel edges hard when enlarged.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  // A cairo context keeps its first error and ignores later drawing, so one check covers every
  // call above.
  if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    return FailureOf(status);
  }
  return Status::Ok();
}

Status PdfDocument::EndPage() {
  if (!page_open_) return Failure{FailureKind::kDeviceFailure, "no page is open"};
  cairo_show_page(cairo_->context.get());
  // Cleared before the status check, so the page counts as closed even when emitting it failed.
  page_open_ = false;
  if (cairo_status_t status = cairo_status(cairo_->context.get()); status != CAIRO_STATUS_SUCCESS) {
    return FailureOf(status);
  }
  return Status::Ok();
}

Result<std::string> PdfDocument::Finish() {
  if (finished_) return Failure{FailureKind::kDeviceFailure, "the document has ended"};
  if (page_open_) {
    if (Status status = EndPage(); !status.ok()) return status.failure();
  }
  finished_ = true;
  // Without any page started there is no surface, and the result is an empty string, not a PDF.
  if (!cairo_) return std::string();
  cairo_->context.reset();
  // Finishing writes the remaining PDF through Append, so the status is read after it, and bytes_
  // is moved out only once the surface is gone.
  cairo_surface_finish(cairo_->surface.get());
  const cairo_status_t status = cairo_surface_status(cairo_->surface.get());
  cairo_.reset();
  if (status != CAIRO_STATUS_SUCCESS) return FailureOf(status);
  return std::move(bytes_);
}

}  // namespace pomurino
