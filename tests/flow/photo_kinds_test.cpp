// PNG, WebP and HEIC photos in the batch, each made by the test with the
// encoders people have: the page each gives is the page of the same photo as
// a bitmap, whichever way its file says to turn it, both when the program
// reads it itself (stretch, as the window) and when the batch frames it
// (crop); a damaged or oversized one is refused with its name and reason;
// --photos takes them; and only a run that reads one loads their libraries.
#include <cmath>
#include <cstdlib>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "image/jpeg_encoder.h"
#include "support/photo_files.h"

namespace pomurino::testing {
namespace {

// Where the photo frame lies on the page.
constexpr Rect kFrame{30, 30, 580, 420};

// The mean and the largest channel difference over the photo frame.
struct Difference {
  double mean = 0;
  int largest = 0;
};
Difference FrameDifference(const Bitmap& a, const Bitmap& b) {
  std::int64_t sum = 0;
  int largest = 0;
  for (int y = kFrame.y; y < kFrame.bottom(); ++y) {
    for (int i = kFrame.x * 3; i < kFrame.right() * 3; ++i) {
      const int d = std::abs(a.row(y)[i] - b.row(y)[i]);
      sum += d;
      largest = std::max(largest, d);
    }
  }
  return {static_cast<double>(sum) / (kFrame.width * kFrame.height * 3), largest};
}

class PhotoKindsTest : public BatchTest {
 protected:
  fs::path At(const std::string& name) { return home_ / name; }
  Bitmap Page(const std::string& photo, const char* fit) {
    const Outcome run =
        Batch("--photo '" + photo + "' --fit " + fit + " --year 2027 --month 1 --export page.bmp");
    EXPECT_EQ(run.status, 0) << photo << ": " << run.err;
    auto page = ReadBmpFile(At("page.bmp"));
    fs::remove(At("page.bmp"));
    return page.ok() ? std::move(page).value() : Bitmap();
  }
};

TEST_F(PhotoKindsTest, EachKindGivesThePageOfTheSamePhotoAsABitmap) {
  const Bitmap upright = testutil::SmoothGradient(400, 300);
  ASSERT_TRUE(WriteBmpFile(upright, At("photo.bmp")).ok());
  ASSERT_TRUE(testutil::WritePng(upright, At("photo.png")));
  ASSERT_TRUE(testutil::WritePng(testutil::StoredForOrientation6(upright), At("turned.png"), {},
                                 testutil::ExifTiffWithOrientation(6)));
  fs::copy_file(At("photo.png"), At("screenshot.jpg"));  // a PNG under a JPEG's name
  fs::copy_file(At("photo.png"), At("screenshot.BMP"));  // and under a bitmap's
  ASSERT_TRUE(testutil::WriteJpegWithOrientation6(upright, At("turned.jpg")));
  ASSERT_TRUE(testutil::EncodeWebp(At("photo.png"), At("photo.webp")));
  ASSERT_TRUE(testutil::EncodeWebp(At("turned.jpg"), At("turned.webp"), true));
  ASSERT_TRUE(testutil::EncodeHeic(At("photo.png"), At("photo.heic")));
  ASSERT_TRUE(testutil::EncodeHeic(At("turned.jpg"), At("turned.heic")));
  ASSERT_TRUE(testutil::WriteHeicTurnedByProperty(testutil::StoredForOrientation6(upright),
                                                  At("IMG.HEIC")));

  struct Case {
    const char* name;
    double mean;  // the encoder's own error, on average and at most
    int largest;
  };
  const Case cases[] = {
      {"photo.png", 0, 0},      {"turned.png", 0, 0},   {"screenshot.jpg", 0, 0},
      {"screenshot.BMP", 0, 0}, {"photo.webp", 2, 24},  {"turned.webp", 2, 24},
      {"photo.heic", 2, 24},    {"turned.heic", 2, 24}, {"IMG.HEIC", 2, 24},
  };
  for (const char* fit : {"stretch", "crop"}) {
    const Bitmap reference = Page("photo.bmp", fit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " --fit " + fit);
      const Bitmap page = Page(c.name, fit);
      ASSERT_EQ(page.width(), 640);
      const Difference difference = FrameDifference(page, reference);
      EXPECT_LE(difference.mean, c.mean);
      EXPECT_LE(difference.largest, c.largest);
      // Outside the frame the page is the page of the bitmap.
      EXPECT_EQ(page.pixel(320, 700), reference.pixel(320, 700));
    }
  }
}

TEST_F(PhotoKindsTest, DamagedAndOversizedPhotosAreRefusedWithTheirNameAndReason) {
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 64), At("good.png")));
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 64, kWhite).value(), At("flat.png")));
  ASSERT_TRUE(testutil::EncodeWebp(At("good.png"), At("good.webp")));
  ASSERT_TRUE(testutil::EncodeLosslessWebp(At("flat.png"), At("flat.webp")));
  ASSERT_TRUE(testutil::EncodeHeic(At("good.png"), At("good.heic")));
  const std::string png = ReadAll(At("good.png")), webp = ReadAll(At("good.webp")),
                    heic = ReadAll(At("good.heic"));
  constexpr const char* kDamaged = "damaged or cut short";
  constexpr const char* kTooLarge = "too large to read";
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cut.png", png.substr(0, png.size() / 2), kDamaged},
      {"cut.webp", webp.substr(0, webp.size() / 2), kDamaged},
      {"cut.heic", heic.substr(0, heic.size() / 2), kDamaged},
      {"signature.png", png.substr(0, 8), kDamaged},
      {"huge.png", testutil::PngClaiming(png, 20000, 20000), kTooLarge},
      {"claims-16384.png", testutil::PngClaiming(png, 16384, 16384), kTooLarge},
      {"claims-16384.webp", testutil::WebpLosslessClaiming(ReadAll(At("flat.webp")), 16384, 16384),
       kTooLarge},
      {"claims-16384.heic", testutil::HeifClaiming(heic, 16384, 16384), kTooLarge},
  };
  for (const Case& c : cases) {
    std::ofstream(At(c.name), std::ios::binary) << c.bytes;
    for (const char* fit : {"stretch", "crop"}) {
      SCOPED_TRACE(std::string(c.name) + " --fit " + fit);
      const Outcome run = Batch(std::string("--photo ") + c.name + " --fit " + fit +
                                " --year 2027 --month 1 --save page.JPG");
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(std::string(c.name) + ": " + c.reason), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(At("page.JPG")));
    }
  }
}

// One colour a photo, so that each page shows which photo it got.
TEST_F(PhotoKindsTest, PhotoFoldersTakeEveryKindInTheirOrder) {
  const fs::path album = At("album");
  fs::create_directory(album);
  const Rgb colours[] = {
      {200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}, {30, 200, 200}};
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(64, 48, colours[0]).value(), album / "1.bmp").ok());
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 48, colours[1]).value(), album / "2.png"));
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 48, colours[2]).value(), At("3.png")));
  ASSERT_TRUE(testutil::EncodeWebp(At("3.png"), album / "3.WebP"));
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 48, colours[3]).value(), At("4.png")));
  ASSERT_TRUE(testutil::EncodeHeic(At("4.png"), album / "4.heic"));
  ASSERT_TRUE(testutil::EncodeHeic(At("4.png"), album / "._4.heic"));  // a Mac's, hidden
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 48, colours[4]).value(), At("10.png")));
  ASSERT_TRUE(testutil::EncodeHeic(At("10.png"), album / "10.HEIF"));
  std::ofstream(album / "notes.txt") << "not a photo";
  const Outcome run =
      Batch("--photos album --fit crop --year 2027 --months 1-5 --export 'page{month}.bmp'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << "five photos for five pages";
  for (int month = 1; month <= 5; ++month) {
    SCOPED_TRACE(month);
    auto page = ReadBmpFile(At("page0" + std::to_string(month) + ".bmp"));
    ASSERT_TRUE(page.ok());
    const Rgb seen = page.value().pixel(320, 240), wanted = colours[month - 1];
    EXPECT_NEAR(seen.r, wanted.r, 8);
    EXPECT_NEAR(seen.g, wanted.g, 8);
    EXPECT_NEAR(seen.b, wanted.b, 8);
  }
}

// The readers' libraries are loaded by the dynamic loader only for a photo
// of their kind, which LD_DEBUG's list of the files it loads shows: libheif
// for a HEIC photo only, never for a PNG. (The plug-ins themselves show
// under the descriptor they were loaded by.)
TEST_F(PhotoKindsTest, OnlyARunThatReadsSuchAPhotoLoadsTheirLibraries) {
  ASSERT_TRUE(WriteJpegFile(testutil::SmoothGradient(64, 48), At("photo.jpg"), 90, 1).ok());
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 48), At("photo.png")));
  ASSERT_TRUE(testutil::EncodeHeic(At("photo.png"), At("photo.heic")));
  const std::string traced = std::string("LD_DEBUG=files ") + kEnglish;
  constexpr std::string_view kPlugIn = "file=/proc/self/fd/";
  for (const char* fit : {"stretch", "crop"}) {
    SCOPED_TRACE(fit);
    const auto run = [&](const char* photo) {
      return Batch(std::string("--photo ") + photo + " --fit " + fit +
                       " --year 2027 --month 1 --export page.bmp",
                   traced.c_str());
    };
    const Outcome jpeg = run("photo.jpg");
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(jpeg.err.find(kPlugIn), std::string::npos);
    EXPECT_EQ(jpeg.err.find("libheif"), std::string::npos);
    EXPECT_EQ(jpeg.err.find("libde265"), std::string::npos);
    const Outcome png = run("photo.png");
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(png.err.find(kPlugIn), std::string::npos);
    EXPECT_EQ(png.err.find("libheif"), std::string::npos);
    EXPECT_EQ(png.err.find("libde265"), std::string::npos);
    const Outcome heic = run("photo.heic");
    ASSERT_EQ(heic.status, 0) << heic.err;
    EXPECT_NE(heic.err.find("libheif"), std::string::npos);
  }
}

}  // namespace
}  // namespace pomurino::testing
