// The page drawn from its recipe at other sizes than its own: picture halves
// stretched from the raster without smoothing, the photo resampled into the
// frame without aliasing, the calendar's texts at their cells in their
// colours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "printing_plugin/page_drawing.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

std::unique_ptr<PageDrawer> Drawer() {
  auto drawer = PageDrawer::Make();
  EXPECT_TRUE(drawer.ok());
  return drawer.ok() ? std::move(drawer).value() : nullptr;
}

// A raster of no pattern a filter could keep by luck.
Bitmap NoisyRaster() {
  Bitmap raster = Bitmap::Filled(kPageWidth, kPageHeight, kWhite).value();
  unsigned state = 12345;
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      state = state * 1103515245 + 12345;
      raster.set_pixel(x, y,
                       {static_cast<std::uint8_t>(state >> 16),
                        static_cast<std::uint8_t>(state >> 8), static_cast<std::uint8_t>(state)});
    }
  }
  return raster;
}

TEST(PageDrawing, APictureHalfIsTheRasterStretchedPixelForPixel) {
  auto drawer = Drawer();
  ASSERT_TRUE(drawer);
  const Bitmap raster = NoisyRaster();
  PageRecipe recipe;  // both halves pictures
  recipe.bottom = CalendarHalf{2027, 5, {}};
  const Bitmap drawn = drawer->DrawPicture(recipe, raster, 2 * kPageWidth, 2 * kPageHeight).value();
  for (int y = 0; y < 2 * kHalfPageHeight; ++y) {
    for (int x = 0; x < 2 * kPageWidth; ++x) {
      ASSERT_EQ(drawn.pixel(x, y), raster.pixel(x / 2, y / 2)) << x << "," << y;
    }
  }
  EXPECT_EQ(drawn.pixel(5, 2 * kHalfPageHeight + 5), kWhite) << "the empty calendar is white";
}

// Stripes one pixel wide reduced about 5 times: every frame pixel comes out
// the stripes' mean grey, where dropping rows and columns would beat them
// into bands of black and white.
TEST(PageDrawing, ThePhotoIsReducedWithoutAliasing) {
  auto drawer = Drawer();
  ASSERT_TRUE(drawer);
  Bitmap photo = Bitmap::Filled(2900, 2100, kWhite).value();
  for (int y = 0; y < photo.height(); ++y) {
    for (int x = 0; x < photo.width(); x += 2) photo.set_pixel(x, y, kBlack);
  }
  PageRecipe recipe;
  recipe.top = PhotoHalf{std::make_shared<DecodedPhoto>(std::move(photo)), {}, {30, 30, 580, 420}};
  const Bitmap drawn = drawer->DrawPicture(recipe, NoisyRaster(), kPageWidth, kPageHeight).value();
  for (int y = 40; y < 440; y += 7) {
    for (int x = 40; x < 600; ++x) {
      ASSERT_NEAR(drawn.pixel(x, y).g, 128, 12) << x << "," << y;
    }
  }
  EXPECT_EQ(drawn.pixel(10, 10), kWhite) << "white around the frame";
  EXPECT_EQ(drawn.pixel(620, 460), kWhite);
}

// A full-width character in red, drawn 3 times the page's size: its ink lies
// inside its cells (scaled) and is red; nothing is drawn outside them.
TEST(PageDrawing, TextsLandInTheirCellsInTheirColours) {
  auto drawer = Drawer();
  ASSERT_TRUE(drawer);
  const Rgb red{255, 0, 0};
  PageRecipe recipe;
  recipe.bottom =
      CalendarHalf{2027, 5, {{{100, 600}, ProgramText(u8"日"), 2, 3, red}}};  // a cell 32 x 48
  const int scale = 3;
  const Bitmap drawn =
      drawer->DrawPicture(recipe, NoisyRaster(), scale * kPageWidth, scale * kPageHeight).value();
  int ink = 0;
  for (int y = scale * kHalfPageHeight; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const Rgb p = drawn.pixel(x, y);
      if (p == kWhite) continue;
      ++ink;
      ASSERT_TRUE(x >= scale * 100 && x < scale * 132 && y >= scale * 600 && y < scale * 648)
          << "ink outside the cell at " << x << "," << y;
      ASSERT_EQ(p.r, 255) << "red, antialiased towards white only";
      ASSERT_EQ(p.g, p.b);
    }
  }
  EXPECT_GT(ink, 500) << "the character was drawn";
}

}  // namespace
}  // namespace pomurino
