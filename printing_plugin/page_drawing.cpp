/*
 * Draws a two-part page with cairo at a size given in target pixels. Draw works out the scale,
 * then paints the top half from the photo or the raster and the bottom half from the calendar's
 * texts or the raster. Parts holds what lasts between pages: the font face, its options, the text
 * decoder and the last resampled photo. DrawPicture runs the same Draw on an image surface, so a
 * picture and a PDF page share one layout.
 */
#include "printing_plugin/page_drawing.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include "image/resample.h"
#include "printing_plugin/cairo_picture.h"
#include "text/font.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

struct FontFaceDeleter {
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FontFacePtr = std::unique_ptr<cairo_font_face_t, FontFaceDeleter>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, FontOptionsDeleter>;

// The face of the font file itself: cairo opens it with its own FreeType
// library and keeps it as long as any surface still needs its outlines.
Result<FontFacePtr> FaceOf(const FontFile& file) {
  // Needed only until the face is made, and freed on each way out.
  const std::unique_ptr<FcPattern, FcPatternDeleter> pattern(FcPatternCreate());
  if (!pattern ||
      !FcPatternAddString(pattern.get(), FC_FILE,
                          reinterpret_cast<const FcChar8*>(file.path.c_str())) ||
      !FcPatternAddInteger(pattern.get(), FC_INDEX, file.index)) {
    return Failure{FailureKind::kOutOfMemory, "no memory for a font pattern"};
  }
  FontFacePtr face(cairo_ft_font_face_create_for_pattern(pattern.get()));
  // cairo reports a failed creation through an error object rather than null, so the status has to
  // be asked for.
  if (cairo_status_t status = cairo_font_face_status(face.get()); status != CAIRO_STATUS_SUCCESS) {
    return CairoFailure(status);
  }
  return face;
}

// Where the page's pixel edges fall on the target: page pixel x spans
// X(x) .. X(x + 1), rounded to whole target pixels so that blocks meet
// without seams.
struct Scale {
  // Target pixels per page pixel. For a target 1000 wide, x is 1000 / 640 = 1.5625: page pixel 0
  // spans 0 to 2 and page pixel 1 spans 2 to 3, so neighbours share an edge though their widths
  // differ.
  double x, y;
  double X(int page_x) const { return std::round(page_x * x); }
  double Y(int page_y) const { return std::round(page_y * y); }
};

// A block of the page raster stretched onto the target without smoothing,
// as the printer has always stretched the page.
Status DrawRasterBlock(cairo_t* cr, const Bitmap& raster, Rect block, const Scale& scale) {
  Result<CairoSurfacePtr> image = SurfaceOf(raster, block);
  if (!image.ok()) return image.failure();
  const double left = scale.X(block.x), top = scale.Y(block.y);
  // Taken between rounded edges, not as the block's size times the scale, so that the stretched
  // block ends exactly where the next one begins.
  const double width = scale.X(block.right()) - left, height = scale.Y(block.bottom()) - top;
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  cairo_translate(cr, left, top);
  cairo_scale(cr, width / block.width, height / block.height);
  // The surface holds just the block, so its origin falls on the block's corner after the
  // translation.
  cairo_set_source_surface(cr, image.value().get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  return Status::Ok();
}

void FillWhite(cairo_t* cr, double left, double top, double width, double height) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
}

}  // namespace

struct PageDrawer::Parts {
  FontFacePtr face;
  FontOptionsPtr options;
  Cp932Decoder decoder;
  // The last photo's frame: the photo, its block, the frame's pixels.
  std::shared_ptr<PhotoSource> framed_photo;
  // Together with the photo and the frame's size, the key that FrameOf compares. Holding a share
  // of the photo keeps its address from being reused, so equal pointers mean the same photo.
  PhotoArea framed_from;
  int frame_width = 0, frame_height = 0;
  CairoSurfacePtr frame;
  bool jpeg_photos = false;

  Result<cairo_surface_t*> FrameOf(const PhotoHalf& photo, int width, int height);
  Status DrawPhoto(cairo_t* cr, const PhotoHalf& photo, const Scale& scale);
  void DrawTexts(cairo_t* cr, const CalendarHalf& calendar, const Scale& scale);
};

// The surface returned is owned by `frame` and is good until a call for another photo, block or
// size replaces it. photo.from must not be empty, since its sides are divisors here; DrawPhoto
// checks that first.
Result<cairo_surface_t*> PageDrawer::Parts::FrameOf(const PhotoHalf& photo, int width, int height) {
  if (frame && framed_photo == photo.photo && framed_from == photo.from && frame_width == width &&
      frame_height == height) {
    return frame.get();
  }
  // The old frame goes before the new one is built, which keeps both from being in memory at once
  // and leaves nothing to match if a step below fails.
  frame.reset();
  framed_photo.reset();
  // Enough of the photo's pixels that the block covers the frame's.
  const int min_width = static_cast<int>(std::ceil(width / photo.from.width));
  const int min_height = static_cast<int>(std::ceil(height / photo.from.height));
  Result<std::shared_ptr<const Bitmap>> source = photo.photo->PixelsAtLeast(min_width, min_height);
  if (!source.ok()) return source.failure();
  const Bitmap& pixels_of_photo = *source.value();
  // The fractions are applied to the size actually received, which need not be the one asked for.
  const double photo_width = pixels_of_photo.width(), photo_height = pixels_of_photo.height();
  // Kept inside the photo where the fractions' rounding would reach past it.
  const double left = std::min(photo.from.x * photo_width, photo_width);
  const double top = std::min(photo.from.y * photo_height, photo_height);
  // With a photo 1000 wide, x 0.75 and width 0.5, left is 750 and the width is cut from 500 to
  // 250.
  const SourceArea area{left, top, std::min(photo.from.width * photo_width, photo_width - left),
                        std::min(photo.from.height * photo_height, photo_height - top)};
  // Written as a negation so that a size that is not a number is turned away along with zero and
  // negative ones.
  if (!(area.width > 0) || !(area.height > 0)) {
    return Failure{FailureKind::kBadArgument, "the photo's block is empty"};
  }
  Result<Bitmap> pixels = Bitmap::Filled(width, height, kWhite);
  if (!pixels.ok()) return pixels.failure();
  ResampleSmooth(pixels_of_photo, area, pixels.value(), pixels.value().bounds());
  // The surface is kept after `pixels` is gone, so it must not depend on that bitmap's memory.
  Result<CairoSurfacePtr> surface = SurfaceOf(pixels.value(), pixels.value().bounds());
  if (!surface.ok()) return surface.failure();
  if (jpeg_photos) {
    if (Status attached = AttachJpeg(surface.value().get(), pixels.value()); !attached.ok()) {
      return attached.failure();
    }
  }
  // The key is filled in only after each step has succeeded, so a half-made frame cannot be found
  // again.
  frame = std::move(surface).value();
  framed_photo = photo.photo;
  framed_from = photo.from;
  frame_width = width;
  frame_height = height;
  return frame.get();
}

Status PageDrawer::Parts::DrawPhoto(cairo_t* cr, const PhotoHalf& photo, const Scale& scale) {
  // White comes first, so whatever the photo leaves uncovered is paper, and a half with nothing to
  // show is a success and not a failure.
  FillWhite(cr, 0, 0, scale.X(kPageWidth), scale.Y(kHalfPageHeight));
  const Rect to = Intersect(photo.to, {0, 0, kPageWidth, kHalfPageHeight});
  if (to.empty() || photo.from.empty() || !photo.photo) return Status::Ok();
  // Position and size come from the whole frame, and only the clip below uses the part on the
  // page. At scale 2, a frame from x -20 to 80 is made 200 pixels wide and placed at -40, and its
  // first 40 columns are cut off. Sizing it from the visible part would squeeze the photo.
  const double left = scale.X(photo.to.x), top = scale.Y(photo.to.y);
  const int width = static_cast<int>(scale.X(photo.to.right()) - left);
  const int height = static_cast<int>(scale.Y(photo.to.bottom()) - top);
  // On a very small target both edges can round to the same pixel.
  if (width <= 0 || height <= 0) return Status::Ok();
  Result<cairo_surface_t*> frame_surface = FrameOf(photo, width, height);
  if (!frame_surface.ok()) return frame_surface.failure();
  cairo_save(cr);
  cairo_rectangle(cr, scale.X(to.x), scale.Y(to.y), scale.X(to.right()) - scale.X(to.x),
                  scale.Y(to.bottom()) - scale.Y(to.y));
  cairo_clip(cr);
  // The frame already has the target's pixels and starts on a whole one, so it is painted one to
  // one.
  cairo_set_source_surface(cr, frame_surface.value(), left, top);
  cairo_paint(cr);
  cairo_restore(cr);
  return Status::Ok();
}

// Each character is set at its cells as the window's font sets it: centred
// across its cells by its advance, on the baseline that takes the face's
// share of ascender in the cell's height.
void PageDrawer::Parts::DrawTexts(cairo_t* cr, const CalendarHalf& calendar, const Scale& scale) {
  const double half_top = scale.Y(kHalfPageHeight);
  FillWhite(cr, 0, half_top, scale.X(kPageWidth), scale.Y(kPageHeight) - half_top);
  cairo_save(cr);
  cairo_rectangle(cr, 0, half_top, scale.X(kPageWidth), scale.Y(kPageHeight) - half_top);
  cairo_clip(cr);
  cairo_set_font_face(cr, face.get());
  cairo_set_font_options(cr, options.get());
  for (const CalendarText& text : calendar.texts) {
    // Cells keep their fractions, unlike the block edges, so rounding does not add up along a line
    // of text.
    const double cell_width = kBaseCellWidth * text.horizontal * scale.x;
    const double cell_height = kBaseCellHeight * text.vertical * scale.y;
    cairo_matrix_t size;
    // The em is two cells wide and one cell high, and stretches with x and y separately.
    cairo_matrix_init_scale(&size, 2 * cell_width, cell_height);
    cairo_set_font_matrix(cr, &size);
    // Borrowed from the context and not to be destroyed here. It belongs to the font matrix just
    // set, so it is fetched anew for each text.
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    const double line = extents.ascent + extents.descent;
    // With a cell 40 high, ascent 45 and descent 15, the baseline lies 40 * 45 / 60 = 30 below the
    // cell's top. A face that reports no height gets its baseline at the cell's bottom.
    const double baseline =
        text.top_left.y * scale.y + (line > 0 ? cell_height * extents.ascent / line : cell_height);
    cairo_set_source_rgb(cr, text.colour.r / 255.0, text.colour.g / 255.0, text.colour.b / 255.0);
    double left = text.top_left.x * scale.x;
    for (const Cp932Char& character : decoder.Split(text.cp932)) {
      // One cell for each CP932 byte: a two-byte character takes two cells.
      const double width = static_cast<double>(character.bytes.size()) * cell_width;
      const char32_t code = character.code_point;
      // Undecodable characters and both kinds of space draw nothing but still take up their cells.
      if (code != 0xFFFD && code != U' ' && code != U'\u3000') {
        const std::string utf8 = EncodeUtf8(code);
        cairo_glyph_t* glyphs = nullptr;
        int glyph_count = 0;
        // Glyph index 0 is the font's sign for a missing character. It is left blank, as is a
        // character that does not give exactly one glyph.
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                             &glyphs, &glyph_count, nullptr, nullptr,
                                             nullptr) == CAIRO_STATUS_SUCCESS &&
            glyph_count == 1 && glyphs[0].index != 0) {
          cairo_text_extents_t glyph_extents;
          cairo_scaled_font_glyph_extents(font, glyphs, 1, &glyph_extents);
          // In 40 pixels of cells, a glyph with an advance of 36 starts 2 pixels in.
          glyphs[0].x = left + (width - glyph_extents.x_advance) / 2;
          glyphs[0].y = baseline;
          // Ties the character's UTF-8 bytes to its one glyph, so that a PDF keeps the text as
          // text beside the shape.
          cairo_text_cluster_t cluster{static_cast<int>(utf8.size()), 1};
          cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs, 1,
                                 &cluster, 1, cairo_text_cluster_flags_t{});
        }
        // cairo allocated the array, so it is freed for skipped glyphs too; null is accepted.
        cairo_glyph_free(glyphs);
      }
      left += width;
    }
  }
  cairo_restore(cr);
}

PageDrawer::PageDrawer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here because Parts is incomplete in the header, where unique_ptr could not delete it.
PageDrawer::~PageDrawer() = default;

// Read when FrameOf builds a frame, so call it before the first Draw.
void PageDrawer::EmbedPhotosAsJpeg() {
  parts_->jpeg_photos = true;
}

Result<std::unique_ptr<PageDrawer>> PageDrawer::Make() {
  Result<FontFile> file = FindFontFile();
  if (!file.ok()) return file.failure();
  Result<FontFacePtr> face = FaceOf(file.value());
  if (!face.ok()) return face.failure();
  auto parts = std::make_unique<Parts>();
  parts->face = std::move(face).value();
  // The outlines as drawn, unhinted: positions scale exactly with the page.
  parts->options.reset(cairo_font_options_create());
  cairo_font_options_set_hint_style(parts->options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(parts->options.get(), CAIRO_HINT_METRICS_OFF);
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<PageDrawer>(new PageDrawer(std::move(parts)));
}

Status PageDrawer::Draw(cairo_t* cr, const PageRecipe& recipe, const Bitmap& raster, int width,
                        int height) {
  assert(raster.width() == kPageWidth && raster.height() == kPageHeight && "not the page raster");
  const Scale scale{static_cast<double>(width) / kPageWidth,
                    static_cast<double>(height) / kPageHeight};
  cairo_save(cr);
  Status drawn = Status::Ok();
  if (const auto* photo = std::get_if<PhotoHalf>(&recipe.top)) {
    drawn = parts_->DrawPhoto(cr, *photo, scale);
  } else {
    drawn = DrawRasterBlock(cr, raster, {0, 0, kPageWidth, kHalfPageHeight}, scale);
  }
  // The bottom half is not tried once the top has failed.
  if (drawn.ok()) {
    if (const auto* calendar = std::get_if<CalendarHalf>(&recipe.bottom)) {
      parts_->DrawTexts(cr, *calendar, scale);
    } else {
      drawn = DrawRasterBlock(cr, raster, {0, kHalfPageHeight, kPageWidth, kHalfPageHeight}, scale);
    }
  }
  // Restored on failure as well, so the caller gets its context back with the state it had.
  cairo_restore(cr);
  if (!drawn.ok()) return drawn;
  // cairo keeps the first error in the context and ignores later drawing, so this one check covers
  // the calls above, including those of DrawTexts, which returns nothing.
  if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    return CairoFailure(status);
  }
  return Status::Ok();
}

Result<Bitmap> PageDrawer::DrawPicture(const PageRecipe& recipe, const Bitmap& raster, int width,
                                       int height) {
  if (!ImageSizeAllowed(width, height) || width <= 0 || height <= 0) {
    return Failure{FailureKind::kTooLarge, "the page cannot be drawn at that size"};
  }
  // Without an alpha channel; the two halves together cover the whole surface.
  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_status_t status = cairo_surface_status(image.get()); status != CAIRO_STATUS_SUCCESS) {
    return CairoFailure(status);
  }
  {
    // The inner scope releases the context before the surface is read back.
    CairoContextPtr cr(cairo_create(image.get()));
    if (Status drawn = Draw(cr.get(), recipe, raster, width, height); !drawn.ok()) {
      return drawn.failure();
    }
  }
  return PictureOf(image.get());
}

}  // namespace pomurino
