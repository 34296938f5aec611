/*
 * Draws a document page by page through cairo and returns it as one string, either PDF or PWG
 * raster. A PDF keeps one surface in cairo_ across its pages and streams into bytes_; a raster
 * document records a page on a fresh surface, which EndPage renders and drops. The calls run
 * StartPage, drawing, EndPage, then Finish once, with page_open_ and finished_ refusing other
 * orders. Sheets are measured in 0.01 mm, picture rectangles in 0.1 mm and cairo pages in points.
 */
#include "printing_plugin/pdf_page.h"

#include "printing_plugin/cairo_picture.h"
#include "printing_plugin/page_drawing.h"
#include "pwg_raster.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pomurino {
namespace {

// An inch is 72 points or 25.4 mm, so the 210 mm width of A4 becomes about 595.28 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// The printer's own default is taken to be A4.
const PaperEntry& EntryFor(Paper paper) {
  const PaperEntry* entry = FindPaper(paper);
  return entry ? *entry : *FindPaper(Paper::kA4);
}

Failure FailureOf(cairo_status_t status) {
  return CairoFailure(status);
}

using SurfacePtr = CairoSurfacePtr;
using ContextPtr = CairoContextPtr;

// cairo's write callback for the PDF stream: the closure is the string to append to, which must
// outlive the surface.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The title and subject of a document of these months: the first and the
// last month named.
std::string MonthsNamed(const std::vector<std::string>& months) {
  // The list must not be empty, which Finish checks first. Months a, b, c give "a〜c"; a, b, a give
  // just "a", since the ends are compared and not the middle.
  if (months.size() == 1 || months.front() == months.back()) return months.front();
  return months.front() + "〜" + months.back();
}

}  // namespace

// Members are destroyed in reverse order, so the context is released before the surface it draws
// on.
struct PdfDocument::Cairo {
  SurfacePtr surface;
  ContextPtr context;
};

// The printer default has no name, although EntryFor would give A4's: null lets a caller tell "no
// paper chosen" from a real A4.
const char* MediaName(Paper paper) {
  return paper == Paper::kPrinterDefault ? nullptr : EntryFor(paper).media;
}

SheetGeometry NominalSheet(Paper paper) {
  const PaperEntry& entry = EntryFor(paper);
  return SheetGeometry{entry.sheet_width, entry.sheet_length, 0, 0, 0, 0};
}

// Fits a rectangle, given from the corner of the printable area, onto the sheet in mm from the
// sheet's corner. It shrinks but does not enlarge, and the offset shrinks with the size to keep
// the layout's proportions. On A4 with 5 mm margins the area is 200 x 287 mm; a 210 x 297 mm
// picture at 0,0 gets the smaller factor 200/210 and lands at 5,5 as 200 x 282.9 mm.
PlacedPicture PlaceInPrintableArea(Rect tenths_of_mm, const SheetGeometry& sheet) {
  const double area_width = (sheet.width - sheet.left - sheet.right) / 100.0;
  const double area_length = (sheet.length - sheet.top - sheet.bottom) / 100.0;
  const double right = (tenths_of_mm.x + tenths_of_mm.width) / 10.0;
  const double bottom = (tenths_of_mm.y + tenths_of_mm.height) / 10.0;
  double factor = 1.0;
  if (right > area_width) factor = std::min(factor, area_width / right);
  if (bottom > area_length) factor = std::min(factor, area_length / bottom);
  // Margins wider than the sheet make the area negative; the factor then stops at zero instead of
  // mirroring the picture.
  factor = std::max(factor, 0.0);
  return PlacedPicture{sheet.left / 100.0 + factor * tenths_of_mm.x / 10.0,
                       sheet.top / 100.0 + factor * tenths_of_mm.y / 10.0,
                       factor * tenths_of_mm.width / 10.0, factor * tenths_of_mm.height / 10.0};
}

PdfDocument::PdfDocument(const std::string& title, std::optional<RasterFormat> raster)
    : title_(title) {
  // Whether raster_ is set decides between the raster and PDF paths in the methods below.
  if (raster) raster_ = std::make_unique<PwgRasterStream>(*raster, bytes_);
}

// cairo and the raster stream write the rest of an unfinished document into
// bytes_ as they go: they go first, while bytes_ is still there.
PdfDocument::~PdfDocument() {
  cairo_.reset();
  raster_.reset();
}

// The marks enlarge the page and shift its origin, so they have to be settled before StartPage
// first uses them.
void PdfDocument::UseMarks(const PrintShopMarks& marks) {
  assert(pages_ == 0 && "marks set after the first page");
  marks_ = marks;
}

// Afterwards one unit is 1 mm and the origin is the trimmed sheet's corner, inside the room for
// marks. The scale comes first so that the shift is read in mm. Callers save and restore the
// context around it.
void PdfDocument::ToSheetMillimetres(cairo_t* cr) const {
  cairo_scale(cr, kPointsPerMm, kPointsPerMm);
  cairo_translate(cr, marks_.margin_mm(), marks_.margin_mm());
}

// The bleed white to its edge, and at each corner of the trim two marks on
// the lines of its edges, outside the bleed.
void PdfDocument::DrawShopMarks() {
  if (!marks_.any()) return;
  cairo_t* cr = cairo_->context.get();
  const double width = sheet_.width / 100.0, length = sheet_.length / 100.0;
  const double bleed = marks_.bleed_mm;
  cairo_save(cr);
  ToSheetMillimetres(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, -bleed, -bleed, width + 2 * bleed, length + 2 * bleed);
  cairo_fill(cr);
  if (marks_.crop_marks) {
    const double near = bleed + kCropMarkGapMm, far = bleed + kCropMarkZoneMm - 1;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.1);
    for (const double x : {0.0, width}) {
      for (const double y : {0.0, length}) {
        // The signs point away from the sheet: at the top right corner out_x is 1 and out_y is -1,
        // so one mark runs right and the other up.
        const double out_x = x == 0 ? -1 : 1, out_y = y == 0 ? -1 : 1;
        cairo_move_to(cr, x + out_x * near, y);
        cairo_line_to(cr, x + out_x * far, y);
        cairo_move_to(cr, x, y + out_y * near);
        cairo_line_to(cr, x, y + out_y * far);
      }
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The page is the sheet plus the marks' margin on both sides: with a margin of 10 mm, a 210 mm
// sheet makes a page 230 mm wide, about 652 points.
Status PdfDocument::StartPage(const SheetGeometry& sheet) {
  if (finished_) return Failure{FailureKind::kDeviceFailure, "the document has ended"};
  if (page_open_) return Failure{FailureKind::kDeviceFailure, "a page is open"};
  const double room = 2 * marks_.margin_mm();
  const double width = (sheet.width / 100.0 + room) * kPointsPerMm;
  const double length = (sheet.length / 100.0 + room) * kPointsPerMm;
  if (raster_) {
    // Each raster page is recorded and rendered once it ends.
    const cairo_rectangle_t extents{0, 0, width, length};
    SurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    ContextPtr context(cairo_create(surface.get()));
    if (cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
      return FailureOf(status);
    }
    // Edges on whole dots, as a printer's own renderer puts them: a smoothed
    // edge would print as a pale line around the picture.
    cairo_set_antialias(context.get(), CAIRO_ANTIALIAS_NONE);
    cairo_ = std::make_unique<Cairo>(Cairo{std::move(surface), std::move(context)});
  } else if (!cairo_) {
    // The first page creates the PDF surface with its own size; later pages reuse it.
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
    // cairo takes a new page size only before anything is drawn on that page, hence before
    // DrawShopMarks.
    cairo_pdf_surface_set_size(cairo_->surface.get(), width, length);
  }
  // Set only once cairo is ready, so a failed start leaves no page open or counted. DrawShopMarks
  // reads sheet_ and must follow.
  sheet_ = sheet;
  page_open_ = true;
  ++pages_;
  DrawShopMarks();
  return Status::Ok();
}

// Clips to the printable area, then maps a grid of columns by rows onto the placed rectangle: 200
// mm over 2000 columns makes a unit 0.1 mm. Both counts must be above zero, and the caller
// restores the context.
void PdfDocument::EnterPlaced(cairo_t* cr, const PlacedPicture& placed, int columns,
                              int rows) const {
  ToSheetMillimetres(cr);
  cairo_rectangle(cr, sheet_.left / 100.0, sheet_.top / 100.0,
                  (sheet_.width - sheet_.left - sheet_.right) / 100.0,
                  (sheet_.length - sheet_.top - sheet_.bottom) / 100.0);
  cairo_clip(cr);
  cairo_translate(cr, placed.x, placed.y);
  cairo_scale(cr, placed.width / columns, placed.height / rows);
}

Status PdfDocument::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  if (!page_open_) return Failure{FailureKind::kDeviceFailure, "no page is open"};
  // Nothing to draw is no error, and a zero width or height would be divided by in EnterPlaced.
  if (picture.width() == 0 || picture.height() == 0 || tenths_of_mm.empty()) return Status::Ok();
  Result<SurfacePtr> image = SurfaceOf(picture, picture.bounds());
  if (!image.ok()) return image.failure();

  const PlacedPicture placed = PlaceInPrintableArea(tenths_of_mm, sheet_);
  cairo_t* cr = cairo_->context.get();
  cairo_save(cr);
  EnterPlaced(cr, placed, picture.width(), picture.height());
  cairo_set_source_surface(cr, image.value().get(), 0, 0);
  // Nearest keeps the picture's pixels sharp where they are scaled, instead of blending
  // neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  // A cairo context keeps its first error, so one check here covers the calls above.
  if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    return FailureOf(status);
  }
  return Status::Ok();
}

// 210 mm at 300 dpi is 2480.3, rounded to 2480 pixels. The minimum of 1 keeps a tiny picture from
// giving EnterPlaced a zero to divide by.
int PixelsOf(double millimetres, int dots_per_inch) {
  return std::max(1, static_cast<int>(std::lround(millimetres / 25.4 * dots_per_inch)));
}

// Redraws the page from its recipe at the given resolution; without a resolution, or for a page
// that is all picture, the raster itself is placed.
Status PdfDocument::DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm,
                             std::optional<int> dots_per_inch) {
  if (!page_open_) return Failure{FailureKind::kDeviceFailure, "no page is open"};
  if (const std::string month = recipe.MonthName(); !month.empty() && !raster_) {
    month_names_.push_back(month);
    // StartPage has already counted this page, so the first page links to 1.
    const std::string link = "page=" + std::to_string(pages_);
    cairo_pdf_surface_add_outline(cairo_->surface.get(), CAIRO_PDF_OUTLINE_ROOT, month.c_str(),
                                  link.c_str(), cairo_pdf_outline_flags_t{});
  }
  if (!dots_per_inch || recipe.AllPicture()) return DrawPicture(raster, tenths_of_mm);
  if (tenths_of_mm.empty()) return Status::Ok();
  // The drawer is made on first need and kept for later pages, so the choice of photo format is
  // made once.
  if (!drawer_) {
    Result<std::unique_ptr<PageDrawer>> drawer = PageDrawer::Make();
    if (!drawer.ok()) {
      return Failure{FailureKind::kDeviceFailure, "the font for the printed page is missing"};
    }
    drawer_ = std::move(drawer).value();
    // A raster page is rendered from the pixels themselves.
    if (!raster_ && !lossless_photos_) drawer_->EmbedPhotosAsJpeg();
  }
  const PlacedPicture placed = PlaceInPrintableArea(tenths_of_mm, sheet_);
  const int width = PixelsOf(placed.width, *dots_per_inch);
  const int height = PixelsOf(placed.height, *dots_per_inch);
  cairo_t* cr = cairo_->context.get();
  cairo_save(cr);
  EnterPlaced(cr, placed, width, height);
  const Status drawn = drawer_->Draw(cr, recipe, raster, width, height);
  cairo_restore(cr);
  return drawn;
}

Status PdfDocument::EndPage() {
  if (!page_open_) return Failure{FailureKind::kDeviceFailure, "no page is open"};
  // Cleared before anything can fail, so Finish does not try to end a failed page again.
  page_open_ = false;
  if (raster_) {
    if (cairo_status_t status = cairo_status(cairo_->context.get());
        status != CAIRO_STATUS_SUCCESS) {
      return FailureOf(status);
    }
    // The context is let go before the recording is rendered, and the recording is dropped after
    // it.
    cairo_->context.reset();
    const Status written = raster_->WritePage(cairo_->surface.get(), sheet_);
    cairo_.reset();
    return written;
  }
  cairo_show_page(cairo_->context.get());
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
  if (raster_) {
    raster_.reset();  // the stream ends
    // A document without pages is an empty string, whatever the stream wrote.
    if (pages_ == 0) return std::string();
    return std::move(bytes_);
  }
  if (!cairo_) return std::string();
  if (!month_names_.empty()) {
    // Replaces the title set on the first page; this must happen before the surface is finished.
    const std::string months = MonthsNamed(month_names_);
    const std::string title = "ポムリノ " + months;
    const std::string subject = months + "のカレンダー";
    cairo_pdf_surface_set_metadata(cairo_->surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(cairo_->surface.get(), CAIRO_PDF_METADATA_SUBJECT,
                                   subject.c_str());
  }
  cairo_->context.reset();
  // Finishing writes the rest of the PDF into bytes_, so the status is read after it, and bytes_
  // is moved out only once the surface is gone.
  cairo_surface_finish(cairo_->surface.get());
  const cairo_status_t status = cairo_surface_status(cairo_->surface.get());
  cairo_.reset();
  if (status != CAIRO_STATUS_SUCCESS) return FailureOf(status);
  return std::move(bytes_);
}

}  // namespace pomurino
