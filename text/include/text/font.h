// The fixed-pitch Japanese font of the runtime: IPAGothic, found through
// fontconfig, drawn with FreeType without anti-aliasing, so that only glyph
// pixels change and colours stay exact.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "image/bitmap.h"
#include "system/failure.h"

namespace pomurino {

// At magnification 1 a half-width character is 8 x 16 pixels, a full-width
// one 16 x 16. Text is laid out by bytes: every byte of a cp932 character is
// one half-width cell.
inline constexpr int kBaseCellWidth = 8;
inline constexpr int kBaseCellHeight = 16;

// The font file the program draws with, as fontconfig names it, for a
// drawing that takes the font's outlines itself (a PDF embeds them).
struct FontFile {
  std::string path;
  int index = 0;  // the face within the file
};

// IPAGothic found through the process's fontconfig configuration, by the
// same rules as Font::Load; kFileNotFound as there.
Result<FontFile> FindFontFile();

class Font {
 public:
  // Finds and opens the font through the process's fontconfig configuration;
  // kFileNotFound with a clear message when no Japanese fixed-pitch font is
  // installed. With a checked private folder (its descriptor, which stays the
  // caller's), the answer is remembered there and taken from there while the
  // font file, fontconfig's configuration and font folders and the
  // environment it reads are unchanged: such a start parses no configuration.
  static Result<std::unique_ptr<Font>> Load(int memory_folder_fd = -1);
  // The same through a configuration of its own, read from a fonts.conf file:
  // which fonts are taken when only those it names are there.
  static Result<std::unique_ptr<Font>> LoadConfiguredBy(const std::filesystem::path& fonts_conf);
  virtual ~Font() = default;

  // Draws a cp932 text with the top-left corner of its first cell at
  // `top_left`, each half-width cell (8 x horizontal) x (16 x vertical) pixels,
  // glyph pixels only (transparent background), clipped to the target.
  virtual void DrawText(Bitmap& target, Point top_left, std::string_view cp932, int horizontal,
                        int vertical, Rgb colour) = 0;
};

}  // namespace pomurino
