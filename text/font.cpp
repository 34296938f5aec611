#include "text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "font_memory.h"
#include "system/c_handle.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using FcConfigPtr = CHandle<FcConfig, FcConfigDestroy>;
using FcPatternPtr = CHandle<FcPattern, FcPatternDestroy>;
using FtLibraryPtr = CHandle<FT_LibraryRec_, FT_Done_FreeType>;
using FtFacePtr = CHandle<FT_FaceRec_, FT_Done_Face>;

constexpr Failure kNoSuitableFont{
    FailureKind::kFileNotFound,
    "no fixed-pitch Japanese font is installed; install IPAGothic (Debian package "
    "fonts-ipafont-gothic)"};

// The ppem that makes a full-width character one cell pair wide and one cell
// high: IPAGothic's em square is exactly a full-width character.
constexpr int kEmPixels = 2 * kBaseCellWidth;
static_assert(kEmPixels == kBaseCellHeight, "a full-width cell is square at 1 x 1");

// FreeType takes ppem values up to 0xFFFF; larger magnifications have no
// meaning for any picture this program can hold.
constexpr int kMaxMagnification = 0xFFFF / kEmPixels;

// The process's fontconfig configuration, loaded on first use and shared with
// whatever else in the process uses fontconfig (the desktop toolkit has loaded
// it already when the window's runtime starts): parsing the configuration is
// most of what finding a font costs, so it is done once per process. Matching
// only reads the configuration.
FcConfigPtr SharedConfiguration() {
  return FcConfigPtr(FcConfigReference(nullptr));
}

// A configuration of its own, read from one file.
FcConfigPtr ConfigurationFrom(const std::filesystem::path& file) {
  FcConfigPtr config(FcConfigCreate());
  if (!config) return nullptr;
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config.get())) {
    return nullptr;
  }
  return config;
}

// Asks fontconfig for IPAGothic. fontconfig always answers with its nearest
// font, so the answer is only taken if it claims fixed-pitch cells (IPAGothic
// says "dual": half- and full-width); the widths themselves are checked once
// FreeType has the face.
Result<FontFile> FindFontFileIn(FcConfig* config) {
  if (!config) return Failure{FailureKind::kFileNotFound, "fontconfig has no usable configuration"};
  const FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return Failure{FailureKind::kOutOfMemory, "no memory for a font pattern"};
  if (!FcPatternAddString(pattern.get(), FC_FAMILY,
                          reinterpret_cast<const FcChar8*>("IPAGothic")) ||
      !FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja")) ||
      !FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO)) {
    return Failure{FailureKind::kOutOfMemory, "no memory for a font pattern"};
  }
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) {
    return Failure{FailureKind::kOutOfMemory, "no memory for a font pattern"};
  }
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  const FcPatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match || result != FcResultMatch) return kNoSuitableFont;

  int spacing = FC_PROPORTIONAL;
  if (FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing) != FcResultMatch ||
      (spacing != FC_MONO && spacing != FC_DUAL && spacing != FC_CHARCELL)) {
    return kNoSuitableFont;
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return kNoSuitableFont;
  }
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  return FontFile{reinterpret_cast<const char*>(file), index};
}

// Appends every string of a fontconfig list, which it consumes.
void AppendAll(FcStrList* list, std::vector<std::string>& out) {
  if (!list) return;
  while (const FcChar8* item = FcStrListNext(list))
    out.emplace_back(reinterpret_cast<const char*>(item));
  FcStrListDone(list);
}

// What fontconfig's answer in `config` depended on: the configuration files
// it read and their folders, the configuration folders, the font folders it
// scanned, and the user's own places for either, which need not exist yet.
font_memory::Dependencies DependenciesOf(FcConfig* config, std::vector<std::string> environment) {
  font_memory::Dependencies dependencies{std::move(environment), {}};
  std::vector<std::string>& paths = dependencies.paths;
  AppendAll(FcConfigGetConfigFiles(config), paths);
  const std::size_t files = paths.size();
  for (std::size_t i = 0; i < files; ++i)
    paths.push_back(std::filesystem::path(paths[i]).parent_path().string());
  AppendAll(FcConfigGetConfigDirs(config), paths);
  AppendAll(FcConfigGetFontDirs(config), paths);
  const char* home = std::getenv("HOME");
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (home && *home) {
    const std::filesystem::path user(home);
    for (const char* name : {".fonts.conf", ".fonts.conf.d", ".fonts"})
      paths.push_back((user / name).string());
    const std::filesystem::path user_config =
        config_home && *config_home ? std::filesystem::path(config_home) : user / ".config";
    const std::filesystem::path user_data =
        data_home && *data_home ? std::filesystem::path(data_home) : user / ".local/share";
    for (const std::filesystem::path& path :
         {user_config / "fontconfig", user_config / "fontconfig/fonts.conf",
          user_config / "fontconfig/conf.d", user_data / "fonts"}) {
      paths.push_back(path.string());
    }
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return dependencies;
}

// The advance of a character in font units, 0 when the face lacks it.
FT_Fixed UnscaledAdvance(FT_Face face, char32_t code_point) {
  const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
  FT_Fixed advance = 0;
  if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return advance;
}

// True if the face can fill the cells: scalable (the magnifications need any
// ppem), Unicode-mapped, with line metrics, and with single-byte characters
// (ASCII, half-width katakana) exactly half as wide as kana and kanji. The
// fontconfig spacing claim alone does not promise the last part.
bool FillsTheCells(FT_Face face) {
  if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
  if (face->ascender <= 0 || face->ascender - face->descender <= 0) return false;
  const FT_Fixed half = UnscaledAdvance(face, U'A');
  return half > 0 && UnscaledAdvance(face, U'\uFF71') == half &&
         UnscaledAdvance(face, U'\u3042') == 2 * half &&
         UnscaledAdvance(face, U'\u4E00') == 2 * half;
}

// One rendered glyph: a one-bit mask with its position against the pen
// (left of the mask from the pen, top of the mask above the baseline).
struct GlyphMask {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int advance = 0;                 // whole pixels
  int stride = 0;                  // bytes per mask row
  std::vector<std::uint8_t> bits;  // most significant bit leftmost, top row first

  bool ink(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * stride + x / 8] & (0x80 >> (x % 8))) != 0;
  }
};

// Where a run of `length` pixels meant to start at `start` begins once moved
// inside [low, high); unmoved if it does not fit there.
std::int64_t FitInside(std::int64_t start, std::int64_t length, std::int64_t low,
                       std::int64_t high) {
  if (length > high - low) return start;
  return std::clamp(start, low, high - length);
}

class FreeTypeFont final : public Font {
 public:
  FreeTypeFont(FtLibraryPtr library, FtFacePtr face)
      : library_(std::move(library)), face_(std::move(face)) {}

  void DrawText(Bitmap& target, Point top_left, std::string_view cp932, int horizontal,
                int vertical, Rgb colour) override;

 private:
  struct GlyphKey {
    char32_t code_point;
    int x_ppem;
    int y_ppem;
    friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
  };

  const GlyphMask& Glyph(const GlyphKey& key);
  GlyphMask Render(const GlyphKey& key);
  int Baseline(int cell_height) const;

  FtLibraryPtr library_;  // declared before the face so that it outlives it
  FtFacePtr face_;
  int face_x_ppem_ = 0;  // the size last set on the face; 0 when unknown
  int face_y_ppem_ = 0;
  // Unbounded on purpose: one entry per character and magnification drawn;
  // the calendar draws a few dozen, and all of cp932 at 2 x 3 is a few MB.
  std::map<GlyphKey, GlyphMask> glyphs_;
  Cp932Decoder decoder_;
};

// The baseline's distance below the cell's top: the face's ascender takes the
// same share of the cell as it takes of the face's line (ascender to
// descender). For IPAGothic the line is exactly the em, so full-width ink
// lands inside the cell.
int FreeTypeFont::Baseline(int cell_height) const {
  const std::int64_t ascender = face_->ascender;
  const std::int64_t line = ascender - face_->descender;
  return static_cast<int>((2 * cell_height * ascender + line) / (2 * line));
}

const GlyphMask& FreeTypeFont::Glyph(const GlyphKey& key) {
  auto found = glyphs_.find(key);
  if (found == glyphs_.end()) found = glyphs_.emplace(key, Render(key)).first;
  return found->second;
}

// An empty mask stands for "nothing to draw": a character the font lacks
// (its notdef box would be noise in a calendar cell) or one FreeType cannot
// load. Either way the answer is kept, so the failure is not repeated.
GlyphMask FreeTypeFont::Render(const GlyphKey& key) {
  GlyphMask mask;
  FT_Face face = face_.get();
  const FT_UInt index = FT_Get_Char_Index(face, key.code_point);
  if (index == 0) return mask;
  if (face_x_ppem_ != key.x_ppem || face_y_ppem_ != key.y_ppem) {
    face_x_ppem_ = face_y_ppem_ = 0;
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(key.x_ppem),
                           static_cast<FT_UInt>(key.y_ppem)) != 0) {
      return mask;
    }
    face_x_ppem_ = key.x_ppem;
    face_y_ppem_ = key.y_ppem;
  }
  // Outlines only: embedded bitmaps exist for square sizes at most, so using
  // them would give 2 x 2 and 2 x 3 text different letter shapes.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return mask;
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return mask;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return mask;

  mask.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  mask.left = slot->bitmap_left;
  mask.top = slot->bitmap_top;
  mask.width = static_cast<int>(bitmap.width);
  mask.rows = static_cast<int>(bitmap.rows);
  mask.stride = (mask.width + 7) / 8;
  mask.bits.resize(static_cast<std::size_t>(mask.stride) * mask.rows);
  const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (int y = 0; y < mask.rows; ++y) {
    // A negative pitch stores the rows bottom first from the buffer's start.
    const int source_row = bitmap.pitch < 0 ? mask.rows - 1 - y : y;
    std::copy_n(bitmap.buffer + static_cast<std::size_t>(source_row) * pitch, mask.stride,
                mask.bits.begin() + static_cast<std::ptrdiff_t>(y) * mask.stride);
  }
  return mask;
}

void FreeTypeFont::DrawText(Bitmap& target, Point top_left, std::string_view cp932, int horizontal,
                            int vertical, Rgb colour) {
  assert(horizontal > 0 && vertical > 0 && horizontal <= kMaxMagnification &&
         vertical <= kMaxMagnification && "magnification not checked by the caller");
  if (horizontal <= 0 || vertical <= 0 || horizontal > kMaxMagnification ||
      vertical > kMaxMagnification) {
    return;
  }
  const int cell_width = kBaseCellWidth * horizontal;
  const int cell_height = kBaseCellHeight * vertical;
  const int baseline = Baseline(cell_height);
  const Rect bounds = target.bounds();

  // 64-bit positions: a text placed near the edge of int's range must not
  // overflow while it walks right.
  const std::int64_t top = top_left.y;
  const std::int64_t clip_top = std::max<std::int64_t>(top, bounds.y);
  const std::int64_t clip_bottom = std::min<std::int64_t>(top + cell_height, bounds.bottom());
  if (clip_top >= clip_bottom) return;

  std::int64_t left = top_left.x;
  for (const Cp932Char& character : decoder_.Split(cp932)) {
    if (left >= bounds.right()) break;
    // Every byte is a half-width cell, whatever the glyph's own width.
    const std::int64_t width = static_cast<std::int64_t>(character.bytes.size()) * cell_width;
    const std::int64_t clip_left = std::max<std::int64_t>(left, bounds.x);
    const std::int64_t clip_right = std::min<std::int64_t>(left + width, bounds.right());
    // U+FFFD only ever stands for bytes that are no character: their cells stay blank.
    if (clip_left < clip_right && character.code_point != 0xFFFD) {
      const GlyphMask& glyph =
          Glyph({character.code_point, kEmPixels * horizontal, kEmPixels * vertical});
      // Texts on the page are laid out by cells, so ink stays inside the
      // character's own cells: moved in where it fits (hinting lifts the
      // full-width macron a row above a 16-pixel cell, and cutting would
      // erase it), cut where it does not.
      const std::int64_t origin_x = FitInside(left + (width - glyph.advance) / 2 + glyph.left,
                                              glyph.width, left, left + width);
      const std::int64_t origin_y =
          FitInside(top + baseline - glyph.top, glyph.rows, top, top + cell_height);
      const std::int64_t x_begin = std::max<std::int64_t>(clip_left, origin_x);
      const std::int64_t x_end = std::min<std::int64_t>(clip_right, origin_x + glyph.width);
      const std::int64_t y_begin = std::max<std::int64_t>(clip_top, origin_y);
      const std::int64_t y_end = std::min<std::int64_t>(clip_bottom, origin_y + glyph.rows);
      for (std::int64_t y = y_begin; y < y_end; ++y) {
        for (std::int64_t x = x_begin; x < x_end; ++x) {
          if (glyph.ink(static_cast<int>(x - origin_x), static_cast<int>(y - origin_y))) {
            target.set_pixel(static_cast<int>(x), static_cast<int>(y), colour);
          }
        }
      }
    }
    left += width;
  }
}

// The face of the file found, if it fills the cells.
Result<std::unique_ptr<Font>> OpenFace(Result<FontFile> file) {
  if (!file.ok()) return file.failure();

  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) {
    return Failure{FailureKind::kOutOfMemory, "FreeType cannot start"};
  }
  FtLibraryPtr library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), file.value().path.c_str(), file.value().index, &raw_face) != 0) {
    return Failure{FailureKind::kFileNotFound, "the font file fontconfig names cannot be opened"};
  }
  FtFacePtr face(raw_face);
  if (!FillsTheCells(face.get())) return kNoSuitableFont;
  return std::unique_ptr<Font>(std::make_unique<FreeTypeFont>(std::move(library), std::move(face)));
}

}  // namespace

Result<FontFile> FindFontFile() {
  return FindFontFileIn(SharedConfiguration().get());
}

Result<std::unique_ptr<Font>> Font::Load(int memory_folder_fd) {
  if (memory_folder_fd >= 0) {
    if (std::optional<FontFile> remembered = font_memory::Recall(memory_folder_fd)) {
      Result<std::unique_ptr<Font>> font = OpenFace(*std::move(remembered));
      if (font.ok()) return font;
    }
  }
  // Read before fontconfig starts, as fontconfig reads it.
  std::vector<std::string> environment = font_memory::Environment();
  const FcConfigPtr config = SharedConfiguration();
  Result<FontFile> file = FindFontFileIn(config.get());
  Result<std::unique_ptr<Font>> font = OpenFace(file);
  if (font.ok() && memory_folder_fd >= 0) {
    font_memory::Remember(memory_folder_fd, file.value(),
                          DependenciesOf(config.get(), std::move(environment)));
  }
  return font;
}

Result<std::unique_ptr<Font>> Font::LoadConfiguredBy(const std::filesystem::path& fonts_conf) {
  return OpenFace(FindFontFileIn(ConfigurationFrom(fonts_conf).get()));
}

}  // namespace pomurino
