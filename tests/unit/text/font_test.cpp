/*
 * Checks text drawing by comparing pixels. The fixture loads a new Font for each test and draws
 * onto a canvas of one known colour; InkBox turns the result into a rectangle, which tests measure
 * against the character cells, while others compare two drawings pixel by pixel. The last part
 * covers loading: InstalledFontFile finds a font file through the system's fontconfig,
 * PrivateFontConfiguration wraps it in a temporary configuration, and Font::LoadConfiguredBy must
 * then accept or refuse it. Cases whose font is not installed are reported and left out.
 */
#include "text/font.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/same_pixels.h"
#include "text/file_names.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using pomurino::testing::SamePixels;

using namespace literals;

// The two colours differ in every channel. InkBox relies on ink being unequal to the background.
constexpr Rgb kBackground{10, 20, 30};
constexpr Rgb kInk{200, 100, 50};

Bitmap Canvas(int width, int height) {
  Result<Bitmap> canvas = Bitmap::Filled(width, height, kBackground);
  // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and does not
  // compile in a function that returns a Bitmap.
  EXPECT_TRUE(canvas.ok());
  return std::move(canvas).value();
}

// The smallest block holding every pixel that is not the background.
Rect InkBox(const Bitmap& picture) {
  Rect box;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) == kBackground) continue;
      const Rect pixel{x, y, 1, 1};
      // The first ink pixel replaces the empty box instead of joining it, so the starting
      // rectangle adds no area of its own. A picture without ink gives back an empty box, which
      // callers test for.
      box = box.empty() ? pixel : Unite(box, pixel);
    }
  }
  return box;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<Font>> loaded = Font::Load();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use font_
    // without a null check.
    ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
    font_ = std::move(loaded).value();
  }

  // Draws on a fresh canvas each time but through the one font_ of the test, so whatever the font
  // keeps from an earlier size or text stays in play for later calls.
  Bitmap Drawn(int width, int height, Point at, std::string_view text, int horizontal,
               int vertical) {
    Bitmap canvas = Canvas(width, height);
    font_->DrawText(canvas, at, text, horizontal, vertical, kInk);
    return canvas;
  }

  std::unique_ptr<Font> font_;
};

TEST_F(FontTest, InkStaysInsideTheCharacterCells) {
  struct Case {
    const char* label;
    std::string text;
    int horizontal, vertical;
    int cell_width, cell_height;
  };
  // A half-width cell is 8 x 16 pixels and a full-width one 16 x 16, times the magnification: the
  // kanji at 2 x 3 gets 16 * 2 = 32 by 16 * 3 = 48.
  const Case cases[] = {
      {"full-width kana, heading size", u8"あ"_sj, 2, 2, 32, 32},
      {"full-width kanji, weekday size", u8"日"_sj, 2, 3, 32, 48},
      {"full-width vertical line, full height", u8"｜"_sj, 2, 3, 32, 48},
      {"full-width low line, bottom row", u8"＿"_sj, 2, 2, 32, 32},
      {"full-width macron, which hinting lifts above the cell", u8"￣"_sj, 1, 1, 16, 16},
      {"half-width letter with a descender", "g", 1, 1, 8, 16},
      {"half-width katakana", u8"ﾊ"_sj, 1, 1, 8, 16},
      {"half-width digit, widened only", "8", 3, 1, 24, 16},
  };
  // Away from the canvas edges, so ink that spills a little out of the cell on any side still
  // shows. The largest cell, 32 x 48, ends at 52,78 of 120 x 100.
  const Point at{20, 30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Rect ink = InkBox(Drawn(120, 100, at, c.text, c.horizontal, c.vertical));
    ASSERT_FALSE(ink.empty()) << "nothing drawn";
    const Rect cell{at.x, at.y, c.cell_width, c.cell_height};
    // The overlap equals the ink only when no ink lies outside the cell.
    EXPECT_EQ(Intersect(ink, cell), ink)
        << "ink " << ink.x << "," << ink.y << " " << ink.width << "x" << ink.height;
  }
}

TEST_F(FontTest, PlacesInkWhereTheFontPutsItInTheCell) {
  const struct { int horizontal, vertical; } magnifications[] = {{1, 1}, {2, 2}, {2, 3}, {3, 1}};
  for (const auto& m : magnifications) {
    SCOPED_TRACE(::testing::Message() << m.horizontal << "x" << m.vertical);
    const int cell_height = kBaseCellHeight * m.vertical;
    // The em square is the full-width cell, so symmetric full-width symbols
    // have equal margins on opposite sides (hinting may round one by a pixel).
    for (const std::string& symbol : {u8"■"_sj, u8"○"_sj}) {
      const Rect ink = InkBox(Drawn(60, 60, {0, 0}, symbol, m.horizontal, m.vertical));
      const int cell_width = 2 * kBaseCellWidth * m.horizontal;
      // The symbol is drawn at 0,0, so ink.x is the left margin and cell_width - ink.right() the
      // right one.
      EXPECT_NEAR(ink.x, cell_width - ink.right(), 1) << Cp932ToUtf8Lossy(symbol);
      EXPECT_NEAR(ink.y, cell_height - ink.bottom(), 1) << Cp932ToUtf8Lossy(symbol);
    }
    // Letters stand on the baseline in the lower part of the cell, with room
    // for descenders below it.
    const Rect letter = InkBox(Drawn(60, 60, {0, 0}, "H", m.horizontal, m.vertical));
    const Rect descender = InkBox(Drawn(60, 60, {0, 0}, "g", m.horizontal, m.vertical));
    // With a cell 32 high, the bottom edge of H must be at 24 or more, and g must reach further
    // down still.
    EXPECT_GE(letter.bottom(), cell_height * 3 / 4);
    EXPECT_LT(letter.bottom(), descender.bottom());
  }
}

TEST_F(FontTest, ChangesOnlyGlyphPixelsAndOnlyToTheGivenColour) {
  // A background where every pixel differs from its neighbours, so any pixel
  // written with anything but the glyph colour shows.
  Bitmap background = Canvas(300, 60);
  // Blue stays below 7 while kInk has 50, so no background pixel equals the ink and every drawn
  // pixel counts as changed. Red wraps to 0 at x = 256, which still differs from its neighbour.
  for (int y = 0; y < background.height(); ++y) {
    for (int x = 0; x < background.width(); ++x) {
      background.set_pixel(x, y,
                           {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 4),
                            static_cast<std::uint8_t>((x + y) % 7)});
    }
  }
  // 29 bytes make 232 pixels at normal width, but 464 and 696 at the wider sizes, so those runs
  // also pass the right edge of the 300 pixel canvas.
  const std::string text = u8"ポムリノ ﾊﾞｰｼﾞｮﾝ2004.01.02 年"_sj;
  const struct { int horizontal, vertical; } magnifications[] = {{1, 1}, {2, 2}, {2, 3}, {3, 1}};
  for (const auto& m : magnifications) {
    SCOPED_TRACE(::testing::Message() << m.horizontal << "x" << m.vertical);
    // A copy, because the untouched background is the reference below and is needed again for the
    // next size.
    Bitmap canvas = std::move(background.Clone()).value();
    font_->DrawText(canvas, {2, 3}, text, m.horizontal, m.vertical, kInk);
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const Rgb now = canvas.pixel(x, y);
        if (now == background.pixel(x, y)) continue;
        ++changed;
        ASSERT_EQ(now, kInk) << "blended pixel at " << x << "," << y;
      }
    }
    // Without this, a font that draws nothing would pass.
    EXPECT_GT(changed, 0);
  }
}

TEST_F(FontTest, EveryByteOfATextIsOneHalfWidthCell) {
  // Drawing `first` then `second` in one text must equal drawing each alone,
  // `second` moved on by the bytes of `first`.
  struct Case {
    const char* label;
    std::string first, second;
    int cells_of_first;
    bool first_has_ink;
  };
  const Case cases[] = {
      {"half-width katakana is one byte", u8"ﾊ"_sj, "A", 1, true},
      {"a kana is two bytes", u8"あ"_sj, "A", 2, true},
      {"full-width letters then half-width katakana", u8"ＡＢ"_sj, u8"ﾊ"_sj, 4, true},
      {"ASCII digits then a kana", "12", u8"あ"_sj, 2, true},
      {"an unassigned pair keeps its two cells blank", "\x85\x40", "A", 2, false},
      {"a lead byte at the very end", "A", "\x83", 1, true},
  };
  const struct { int horizontal, vertical; } magnifications[] = {{1, 1}, {2, 3}};
  for (const Case& c : cases) {
    for (const auto& m : magnifications) {
      SCOPED_TRACE(::testing::Message() << c.label << " at " << m.horizontal << "x" << m.vertical);
      const Point at{5, 4};
      const Bitmap together = Drawn(240, 60, at, c.first + c.second, m.horizontal, m.vertical);
      Bitmap apart = Drawn(240, 60, at, c.first, m.horizontal, m.vertical);
      // Has to come before the second text is added, while `apart` holds only the first.
      EXPECT_EQ(InkBox(apart).empty(), !c.first_has_ink);
      // One base cell per byte: a kana at horizontal 2 moves the second text on by 2 * 8 * 2 = 32
      // pixels.
      const int step = c.cells_of_first * kBaseCellWidth * m.horizontal;
      font_->DrawText(apart, {at.x + step, at.y}, c.second, m.horizontal, m.vertical, kInk);
      EXPECT_TRUE(SamePixels(together, apart));
    }
  }
}

TEST_F(FontTest, ClipsAtThePictureEdges) {
  // A small picture drawn at `at` shows the part of a fully visible drawing
  // that falls on it, and nothing else.
  const std::string text = u8"あ1ﾊ日"_sj;
  // Six bytes at size 2 make 96 x 32 pixels, so from 60,40 the text ends at 156,72 and lies wholly
  // inside 240 x 120.
  const Point reference_at{60, 40};
  const Bitmap reference = Drawn(240, 120, reference_at, text, 2, 2);
  ASSERT_FALSE(InkBox(reference).empty());
  // At -70 the first three characters end at -6, so drawing has to carry on past text that is
  // wholly outside to reach the last kanji. The INT_MIN and INT_MAX rows put positions near the
  // limits of int.
  const struct {
    const char* label;
    Point at;
  } cases[] = {
      {"cut at the left and top", {-20, -10}},
      {"cut at the right and bottom", {30, 15}},
      {"starts left of the picture and walks into it", {-70, 0}},
      {"entirely left", {-1000, 0}},
      {"entirely below", {0, 1000}},
      {"near the most negative position", {INT_MIN, INT_MIN}},
      {"near the most positive position", {INT_MAX - 10, INT_MAX - 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bitmap small = Drawn(50, 30, c.at, text, 2, 2);
    for (int y = 0; y < small.height(); ++y) {
      for (int x = 0; x < small.width(); ++x) {
        // Undoes one offset and applies the other: with `at` = -20,-10 the pixel 0,0 is 80,50 of
        // the reference. The sum is done in 64 bits, since 0 - INT_MIN does not fit an int.
        const std::int64_t rx = std::int64_t{x} - c.at.x + reference_at.x;
        const std::int64_t ry = std::int64_t{y} - c.at.y + reference_at.y;
        const bool on_reference =
            rx >= 0 && ry >= 0 && rx < reference.width() && ry < reference.height();
        const Rgb expected = on_reference
                                 ? reference.pixel(static_cast<int>(rx), static_cast<int>(ry))
                                 : kBackground;
        ASSERT_EQ(small.pixel(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(FontTest, MagnificationScalesTheInk) {
  const std::string text = u8"日"_sj;
  const Bitmap base = Drawn(200, 200, {0, 0}, text, 1, 1);
  const Rect base_ink = InkBox(base);
  ASSERT_FALSE(base_ink.empty());
  const struct { int horizontal, vertical; } magnifications[] = {{2, 2}, {2, 3}, {3, 1}, {1, 3}};
  for (const auto& m : magnifications) {
    SCOPED_TRACE(::testing::Message() << m.horizontal << "x" << m.vertical);
    // The tolerance is one base pixel at the new size: base ink 14 wide at horizontal 2 may come
    // out 26 to 30 wide.
    const Rect ink = InkBox(Drawn(200, 200, {0, 0}, text, m.horizontal, m.vertical));
    // Hinting snaps stems to whole pixels at each size, so the extents agree
    // to about a pixel of the base size.
    EXPECT_NEAR(ink.width, base_ink.width * m.horizontal, m.horizontal);
    EXPECT_NEAR(ink.height, base_ink.height * m.vertical, m.vertical);
  }
  // The same size again, after others: glyphs of one size never stand in for another.
  EXPECT_TRUE(SamePixels(Drawn(200, 200, {0, 0}, text, 1, 1), base));
}

// A fontconfig configuration file that knows only the given font files.
class PrivateFontConfiguration {
 public:
  explicit PrivateFontConfiguration(const std::vector<std::string>& font_files) {
    // The test name and process id keep test processes running side by side out of each other's
    // folder. Two objects alive in the same test would share it.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("font_config_") + test->name() + "_" + std::to_string(getpid()));
    // Clears what an earlier run may have left, since a leftover font would be found and a
    // leftover link would make create_symlink throw.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "fonts");
    for (const std::string& file : font_files) {
      std::filesystem::create_symlink(file,
                                      folder_ / "fonts" / std::filesystem::path(file).filename());
    }
    // The cache goes into the same folder, so it is removed with the rest. The temporary stream
    // closes at the end of this statement, so the configuration is complete on disk before anyone
    // reads it.
    std::ofstream(file()) << "<?xml version=\"1.0\"?>\n"
                          << "<fontconfig>\n"
                          << "  <dir>" << (folder_ / "fonts").string() << "</dir>\n"
                          << "  <cachedir>" << (folder_ / "cache").string() << "</cachedir>\n"
                          << "</fontconfig>\n";
  }
  ~PrivateFontConfiguration() {
    std::error_code ignored;
    // The error_code form does not throw on a file system error, which in a destructor would end
    // the process. It removes the links, not the installed fonts they point to.
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path file() const { return folder_ / "fonts.conf"; }
  // A copy's destructor would delete the folder while the other object still uses it.
  PrivateFontConfiguration(const PrivateFontConfiguration&) = delete;
  PrivateFontConfiguration& operator=(const PrivateFontConfiguration&) = delete;

 private:
  std::filesystem::path folder_;
};

// The file of an installed font family, through the system's configuration.
std::optional<std::string> InstalledFontFile(const char* family) {
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                               &FcConfigDestroy);
  if (!config) return std::nullopt;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  &FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // Only properties named here are present in the listed patterns, so FC_FILE must be in the set
  // for the lookup below.
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FILE, nullptr), &FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()), &FcFontSetDestroy);
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      // The string belongs to the pattern in the font set, so it is copied before the set is
      // destroyed on return.
      const std::string path = reinterpret_cast<const char*>(file);
      // One plain face: the regular style shipped under this family.
      if (path.find("Bold") == std::string::npos && path.find("Oblique") == std::string::npos) {
        return path;
      }
    }
  }
  return std::nullopt;
}

TEST(FontLoading, TakesOnlyAFixedPitchJapaneseFont) {
  struct Case {
    const char* label;
    std::vector<const char*> families;
    bool loads;
  };
  const Case cases[] = {
      {"IPAGothic alone", {"IPAGothic"}, true},
      {"another dual-width Japanese font stands in", {"IPAMincho"}, true},
      {"no font at all", {}, false},
      {"a proportional Japanese font", {"IPAPGothic"}, false},
      {"a fixed-pitch font without Japanese", {"DejaVu Sans Mono"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> files;
    for (const char* family : c.families) {
      std::optional<std::string> file = InstalledFontFile(family);
      // The break leaves `files` shorter than `families`, and the size check below then skips the
      // case. The case without families has 0 of 0 and runs on every machine.
      if (!file) {
        std::cout << "[ SKIPPED  ] " << c.label << ": " << family << " is not installed\n";
        break;
      }
      files.push_back(*file);
    }
    if (files.size() != c.families.size()) continue;

    // Declared before the font, so the folder outlives it and is gone before the next case reuses
    // the same path.
    const PrivateFontConfiguration configuration(files);
    Result<std::unique_ptr<Font>> font = Font::LoadConfiguredBy(configuration.file());
    ASSERT_EQ(font.ok(), c.loads);
    if (!c.loads) {
      // The message has to name the package to install, not just report the failure.
      EXPECT_EQ(font.failure().kind, FailureKind::kFileNotFound);
      EXPECT_NE(std::string(font.failure().message).find("fonts-ipafont-gothic"),
                std::string::npos);
    }
  }
  // The process's own configuration is untouched: the real font loads.
  EXPECT_TRUE(Font::Load().ok());
}

}  // namespace
}  // namespace pomurino
