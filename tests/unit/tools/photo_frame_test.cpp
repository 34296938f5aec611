#include "tools/photo_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "image/resample.h"
#include "printing_plugin/page_drawing.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

fs::path TestData(const std::string& relative) {
  return fs::path(POMURINO_TESTDATA) / "jpeg" / relative;
}

// One-pixel stripes, the pattern that beats into moiré when rows and columns
// are dropped instead of averaged.
Bitmap Stripes(int width, int height, bool vertical) {
  Bitmap picture = Bitmap::Filled(width, height, kBlack).value();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((vertical ? x : y) % 2 == 1) picture.set_pixel(x, y, kWhite);
    }
  }
  return picture;
}

TEST(PhotoFrame, FineStripesReduceToEvenGrey) {
  // Reductions of 2.4 to 1 across and down: a box filter of that width leaves
  // means of 107 to 148, nearest neighbour black and white lines.
  const struct {
    int width, height;
    bool vertical;
  } cases[] = {{2000, 1000, true}, {1380, 1300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Bitmap frame =
        FramePhoto(Stripes(c.width, c.height, c.vertical), 580, 420, PhotoFit::kCrop).value();
    const int lines = c.vertical ? frame.width() : frame.height();
    const int along = c.vertical ? frame.height() : frame.width();
    int lowest = 255, highest = 0;
    for (int i = 0; i < lines; ++i) {
      long sum = 0;
      for (int j = 0; j < along; ++j) {
        sum += c.vertical ? frame.pixel(i, j).g : frame.pixel(j, i).g;
      }
      const int mean = static_cast<int>(sum / along);
      lowest = std::min(lowest, mean);
      highest = std::max(highest, mean);
    }
    EXPECT_GE(lowest, 123);
    EXPECT_LE(highest, 132);
  }
}

TEST(PhotoFrame, StretchIsTheWindowsNearestNeighbour) {
  Bitmap photo = Bitmap::Filled(7, 3, kBlack).value();
  for (int x = 0; x < 7; ++x) photo.set_pixel(x, 1, Rgb{static_cast<std::uint8_t>(x * 30), 0, 0});
  Bitmap expected = Bitmap::Filled(580, 420, kWhite).value();
  expected.stretch_copy(photo, photo.bounds(), expected.bounds());
  const Bitmap frame = FramePhoto(photo, 580, 420, PhotoFit::kStretch).value();
  for (int y = 0; y < 420; ++y) {
    for (int x = 0; x < 580; ++x) ASSERT_EQ(frame.pixel(x, y), expected.pixel(x, y));
  }
}

TEST(PhotoFrame, EnlargingKeepsTheEndsAndRisesBetween) {
  // Two pixels, black and white, across eight.
  Bitmap photo = Bitmap::Filled(2, 1, kBlack).value();
  photo.set_pixel(1, 0, kWhite);
  Bitmap out = Bitmap::Filled(8, 1, kBlack).value();
  ResampleSmooth(photo, {0, 0, 2, 1}, out, out.bounds());
  EXPECT_EQ(out.pixel(0, 0), kBlack);
  EXPECT_EQ(out.pixel(7, 0), kWhite);
  for (int x = 1; x < 8; ++x) EXPECT_GE(out.pixel(x, 0).r, out.pixel(x - 1, 0).r) << x;
  EXPECT_GT(out.pixel(3, 0).r, 60);
  EXPECT_LT(out.pixel(4, 0).r, 195);
}

TEST(JpegScaledDecode, SmallestScaleKeepingTheSizeAsked) {
  const struct {
    const char* file;
    int min_width, min_height;
    int width, height;  // as decoded, upright
    const char* why;
  } cases[] = {
      {"debian-photos/Path_2560x1600.jpg", 1160, 840, 1600, 1000, "5/8: 4/8 is 800 rows"},
      {"debian-photos/Path_2560x1600.jpg", 100, 100, 320, 200, "1/8, the smallest"},
      {"debian-photos/Path_2560x1600.jpg", 3000, 100, 2560, 1600, "full size when too small"},
      // Stored 1800 x 1200 and turned: the width asked is the stored height's.
      {"exif-orientation-examples/Portrait_6.jpg", 580, 420, 600, 900, "4/8 of the upright width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto picture = ReadJpegFileAtLeast(TestData(c.file), c.min_width, c.min_height);
    ASSERT_TRUE(picture.ok()) << picture.failure().message;
    EXPECT_EQ(picture.value().width(), c.width);
    EXPECT_EQ(picture.value().height(), c.height);
  }
}

// The page's photo half made for a framed photo, drawn at the page's own
// size, is the frame FramePhoto made: the same block of the photo onto the
// same block of the page. A wide and a tall photo, and one a pixel wide,
// which fit keeps as a line.
TEST(FramedPhotoHalf, DrawnAtThePagesSizeIsTheFrame) {
  auto drawer = PageDrawer::Make();
  ASSERT_TRUE(drawer.ok());
  const Rect frame{30, 30, 580, 420};
  const struct {
    const char* file;
    PhotoFit fit;
  } cases[] = {
      {"debian-photos/Storm.jpg", PhotoFit::kCrop},
      {"debian-photos/Storm.jpg", PhotoFit::kFit},
      {"exif-orientation-examples/Portrait_6.jpg", PhotoFit::kCrop},
      {"exif-orientation-examples/Portrait_6.jpg", PhotoFit::kFit},
      {"made/orientation-8-2x1.jpg", PhotoFit::kFit},
      {"made/orientation-8-2x1.jpg", PhotoFit::kCrop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fit == PhotoFit::kCrop ? " crop" : " fit"));
    auto picture =
        ReadPhotoForFrame(TestData(c.file), PhotoKind::kJpeg, frame.width, frame.height, c.fit);
    ASSERT_TRUE(picture.ok());
    const Bitmap framed = FramePhoto(picture.value(), frame.width, frame.height, c.fit).value();
    const int width = picture.value().width(), height = picture.value().height();
    PageRecipe recipe;
    recipe.top = FramedPhotoHalf(std::make_shared<DecodedPhoto>(std::move(picture).value()), width,
                                 height, frame, c.fit);
    const Bitmap raster = Bitmap::Filled(kPageWidth, kPageHeight, kBlack).value();
    const Bitmap page =
        drawer.value()->DrawPicture(recipe, raster, kPageWidth, kPageHeight).value();
    int largest = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const Rgb a = framed.pixel(x, y), b = page.pixel(frame.x + x, frame.y + y);
        largest =
            std::max({largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    }
    EXPECT_LE(largest, 1);
  }
}

// A photo file decodes at the smallest scale that gives what a drawing asks,
// keeps those pixels for any smaller request, and decodes again, larger,
// for a larger one; a bitmap file is read whole.
TEST(PhotoFile, DecodesAtTheScaleAskedAndKeepsIt) {
  PhotoFile photo(TestData("debian-photos/Path_2560x1600.jpg"), PhotoKind::kJpeg);
  const struct {
    int min_width, min_height;
    int width, height;
    bool same;  // the pixels of the request before
    const char* why;
  } requests[] = {
      {1160, 840, 1600, 1000, false, "5/8"},
      {600, 400, 1600, 1000, true, "kept for less"},
      {1700, 1000, 1920, 1200, false, "6/8 for more"},
      {4000, 3000, 2560, 1600, false, "full size when the photo has no more"},
      {5000, 5000, 2560, 1600, true, "and kept at full size"},
  };
  std::shared_ptr<const Bitmap> before;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.why);
    auto pixels = photo.PixelsAtLeast(r.min_width, r.min_height);
    ASSERT_TRUE(pixels.ok());
    EXPECT_EQ(pixels.value()->width(), r.width);
    EXPECT_EQ(pixels.value()->height(), r.height);
    EXPECT_EQ(pixels.value() == before, r.same);
    before = pixels.value();
  }

  const fs::path bitmap = fs::path(::testing::TempDir()) / "photo_file_test.bmp";
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(30, 20, kWhite).value(), bitmap).ok());
  PhotoFile bitmap_photo(bitmap, PhotoKind::kBmp);
  auto whole = bitmap_photo.PixelsAtLeast(10, 10);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value()->width(), 30);
  fs::remove(bitmap);
  EXPECT_FALSE(PhotoFile(bitmap, PhotoKind::kBmp).PixelsAtLeast(10, 10).ok()) << "gone";
}

}  // namespace
}  // namespace pomurino
