/*
 * Checks filling, outlining, line drawing, and scaled and unscaled copying on Bitmap, above all
 * where a shape reaches over the picture's edge. The clipping tests share one path: Picture turns
 * a short text into a bitmap, one drawing call changes it, and Text turns the result back into
 * text to compare with the expected string. Their cases sit in tables of plain structs, and each
 * case starts from a freshly built target, so no result depends on an earlier case. Coordinates
 * start at the top left, and x grows to the right and y downwards.
 */
#include "image/bitmap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pomurino {
namespace {

TEST(Bitmap, StretchCopyTakesWholeSourcePixels) {
  auto source = Bitmap::Filled(4, 4, kWhite);
  ASSERT_TRUE(source.ok());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Red encodes the column and green the row in steps of 60, so a copied pixel keeps a
      // remainder of 0. A mean of two neighbouring columns does not: 0 and 60 give 30, and 120 and
      // 180 give 150, both with remainder 30.
      source.value().set_pixel(
          x, y, {static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 60), 7});
    }
  }
  auto target = Bitmap::Filled(2, 2, kBlack);
  ASSERT_TRUE(target.ok());
  target.value().stretch_copy(source.value(), {0, 0, 4, 4}, {0, 0, 2, 2});
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const Rgb p = target.value().pixel(x, y);
      EXPECT_EQ(p.r % 60, 0) << "averaged column at " << x << "," << y;
      EXPECT_EQ(p.g % 60, 0) << "averaged row at " << x << "," << y;
    }
  }
}

// Small pictures written as text: one character a pixel (its value in all
// three channels), rows separated by '/'. '.' is the untouched background.
Bitmap Picture(const std::string& rows) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The loop has no step expression because the body moves start past the slash just found. For
  // "ab/cd" it stores "ab" and sets start to 3; the next search finds nothing, and the text after
  // the last slash is added below the loop.
  for (std::size_t slash; (slash = rows.find('/', start)) != std::string::npos;) {
    lines.push_back(rows.substr(start, slash - start));
    start = slash + 1;
  }
  lines.push_back(rows.substr(start));
  // The first row alone sets the width, so every other row must be at least as long: the loop
  // below indexes each row up to that width without a check.
  auto picture =
      Bitmap::Uninitialized(static_cast<int>(lines[0].size()), static_cast<int>(lines.size()));
  // An EXPECT and not an ASSERT, since the fatal GoogleTest macros return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_TRUE(picture.ok());
  for (int y = 0; y < picture.value().height(); ++y) {
    for (int x = 0; x < picture.value().width(); ++x) {
      const auto c = static_cast<std::uint8_t>(lines[y][x]);
      picture.value().set_pixel(x, y, {c, c, c});
    }
  }
  return std::move(picture).value();
}

// The inverse of Picture. Reading red alone is enough because Picture, kInk and kFlip hold the
// same value in all three channels.
std::string Text(const Bitmap& picture) {
  std::string text;
  for (int y = 0; y < picture.height(); ++y) {
    if (y > 0) text += '/';
    for (int x = 0; x < picture.width(); ++x) text += static_cast<char>(picture.pixel(x, y).r);
  }
  return text;
}

constexpr const char* kBlank = "..../..../..../....";
constexpr Rgb kInk{'x', 'x', 'x'};
// Exclusive-or with this turns the background into ink and ink back.
constexpr Rgb kFlip{'.' ^ 'x', '.' ^ 'x', '.' ^ 'x'};

// A colour that is not grey fills its box row by row from the first; every
// width, from one pixel to many, gets it in each pixel and nowhere else.
TEST(BitmapFill, ColouredBoxesOfEveryWidthHoldTheColourAndNothingElse) {
  // Both colours have three different channel values, so exchanged channels or a pattern shifted
  // by a byte would show up as a wrong pixel.
  constexpr Rgb kGround{1, 2, 3};
  constexpr Rgb kColour{200, 100, 50};
  for (int width = 1; width <= 40; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    auto picture = Bitmap::Filled(44, 5, kGround);
    ASSERT_TRUE(picture.ok());
    // The box starts at column 2 and the widest one ends before column 42 of 44, so ground remains
    // on both sides at every width, as it does in rows 0 and 4.
    const Rect box{2, 1, width, 3};
    picture.value().fill_box(box, kColour, DrawMode::kCopy);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 44; ++x) {
        const bool inside = x >= box.x && x < box.right() && y >= box.y && y < box.bottom();
        const Rgb p = picture.value().pixel(x, y);
        const Rgb want = inside ? kColour : kGround;
        ASSERT_TRUE(p.r == want.r && p.g == want.g && p.b == want.b) << x << ", " << y;
      }
    }
  }
}

// Black pictures take memory the system gives zeroed; memory a freed
// picture leaves behind is reused and must be cleared all the same, small
// (from the heap) or large (mapped apart).
TEST(BitmapFill, BlackPicturesAreBlackInMemoryUsedBefore) {
  for (const int side : {8, 300, 1200}) {
    auto used = Bitmap::Filled(side, side, {1, 2, 3});
    ASSERT_TRUE(used.ok());
    // Drops the used picture before the black one is requested. If both were alive at once, the
    // black one could not be given the same memory.
    used = Bitmap();
    auto black = Bitmap::Filled(side, side, kBlack);
    ASSERT_TRUE(black.ok());
    int coloured = 0;
    for (int y = 0; y < side; ++y) {
      // The comparison adds 0 or 1, so a bad picture gives one failure with a count instead of up
      // to 1,440,000 separate ones.
      for (int x = 0; x < side; ++x) coloured += black.value().pixel(x, y) != kBlack;
    }
    EXPECT_EQ(coloured, 0) << side << " x " << side;
  }
  // 70000 pixels are far fewer than the 1200 x 1200 accepted above, so the refusal has to come
  // from the side length, not from the area.
  EXPECT_FALSE(Bitmap::Filled(70000, 1, kBlack).ok()) << "too wide a black picture is refused";
}

// Boxes may start at negative coordinates: x -1 with width 2 covers columns -1 and 0, so only
// column 0 is painted. A zero or negative width paints nothing; it is not taken as a box extending
// to the left.
TEST(BitmapClipping, FillAndExclusiveOrBoxes) {
  const struct {
    const char* what;
    Rect box;
    const char* expected;
  } cases[] = {
      {"inside", {1, 1, 2, 2}, "..../.xx./.xx./...."},
      {"clipped left", {-1, 0, 2, 2}, "x.../x.../..../...."},
      {"clipped top", {0, -1, 2, 2}, "xx../..../..../...."},
      {"clipped right", {3, 0, 2, 1}, "...x/..../..../...."},
      {"clipped bottom", {0, 3, 1, 2}, "..../..../..../x..."},
      {"over the whole picture", {-5, -5, 20, 20}, "xxxx/xxxx/xxxx/xxxx"},
      {"fully outside, right", {4, 0, 2, 2}, kBlank},
      {"fully outside, above left", {-3, -3, 2, 2}, kBlank},
      {"empty", {1, 1, 0, 2}, kBlank},
      {"negative width", {2, 2, -1, 1}, kBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap filled = Picture(kBlank);
    filled.fill_box(c.box, kInk, DrawMode::kCopy);
    EXPECT_EQ(Text(filled), c.expected) << "fill";
    Bitmap flipped = Picture(kBlank);
    flipped.fill_box(c.box, kFlip, DrawMode::kExclusiveOr);
    EXPECT_EQ(Text(flipped), c.expected) << "exclusive-or";
    // Applying the same value twice restores a pixel, so the second call must touch exactly the
    // pixels of the first to bring back the blank picture.
    flipped.fill_box(c.box, kFlip, DrawMode::kExclusiveOr);
    EXPECT_EQ(Text(flipped), kBlank) << "exclusive-or twice";
  }
}

// Clipping must drop the edges that lie outside, not outline the visible part of the box. The box
// at -1,-1 of size 4 x 4 shows only its right edge in column 2 and its bottom edge in row 2, and
// nothing along the picture's own border.
TEST(BitmapClipping, OutlineBoxes) {
  const struct {
    const char* what;
    Rect box;
    const char* expected;
  } cases[] = {
      {"inside", {0, 0, 3, 3}, "xxx./x.x./xxx./...."},
      {"clipped left and top", {-1, -1, 4, 4}, "..x./..x./xxx./...."},
      {"clipped right and bottom", {2, 1, 4, 4}, "..../..xx/..x./..x."},
      {"around the picture", {-1, -1, 6, 6}, kBlank},
      {"fully outside", {4, 4, 2, 2}, kBlank},
      {"empty", {1, 1, 2, 0}, kBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap outlined = Picture(kBlank);
    outlined.outline_box(c.box, kInk, DrawMode::kCopy);
    EXPECT_EQ(Text(outlined), c.expected) << "copy";
    // Each corner belongs to two edges. Drawn once for each of them, it would be flipped back to
    // '.', a mistake that the copy mode above cannot reveal.
    Bitmap flipped = Picture(kBlank);
    flipped.outline_box(c.box, kFlip, DrawMode::kExclusiveOr);
    EXPECT_EQ(Text(flipped), c.expected) << "exclusive-or: each pixel once";
  }
}

// Both end points belong to the line: from -2 to 2 in row 1 it marks columns 0, 1 and 2, and a
// line from a point to itself marks one pixel.
TEST(BitmapClipping, Lines) {
  const struct {
    const char* what;
    Point from, to;
    const char* expected;
  } cases[] = {
      {"clipped left", {-2, 1}, {2, 1}, "..../xxx./..../...."},
      {"clipped top", {1, -3}, {1, 1}, ".x../.x../..../...."},
      {"clipped right", {2, 2}, {6, 2}, "..../..../..xx/...."},
      {"clipped bottom", {3, 2}, {3, 9}, "..../..../...x/...x"},
      {"diagonal through both corners", {-1, -1}, {4, 4}, "x.../.x../..x./...x"},
      {"fully outside", {-3, 0}, {-1, 3}, kBlank},
      {"a single point", {2, 0}, {2, 0}, "..x./..../..../...."},
      {"a single point outside", {9, 9}, {9, 9}, kBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap drawn = Picture(kBlank);
    drawn.draw_line(c.from, c.to, kInk, DrawMode::kCopy);
    EXPECT_EQ(Text(drawn), c.expected);
  }
  // A slanted line cut by the picture keeps the pixels it has uncut: drawn
  // on a larger picture, the same part shows the same pixels.
  const Point from{-5, 0}, to{6, 3};
  // The line falls 3 rows over 11 columns, so at column 1 its height is 6 * 3 / 11, about 1.64.
  // Restarted from the rounded border point 0,1 it would be at about 1.33 there, which rounds to
  // another row. Clipping therefore has to keep the original slope and position.
  Bitmap cut = Picture(kBlank);
  cut.draw_line(from, to, kInk, DrawMode::kCopy);
  Bitmap whole = Picture(std::string(14, '.') + "/" + std::string(14, '.') + "/" +
                         std::string(14, '.') + "/" + std::string(14, '.'));
  // Moved 5 to the right, the line runs from 0,0 to 11,3 and fits the 14 x 4 picture uncut.
  // Columns 5 to 8 then correspond to columns 0 to 3 of the cut one.
  whole.draw_line({from.x + 5, from.y}, {to.x + 5, to.y}, kInk, DrawMode::kCopy);
  Bitmap window = Picture(kBlank);
  window.copy_block(whole, {5, 0, 4, 4}, {0, 0});
  EXPECT_EQ(Text(cut), Text(window));
}

// The scale comes from the full rectangles, not their visible parts: "ab" doubled from column -2
// loses both copies of a and shows "bb". In the halved case, the centre of output pixel 1 lies at
// 1.5 * 4 / 2 = 3, hence d, where its left edge would give c.
TEST(BitmapClipping, StretchedCopies) {
  const struct {
    const char* what;
    const char* source;
    Rect from, to;
    const char* expected;
  } cases[] = {
      {"doubled, inside", "ab/cd", {0, 0, 2, 2}, {0, 0, 4, 4}, "aabb/aabb/ccdd/ccdd"},
      {"doubled, clipped left", "ab/cd", {0, 0, 2, 2}, {-2, 0, 4, 4}, "bb../bb../dd../dd.."},
      {"doubled, clipped top", "ab/cd", {0, 0, 2, 2}, {0, -2, 4, 4}, "ccdd/ccdd/..../...."},
      {"doubled, clipped right", "ab/cd", {0, 0, 2, 2}, {2, 0, 4, 4}, "..aa/..aa/..cc/..cc"},
      {"doubled, clipped bottom", "ab/cd", {0, 0, 2, 2}, {0, 2, 4, 4}, "..../..../aabb/aabb"},
      {"halved, clipped left", "abcd", {0, 0, 4, 1}, {-1, 0, 2, 1}, "d.../..../..../...."},
      {"part of the source", "abc/def", {1, 1, 2, 1}, {1, 1, 2, 2}, "..../.ef./.ef./...."},
      {"fully outside", "ab/cd", {0, 0, 2, 2}, {4, 0, 4, 4}, kBlank},
      {"empty destination", "ab/cd", {0, 0, 2, 2}, {0, 0, 0, 4}, kBlank},
      {"empty source block", "ab/cd", {0, 0, 0, 2}, {0, 0, 4, 4}, kBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap stretched = Picture(kBlank);
    stretched.stretch_copy(Picture(c.source), c.from, c.to);
    EXPECT_EQ(Text(stretched), c.expected);
  }
}

// Columns or rows cut from the left or top of the source move the destination by as much. With
// source x -2 and destination x -1, source column 0 is 2 into the block and lands in column -1 + 2
// = 1, giving ".a..". Pixels with no source keep the background.
TEST(BitmapClipping, UnscaledCopies) {
  const struct {
    const char* what;
    Rect from;
    Point at;
    const char* expected;
  } cases[] = {
      {"inside", {0, 0, 3, 3}, {1, 1}, "..../.abc/.def/.ghi"},
      {"source clipped left", {-1, 0, 3, 3}, {0, 0}, ".ab./.de./.gh./...."},
      {"source clipped top", {0, -1, 3, 3}, {0, 0}, "..../abc./def./...."},
      {"source clipped right", {1, 0, 3, 3}, {0, 0}, "bc../ef../hi../...."},
      {"source clipped bottom", {0, 1, 3, 3}, {0, 0}, "def./ghi./..../...."},
      {"source clipped left and top", {-1, -1, 3, 3}, {2, 2}, "..../..../..../...a"},
      {"destination clipped left", {0, 0, 3, 3}, {-1, 0}, "bc../ef../hi../...."},
      {"destination clipped top", {0, 0, 3, 3}, {0, -2}, "ghi./..../..../...."},
      {"destination clipped right", {0, 0, 3, 3}, {2, 0}, "..ab/..de/..gh/...."},
      {"destination clipped bottom", {0, 0, 3, 3}, {0, 2}, "..../..../abc./def."},
      {"source fully outside", {3, 0, 2, 2}, {0, 0}, kBlank},
      {"destination fully outside, right", {0, 0, 3, 3}, {4, 0}, kBlank},
      {"destination fully outside, left", {0, 0, 3, 3}, {-3, 0}, kBlank},
      {"source and destination clipped left", {-2, 0, 3, 3}, {-1, 0}, ".a../.d../.g../...."},
      {"empty", {0, 0, 0, 3}, {0, 0}, kBlank},
  };
  const Bitmap source = Picture("abc/def/ghi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap copied = Picture(kBlank);
    copied.copy_block(source, c.from, c.at);
    EXPECT_EQ(Text(copied), c.expected);
  }

  // A single row, as the fault was first seen.
  Bitmap row = Picture("......");
  row.copy_block(Picture("ab"), {-1, 0, 3, 1}, {1, 0});
  EXPECT_EQ(Text(row), "..ab..");
}

// Source and destination overlap, so the result must be as if the block had been read whole before
// writing. Moving down, a plain top-first copy would overwrite "def" before reading it and end in
// "abc/abc/abc"; moving up, a bottom-first copy would spread "ghi". The sideways cases ask the
// same within a row.
TEST(BitmapClipping, CopiesWithinOnePicture) {
  const struct {
    const char* what;
    Rect from;
    Point at;
    const char* expected;
  } cases[] = {
      {"down by one row", {0, 0, 3, 2}, {0, 1}, "abc/abc/def"},
      {"up by one row", {0, 1, 3, 2}, {0, 0}, "def/ghi/ghi"},
      {"right by one column", {0, 0, 2, 3}, {1, 0}, "aab/dde/ggh"},
      {"left by one column", {1, 0, 2, 3}, {0, 0}, "bcc/eff/hii"},
      {"down and right, clipped", {0, 0, 3, 3}, {1, 1}, "abc/dab/gde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap picture = Picture("abc/def/ghi");
    picture.copy_block(picture, c.from, c.at);
    EXPECT_EQ(Text(picture), c.expected);
  }
}

}  // namespace
}  // namespace pomurino
