// The batch command's photos: how each fit brings a photo into the frame,
// one photo a page, and photos that cannot be read.
#include <array>
#include <cmath>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "support/png_reader.h"

namespace pomurino::testing {
namespace {

// Where the photo frame lies on the page.
constexpr Rect kFrame{30, 30, 580, 420};

// A photo whose red gives the column and green the row, rising evenly from
// 0 on the first to 255 on the last, so a frame pixel tells which part of
// the photo it shows.
Bitmap Gradient(int width, int height) {
  Bitmap photo = Bitmap::Uninitialized(width, height).value();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto red = width > 1 ? std::lround(255.0 * x / (width - 1)) : 0;
      const auto green = height > 1 ? std::lround(255.0 * y / (height - 1)) : 0;
      photo.set_pixel(x, y,
                      Rgb{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), 128});
    }
  }
  return photo;
}

// An APP1 payload of EXIF IFD0 with only Orientation 6: the stored rows are
// the columns of the upright picture, the first one on the right.
constexpr std::uint8_t kTurnedClockwise[] = {
    'E',  'x',  'i',  'f',  0, 0,  // EXIF identifier
    'I',  'I',  0x2A, 0x00,        // TIFF header: byte order, 42
    0x08, 0x00, 0x00, 0x00,        // offset of IFD0
    0x01, 0x00,                    // IFD0: one entry
    0x12, 0x01, 0x03, 0x00,        // Orientation, SHORT
    0x01, 0x00, 0x00, 0x00,        // count 1
    0x06, 0x00, 0x00, 0x00,        // 6
    0x00, 0x00, 0x00, 0x00,        // no next IFD
};

// The upright gradient stored turned, as a camera held upright writes it.
void WriteTurnedJpeg(const Bitmap& upright, const fs::path& path) {
  Bitmap stored = Bitmap::Uninitialized(upright.height(), upright.width()).value();
  for (int y = 0; y < stored.height(); ++y) {
    for (int x = 0; x < stored.width(); ++x) {
      stored.set_pixel(x, y, upright.pixel(upright.width() - 1 - y, x));
    }
  }
  ASSERT_TRUE(WriteJpegFile(stored, path, 95, 1).ok());
  const std::string plain = ReadAll(path);
  const std::size_t length = sizeof kTurnedClockwise + 2;
  std::string turned = plain.substr(0, 2);  // the start marker
  turned += {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  turned.append(reinterpret_cast<const char*>(kTurnedClockwise), sizeof kTurnedClockwise);
  turned += plain.substr(2);
  std::ofstream(path, std::ios::binary) << turned;
}

class BatchPhotoTest : public BatchTest {
 protected:
  Bitmap Page(const std::string& name) { return ReadBmpFile(home_ / name).value(); }
};

TEST_F(BatchPhotoTest, EachFitShowsItsPartOfThePhotoAndTouchesNothingElse) {
  struct Shape {
    const char* name;
    int width, height;  // upright
    bool turned_jpeg;   // stored turned with an EXIF orientation
  };
  struct Case {
    const Shape& shape;
    const char* fit;
    Rect area;  // the part of the frame the photo covers, in frame pixels
    // The photo's column at the area's left and right edges, its row at the
    // top and bottom (the centre of the part a frame pixel shows).
    int left, right, top, bottom;
  };
  const Shape portrait{"portrait.bmp", 900, 1200, false};
  const Shape landscape{"landscape.bmp", 1600, 900, false};
  const Shape square{"square.bmp", 1000, 1000, false};
  const Shape line{"line.bmp", 1, 1000, false};
  const Shape turned{"turned.jpg", 900, 1200, true};
  const Case cases[] = {
      {portrait, "stretch", {0, 0, 580, 420}, 0, 899, 0, 1199},
      {portrait, "crop", {0, 0, 580, 420}, 0, 899, 274, 925},  // top and bottom cut
      {portrait, "fit", {132, 0, 315, 420}, 1, 898, 1, 1198},  // bands left and right
      {landscape, "stretch", {0, 0, 580, 420}, 0, 1599, 0, 899},
      {landscape, "crop", {0, 0, 580, 420}, 179, 1420, 1, 898},  // left and right cut
      {landscape, "fit", {0, 47, 580, 326}, 1, 1598, 1, 898},    // bands above and below
      {square, "stretch", {0, 0, 580, 420}, 0, 999, 0, 999},
      {square, "crop", {0, 0, 580, 420}, 0, 999, 138, 861},
      {square, "fit", {80, 0, 420, 420}, 1, 998, 1, 998},
      {line, "stretch", {0, 0, 580, 420}, 0, 0, 0, 999},
      {line, "crop", {0, 0, 580, 420}, 0, 0, 499, 500},  // its middle, a pixel's height
      {line, "fit", {289, 0, 1, 420}, 0, 0, 1, 998},     // a line a pixel wide
      {turned, "stretch", {0, 0, 580, 420}, 0, 899, 0, 1199},
      {turned, "crop", {0, 0, 580, 420}, 0, 899, 274, 925},
      {turned, "fit", {132, 0, 315, 420}, 1, 898, 1, 1198},
  };
  for (const Shape* shape : {&portrait, &landscape, &square, &line, &turned}) {
    const Bitmap photo = Gradient(shape->width, shape->height);
    if (shape->turned_jpeg) {
      WriteTurnedJpeg(photo, home_ / shape->name);
    } else {
      ASSERT_TRUE(WriteBmpFile(photo, home_ / shape->name).ok());
    }
  }
  ASSERT_EQ(Batch("--year 2027 --month 4 --export blank.bmp").status, 0);
  const Bitmap blank = Page("blank.bmp");

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape.name) + " " + c.fit);
    const Outcome run = Batch(std::string("--photo ") + c.shape.name + " --fit " + c.fit +
                              " --year 2027 --month 4 --export page.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    const Bitmap page = Page("page.bmp");
    const Rect area{kFrame.x + c.area.x, kFrame.y + c.area.y, c.area.width, c.area.height};
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        const bool in_frame =
            x >= kFrame.x && x < kFrame.right() && y >= kFrame.y && y < kFrame.bottom();
        const bool in_area = x >= area.x && x < area.right() && y >= area.y && y < area.bottom();
        if (!in_frame) {
          ASSERT_EQ(page.pixel(x, y), blank.pixel(x, y))
              << "outside the frame at " << x << "," << y;
        } else if (!in_area) {
          ASSERT_EQ(page.pixel(x, y), kWhite) << "a band at " << x << "," << y;
        }
      }
    }
    // Two levels of the gradient, a little more for the JPEG's own error.
    const double per_level_x = (c.shape.width - 1) / 255.0;
    const double per_level_y = (c.shape.height - 1) / 255.0;
    const double slack_x = 2.5 * per_level_x + 2, slack_y = 2.5 * per_level_y + 2;
    const int middle_x = area.x + area.width / 2, middle_y = area.y + area.height / 2;
    EXPECT_NEAR(page.pixel(area.x, middle_y).r * per_level_x, c.left, slack_x) << "left edge";
    EXPECT_NEAR(page.pixel(area.right() - 1, middle_y).r * per_level_x, c.right, slack_x)
        << "right edge";
    EXPECT_NEAR(page.pixel(middle_x, area.y).g * per_level_y, c.top, slack_y) << "top edge";
    EXPECT_NEAR(page.pixel(middle_x, area.bottom() - 1).g * per_level_y, c.bottom, slack_y)
        << "bottom edge";
  }
}

TEST_F(BatchPhotoTest, StretchWithOnePhotoIsTheWindowsPage) {
  ASSERT_TRUE(WriteBmpFile(Gradient(97, 61), home_ / "photo.bmp").ok());
  ASSERT_EQ(Batch("--photo photo.bmp --year 2027 --month 4 --export plain.bmp").status, 0);
  ASSERT_EQ(Batch("--photos . --fit stretch --year 2027 --month 4 --export folder.bmp").status, 0);
  EXPECT_EQ(ReadAll(home_ / "plain.bmp"), ReadAll(home_ / "folder.bmp"));
}

TEST_F(BatchPhotoTest, PhotosOfAFolderInNameOrderOverAgain) {
  // Three photos among files the photo dialog would not list.
  const fs::path folder = home_ / "photos";
  fs::create_directories(folder / "d.bmp");  // a folder, not a photo
  const Rgb red{200, 0, 0}, green{0, 200, 0}, blue{0, 0, 200};
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(40, 30, blue).value(), folder / "c.BMP").ok());
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(30, 40, red).value(), folder / "a.bmp").ok());
  ASSERT_TRUE(WriteJpegFile(Bitmap::Filled(64, 48, green).value(), folder / "b.JPG", 95, 1).ok());
  std::ofstream(folder / "notes.txt") << "not a photo\n";
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(8, 8, kBlack).value(), folder / "e.gif").ok());

  for (const char* fit : {"stretch", "crop", "fit"}) {
    SCOPED_TRACE(fit);
    fs::remove_all(home_ / "out");
    fs::create_directories(home_ / "out");
    const Outcome run = Batch(std::string("--photos photos --fit ") + fit +
                              " --year 2027 --months 1-12 --export 'out/{month}.bmp' --pdf "
                              "out/year.pdf --paper A --dpi 72");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int month = 1; month <= 12; ++month) {
      const Rgb expected = std::array{red, green, blue}[static_cast<std::size_t>(month - 1) % 3];
      const std::string name = (month < 10 ? "0" : "") + std::to_string(month) + ".bmp";
      const Bitmap page = ReadBmpFile(home_ / "out" / name).value();
      const Rgb centre = page.pixel(kFrame.x + kFrame.width / 2, kFrame.y + kFrame.height / 2);
      EXPECT_NEAR(centre.r, expected.r, 3) << "month " << month;
      EXPECT_NEAR(centre.g, expected.g, 3) << "month " << month;
      EXPECT_NEAR(centre.b, expected.b, 3) << "month " << month;
      // The printed page draws its own photo again, from the photo file.
      const fs::path render = folder_ / "printed";
      const std::string line =
          "pdftocairo -png -singlefile -scale-to-x 640 -scale-to-y 960 -W 640 -H 960 -f " +
          std::to_string(month) + " -l " + std::to_string(month) + " '" +
          (home_ / "out/year.pdf").string() + "' '" + render.string() + "'";
      ASSERT_EQ(std::system(line.c_str()), 0) << line;
      std::string error;
      const auto printed = testutil::ReadPng(render.string() + ".png", &error);
      ASSERT_TRUE(printed && printed->width == 640) << error;
      const std::uint8_t* middle =
          printed->rgb.data() + (static_cast<std::size_t>(kFrame.y + kFrame.height / 2) * 640 +
                                 kFrame.x + kFrame.width / 2) *
                                    3;
      EXPECT_NEAR(middle[0], expected.r, 3) << "printed month " << month;
      EXPECT_NEAR(middle[1], expected.g, 3) << "printed month " << month;
      EXPECT_NEAR(middle[2], expected.b, 3) << "printed month " << month;
    }
  }
}

// A colour of its own for photo n.
Rgb PhotoColour(int n) {
  return {static_cast<std::uint8_t>(n * 20), static_cast<std::uint8_t>(250 - n * 20), 100};
}

// A folder as a phone's photos copied by a Mac leave it: numbered names with
// every extension cameras write, and a hidden "._" file beside each photo.
// Months take the photos in the order a file manager shows (1, 2, ... 10,
// not 1, 10, 11, 12, 2), and a count that does not match the pages is told
// in one line naming the photos left out or shown again.
TEST_F(BatchPhotoTest, PhotosOfAFolderAsAFileManagerOrdersThemWithoutHiddenFiles) {
  const char* const kExtensions[] = {".jpg", ".Jpg", ".jpeg", ".JPEG", ".JPG", ".jpe"};
  struct Case {
    int photos;
    const char* warning;  // the line on standard error, or nothing
  };
  const Case cases[] = {
      {12, nullptr},
      {13, "pomurino-batch: warning: 13 photos for 12 pages; not used: 13.jpg\n"},
      {8,
       "pomurino-batch: warning: 8 photos for 12 pages; shown again: 1.jpg, 2.Jpg, 3.jpeg, "
       "4.JPEG\n"},
      {1, "pomurino-batch: warning: 1 photo for 12 pages; shown again: 1.jpg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photos);
    const fs::path folder = home_ / "photos";
    fs::remove_all(folder);
    fs::remove_all(home_ / "out");
    fs::create_directories(folder);
    fs::create_directories(home_ / "out");
    for (int n = 1; n <= c.photos; ++n) {
      const std::string name =
          std::to_string(n) + kExtensions[static_cast<std::size_t>(n - 1) % std::size(kExtensions)];
      ASSERT_TRUE(
          WriteJpegFile(Bitmap::Filled(64, 48, PhotoColour(n)).value(), folder / name, 95, 1).ok());
      std::ofstream(folder / ("._" + name), std::ios::binary) << "\0\5\x16\7 Mac OS X resource";
    }
    std::ofstream(folder / ".thumbnail.jpg", std::ios::binary) << "hidden";
    for (const char* fit : {"stretch", "crop"}) {
      SCOPED_TRACE(fit);
      const Outcome run = Batch(std::string("--photos photos --fit ") + fit +
                                " --year 2027 --months 1-12 --export 'out/{month}.bmp'");
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.substr(0, run.err.find("page 1/12")), c.warning ? c.warning : "")
          << "the warning, then the progress";
      for (int month = 1; month <= 12; ++month) {
        const Rgb expected = PhotoColour((month - 1) % c.photos + 1);
        const std::string name = (month < 10 ? "0" : "") + std::to_string(month) + ".bmp";
        const Bitmap page = ReadBmpFile(home_ / "out" / name).value();
        const Rgb centre = page.pixel(kFrame.x + kFrame.width / 2, kFrame.y + kFrame.height / 2);
        EXPECT_NEAR(centre.r, expected.r, 4) << "month " << month;
        EXPECT_NEAR(centre.g, expected.g, 4) << "month " << month;
        EXPECT_NEAR(centre.b, expected.b, 4) << "month " << month;
      }
    }
  }
}

// One JPEG named as a phone names it is the photo of the page, as a single
// --photo too.
TEST_F(BatchPhotoTest, AJpegOfAnyExtensionIsReadAsTheJpegItIs) {
  for (const char* name : {"IMG_0002.Jpg", "IMG_0003.jpeg", "IMG_0004.JPEG", "IMG_0005.BMP"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        WriteJpegFile(Bitmap::Filled(64, 48, PhotoColour(3)).value(), home_ / name, 95, 1).ok());
    for (const char* fit : {"stretch", "fit"}) {
      const Outcome run =
          Batch(std::string("--photo ") + name + " --fit " + fit + " --export page.bmp");
      ASSERT_EQ(run.status, 0) << run.err;
      const Rgb centre =
          Page("page.bmp").pixel(kFrame.x + kFrame.width / 2, kFrame.y + kFrame.height / 2);
      EXPECT_NEAR(centre.g, PhotoColour(3).g, 4) << fit;
    }
  }
}

TEST_F(BatchPhotoTest, APhotoThatCannotBeReadStopsTheRunBeforeAnyPage) {
  const fs::path folder = home_ / "photos";
  fs::create_directories(folder);
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(40, 30, kBlack).value(), folder / "a.bmp").ok());
  ASSERT_TRUE(WriteJpegFile(Gradient(300, 200), folder / "b.jpg", 90, 4).ok());
  const std::string whole = ReadAll(folder / "b.jpg");
  std::ofstream(folder / "b.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
  fs::create_directories(home_ / "out");
  for (const char* fit : {"stretch", "crop"}) {
    SCOPED_TRACE(fit);
    const Outcome run =
        Batch(std::string("--photos photos --fit ") + fit +
              " --year 2027 --months 1-12 --export 'out/{month}.bmp' --pdf out/all.pdf --paper B");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("photos/b.jpg: damaged or cut short\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FilesIn(home_ / "out").empty()) << "no page written";
  }
}

TEST_F(BatchPhotoTest, PhotoOptionsThatCannotGoTogether) {
  const struct {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"--photo a.bmp --fit tile --export x.bmp", "--fit takes stretch, crop or fit"},
      {"--fit crop --export x.bmp", "--fit needs --photo or --photos"},
      {"--photo a.bmp --photos . --export x.bmp", "--photo and --photos exclude each other"},
      {"--photos empty --year 2027 --month 1 --export x.bmp", "no photos in the folder"},
      {"--photos missing --year 2027 --month 1 --export x.bmp", "missing: "},
  };
  fs::create_directories(home_ / "empty");
  for (const auto& c : cases) {
    const Outcome run = Batch(c.arguments);
    EXPECT_NE(run.status, 0) << c.arguments;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_FALSE(fs::exists(home_ / "x.bmp")) << c.arguments;
  }
}

}  // namespace
}  // namespace pomurino::testing
