// The batch's PDF drawn at a resolution: on every paper the photo is one
// image at the resolution asked for, the calendar is text in the embedded
// font, and the page rendered back at 640 x 960 is the exported page.
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "support/png_reader.h"

namespace pomurino::testing {
namespace {

// A photo of 5312 x 2988 pixels: enough for the frame at 350 dpi on A4
// (2622 x 1791).
const fs::path kLargePhoto =
    fs::path(POMURINO_TESTDATA) / "jpeg/debian-photos/seeding_by_Clements_Engelhardt.jpg";

// How closely a render matches a page: the peak signal-to-noise ratio of
// the two pictures' means over blocks of 4 x 4 pixels, within one half of
// the page. The means take away what tells a smooth resampling from the
// 640 x 960 page's nearest-neighbour stretch, and antialiased outlines
// from its one-bit glyphs; a misplaced text or frame still shows.
double BlockPsnr(const Bitmap& a, const Bitmap& b, int half) {
  constexpr int kBlock = 4;
  double squares = 0;
  int samples = 0;
  for (int by = half * 480; by < (half + 1) * 480; by += kBlock) {
    for (int bx = 0; bx < 640; bx += kBlock) {
      for (int channel = 0; channel < 3; ++channel) {
        double sum_a = 0, sum_b = 0;
        for (int y = by; y < by + kBlock; ++y) {
          for (int x = bx; x < bx + kBlock; ++x) {
            sum_a += a.row(y)[x * 3 + channel];
            sum_b += b.row(y)[x * 3 + channel];
          }
        }
        const double difference = (sum_a - sum_b) / (kBlock * kBlock);
        squares += difference * difference;
        ++samples;
      }
    }
  }
  const double mean = squares / samples;
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

constexpr double kLeastPsnr = 25;

class BatchPdfTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    fs::copy_file(kLargePhoto, home_ / "photo.jpg");
  }
  // What a poppler tool prints for the file, in the C locale.
  // `after` follows the file's name (pdftotext's "-" for standard output).
  std::string Tool(const std::string& command, const std::string& file,
                   const std::string& after = "") {
    const fs::path out = folder_ / "tool";
    const std::string line = "LC_ALL=C " + command + " '" + (home_ / file).string() + "' " + after +
                             " >'" + out.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return ReadAll(out);
  }
  // The page of the PDF's first sheet rendered at the page's own 640 x 960:
  // the sheet at `sheet_height` pixels high, cut at the page's 960 (a
  // postcard's page is reduced to fit the sheet's width, and ends above its
  // bottom edge).
  Bitmap Rendered(const std::string& file, int sheet_height = 960) {
    const fs::path stem = folder_ / "render";
    const std::string line = "pdftocairo -png -singlefile -scale-to-x 640 -scale-to-y " +
                             std::to_string(sheet_height) + " -x 0 -y 0 -W 640 -H 960 '" +
                             (home_ / file).string() + "' '" + stem.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    std::string error;
    const std::optional<testutil::PngImage> png = testutil::ReadPng(stem.string() + ".png", &error);
    Bitmap picture = Bitmap::Filled(640, 960, kBlack).value();
    EXPECT_TRUE(png && png->width == 640 && png->height == 960) << error;
    if (png && png->width == 640 && png->height == 960) {
      for (int y = 0; y < 960; ++y) {
        std::memcpy(picture.row(y), png->rgb.data() + static_cast<std::size_t>(y) * 640 * 3,
                    picture.row_bytes());
      }
    }
    return picture;
  }
};

// The image lines of pdfimages -list: the words of each.
std::vector<std::vector<std::string>> ImageLines(const std::string& listing) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(listing);
  std::string line;
  for (int skipped = 0; skipped < 2 && std::getline(in, line); ++skipped) {
  }
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string word; words >> word;) row.push_back(word);
    if (!row.empty()) lines.push_back(row);
  }
  return lines;
}

// pdfimages -list's columns: page num type width height color comp bpc enc
// interp object ID x-ppi y-ppi size ratio.
constexpr std::size_t kObjectColumn = 10, kXPpiColumn = 12, kYPpiColumn = 13;

// The PSNR of two pictures of one size, pixel for pixel.
double Psnr(const Bitmap& a, const Bitmap& b) {
  double squares = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (std::size_t i = 0; i < a.row_bytes(); ++i) {
      const double difference = a.row(y)[i] - b.row(y)[i];
      squares += difference * difference;
    }
  }
  const double mean = squares / (static_cast<double>(a.row_bytes()) * a.height());
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// The photo as ImageMagick scales it onto width x height pixels: for crop
// the middle of the photo in the frame's proportions (580 : 420), for fit
// and stretch the whole photo. The page's pixels are not square on paper, so
// the frame's image on the sheet is the frame stretched, as here ("!").
constexpr int kLargePhotoWidth = 5312, kLargePhotoHeight = 2988;
std::string ReferenceCommand(const std::string& fit, int width, int height) {
  std::string crop;
  if (fit == "crop") {
    const long kept = std::lround(kLargePhotoHeight * 580.0 / 420.0);
    crop = "-gravity center -extent " + std::to_string(kept) + "x" +
           std::to_string(kLargePhotoHeight) + " ";
  }
  return "convert '" + kLargePhoto.string() + "' -auto-orient " + crop + "-resize " +
         std::to_string(width) + "x" + std::to_string(height) + "! ";
}

// The photo's image against the photo scaled by ImageMagick: a frame drawn
// from the photo's own pixels matches it within the filters' differences
// (41 dB for crop on A4, 46 for fit); one enlarged from the 580 x 420 frame
// lacks the detail (33 dB on A4, 36 on a postcard), one with the fit's white
// bands inside it is far off (9 dB).
constexpr double kLeastSharpPsnr = 38;

TEST_F(BatchPdfTest, EveryPaperHasThePhotoAtTheResolutionAndTheCalendarAsText) {
  struct Row {
    const char* letter;
    int sheet_height;  // the sheet's height when the page is 640 pixels wide
    const char* fit;
  };
  // The postcard's page is 100.9 x 148.4 mm, reduced to the sheet's 100 mm
  // wide: 147.1 mm high on the 148 mm sheet.
  const Row rows[] = {
      {"H", 966, "stretch"}, {"B", 960, "stretch"}, {"A", 960, "stretch"},
      {"H", 966, "crop"},    {"B", 960, "crop"},    {"A", 960, "crop"},
      {"H", 966, "fit"},     {"B", 960, "fit"},     {"A", 960, "fit"},
  };
  for (const auto [paper, sheet_height, fit] : rows) {
    SCOPED_TRACE(std::string(paper) + " " + fit);
    const Outcome run =
        Batch(std::string("--photo photo.jpg --year 2027 --month 5 --export page.bmp --pdf "
                          "page.pdf --paper ") +
              paper + " --fit " + fit);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto images = ImageLines(Tool("pdfimages -list", "page.pdf"));
    ASSERT_EQ(images.size(), 1u) << "one image: the photo";
    EXPECT_GE(std::stoi(images[0][kXPpiColumn]), 340);
    EXPECT_GE(std::stoi(images[0][kYPpiColumn]), 340);

    const std::string fonts = Tool("pdffonts", "page.pdf");
    EXPECT_NE(fonts.find("+IPAGothic "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes yes yes "), std::string::npos) << "embedded, subset, mapped\n"
                                                              << fonts;
    const std::string text = Tool("pdftotext -layout", "page.pdf", "-");
    for (const char* wanted : {"２０２７年５月", "３１", "日", "土"}) {
      EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
    }

    const Bitmap page = ReadBmpFile(home_ / "page.bmp").value();
    const Bitmap rendered = Rendered("page.pdf", sheet_height);
    EXPECT_GE(BlockPsnr(rendered, page, 0), kLeastPsnr) << "the photo half";
    EXPECT_GE(BlockPsnr(rendered, page, 1), kLeastPsnr) << "the calendar half";

    const std::string extract =
        "pdfimages '" + (home_ / "page.pdf").string() + "' '" + (folder_ / "image").string() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);
    const std::optional<Bitmap> printed = ReadPpm(folder_ / "image-000.ppm");
    ASSERT_TRUE(printed.has_value());
    const std::string reference = ReferenceCommand(fit, printed->width(), printed->height()) + "'" +
                                  (folder_ / "reference.ppm").string() + "'";
    ASSERT_EQ(std::system(reference.c_str()), 0) << reference;
    const std::optional<Bitmap> scaled = ReadPpm(folder_ / "reference.ppm");
    ASSERT_TRUE(scaled.has_value());
    EXPECT_GE(Psnr(*printed, *scaled), kLeastSharpPsnr);
  }
}

// The measure tells a wrong page: another month's calendar, or the photo's
// frame a few pixels off.
TEST_F(BatchPdfTest, TheMatchFailsForAWrongMonthOrAShiftedFrame) {
  ASSERT_EQ(Batch("--photo photo.jpg --year 2027 --month 5 --export may.bmp --pdf may.pdf "
                  "--paper A")
                .status,
            0);
  ASSERT_EQ(Batch("--photo photo.jpg --year 2027 --month 6 --export june.bmp").status, 0);
  const Bitmap rendered = Rendered("may.pdf");
  const Bitmap june = ReadBmpFile(home_ / "june.bmp").value();
  EXPECT_LT(BlockPsnr(rendered, june, 1), kLeastPsnr) << "June's days against May's";

  const Bitmap may = ReadBmpFile(home_ / "may.bmp").value();
  Bitmap shifted = Bitmap::Filled(640, 960, kWhite).value();
  shifted.copy_block(may, {0, 480, 640, 480}, {0, 480});
  shifted.copy_block(may, {30, 30, 580, 420}, {36, 34});
  EXPECT_LT(BlockPsnr(rendered, shifted, 0), kLeastPsnr) << "the frame 6 right, 4 down";
  EXPECT_GE(BlockPsnr(rendered, may, 0), kLeastPsnr) << "the frame where it is";
}

// A loaded page has no photo or calendar to draw again: it goes in as its
// picture, pixel for pixel, as before.
TEST_F(BatchPdfTest, ALoadedPageGoesInAsItsPicture) {
  ASSERT_EQ(Batch("--photo photo.jpg --year 2027 --month 5 --export page.bmp").status, 0);
  ASSERT_EQ(Batch("--load page.bmp --pdf loaded.pdf --paper A").status, 0);
  const auto images = ImageLines(Tool("pdfimages -list", "loaded.pdf"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0][3] + "x" + images[0][4], "640x960");
  EXPECT_TRUE(Tool("pdffonts", "loaded.pdf").find("IPAGothic") == std::string::npos);
  const std::string line =
      "pdfimages '" + (home_ / "loaded.pdf").string() + "' '" + (folder_ / "image").string() + "'";
  ASSERT_EQ(std::system(line.c_str()), 0);
  const std::optional<Bitmap> printed = ReadPpm(folder_ / "image-000.ppm");
  ASSERT_TRUE(printed.has_value());
  const Bitmap page = ReadBmpFile(home_ / "page.bmp").value();
  for (int y = 0; y < 960; ++y) {
    ASSERT_EQ(std::memcmp(printed->row(y), page.row(y), page.row_bytes()), 0) << "row " << y;
  }
}

// A year from one photo: the months name the document and its outline, and
// the photo's image is held once for all twelve pages.
TEST_F(BatchPdfTest, AYearIsNamedByItsMonthsAndHoldsThePhotoOnce) {
  const Outcome run =
      Batch("--photo photo.jpg --year 2027 --months 1-12 --pdf year.pdf --paper B --dpi 150");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string info = Tool("pdfinfo", "year.pdf");
  EXPECT_NE(info.find("Title:           ポムリノ 2027年1月〜2027年12月\n"), std::string::npos)
      << info;
  EXPECT_NE(info.find("Subject:         2027年1月〜2027年12月のカレンダー\n"), std::string::npos)
      << info;
  const auto images = ImageLines(Tool("pdfimages -list", "year.pdf"));
  ASSERT_EQ(images.size(), 12u);
  for (const auto& image : images) {
    EXPECT_EQ(image[kObjectColumn], images[0][kObjectColumn]) << "one image object";
    EXPECT_NEAR(std::stoi(image[kXPpiColumn]), 150, 1);
  }
  EXPECT_NE(Tool("pdftotext -f 12 -l 12", "year.pdf", "-").find("２０２７年１２月"),
            std::string::npos);
  // The outline as pdftohtml reads it: an entry a page, leading to it.
  const std::string outline = Tool("pdftohtml -xml -stdout -i -q", "year.pdf");
  for (int month = 1; month <= 12; ++month) {
    const std::string item =
        "<item page=\"" + std::to_string(month) + "\">2027年" + std::to_string(month) + "月</item>";
    EXPECT_NE(outline.find(item), std::string::npos) << item << "\n" << outline;
  }
}

// A box of pdfinfo -box: "llx lly urx ury" in points.
struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

Box BoxNamed(const std::string& info, const std::string& name) {
  Box box;
  const std::size_t at = info.find(name + ":");
  if (at == std::string::npos) return box;
  std::istringstream(info.substr(at + name.size() + 1)) >> box.llx >> box.lly >> box.urx >> box.ury;
  return box;
}

// For a print shop: the trim is the paper, the bleed 3 mm beyond it on every
// side, and the trim marks lie outside the bleed, on a larger sheet; every
// file has the sRGB output intent and no transparency group.
TEST_F(BatchPdfTest, BleedAndCropMarksForAPrintShop) {
  const Outcome run = Batch(
      "--photo photo.jpg --year 2027 --month 5 --pdf shop.pdf --paper A --bleed 3 --crop-marks "
      "--dpi 100");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string info = Tool("pdfinfo -box", "shop.pdf");
  const double mm = 72 / 25.4;
  const Box media = BoxNamed(info, "MediaBox"), trim = BoxNamed(info, "TrimBox"),
            bleed = BoxNamed(info, "BleedBox");
  EXPECT_NEAR(trim.urx - trim.llx, 210 * mm, 0.02) << info;
  EXPECT_NEAR(trim.ury - trim.lly, 297 * mm, 0.02) << info;
  for (const auto& [outer, inner] :
       {std::pair{bleed.llx, trim.llx}, std::pair{bleed.lly, trim.lly},
        std::pair{trim.urx, bleed.urx}, std::pair{trim.ury, bleed.ury}}) {
    EXPECT_NEAR(inner - outer, 3 * mm, 0.02) << info;
  }
  EXPECT_GT(bleed.llx - media.llx, 5 * mm) << "room for the marks\n" << info;

  // Rendered at 1 pixel a point: dark marks outside the bleed, at the trim's
  // lines, and nothing but white in the bleed itself.
  const fs::path stem = folder_ / "shop";
  ASSERT_EQ(std::system(("pdftocairo -png -singlefile -r 72 '" + (home_ / "shop.pdf").string() +
                         "' '" + stem.string() + "'")
                            .c_str()),
            0);
  std::string error;
  const auto png = testutil::ReadPng(stem.string() + ".png", &error);
  ASSERT_TRUE(png) << error;
  const double height = media.ury;
  auto dark = [&](int x, int y) {
    const std::uint8_t* p = png->rgb.data() + (static_cast<std::size_t>(y) * png->width + x) * 3;
    return p[0] + p[1] + p[2] < 3 * 160;
  };
  auto inside = [&](const Box& box, int x, int y, double slack) {
    return x + 0.5 > box.llx - slack && x + 0.5 < box.urx + slack &&
           height - (y + 0.5) > box.lly - slack && height - (y + 0.5) < box.ury + slack;
  };
  int marks = 0, in_bleed = 0;
  for (int y = 0; y < png->height; ++y) {
    for (int x = 0; x < png->width; ++x) {
      if (!dark(x, y)) continue;
      if (!inside(bleed, x, y, 0)) {
        ++marks;
        const bool on_trim_line = std::abs(x + 0.5 - trim.llx) < 1.5 ||
                                  std::abs(x + 0.5 - trim.urx) < 1.5 ||
                                  std::abs(height - (y + 0.5) - trim.lly) < 1.5 ||
                                  std::abs(height - (y + 0.5) - trim.ury) < 1.5;
        EXPECT_TRUE(on_trim_line) << "a dark pixel off the trim's lines at " << x << "," << y;
      } else if (!inside(trim, x, y, -1)) {
        ++in_bleed;
      }
    }
  }
  EXPECT_GT(marks, 8 * 15) << "eight marks of some 22 points";
  EXPECT_EQ(in_bleed, 0) << "the bleed is white";

  const std::string bytes = ReadAll(home_ / "shop.pdf");
  EXPECT_NE(bytes.find("/OutputIntents"), std::string::npos);
  EXPECT_NE(bytes.find("/GTS_PDFX"), std::string::npos);
  EXPECT_EQ(bytes.find("/Transparency"), std::string::npos);
  EXPECT_EQ(bytes.find("/SMask"), std::string::npos);
}

// The photo goes in as JPEG, or deflated with --lossless; either way each
// page keeps its text, has no transparency group, and one command writes one
// file: no clock in the ID or the colour profile, and the dates those of
// SOURCE_DATE_EPOCH or none.
TEST_F(BatchPdfTest, ThePhotoIsJpegAndTheFileTheSameOnEveryRun) {
  const std::string page = "--photo photo.jpg --year 2027 --month 5 --paper A --pdf ";
  struct Row {
    const char* options;
    const char* encoding;  // pdfimages' enc column
  };
  for (const auto [options, encoding] : {Row{"", "jpeg"}, Row{" --lossless", "image"}}) {
    SCOPED_TRACE(options);
    std::string first;
    for (const char* file : {"first.pdf", "second.pdf"}) {
      // A package build sets it for its tests too.
      const Outcome run = Batch(page + file + options,
                                "env -u LANGUAGE -u LANG -u SOURCE_DATE_EPOCH LC_ALL=C.UTF-8");
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string bytes = ReadAll(home_ / file);
      EXPECT_EQ(bytes.find("/Group"), std::string::npos);
      EXPECT_EQ(bytes.find("/CreationDate"), std::string::npos);
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << "two runs, two files";
      }
      // A second apart, so that a date of the clock would differ.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    const auto images = ImageLines(Tool("pdfimages -list", "first.pdf"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0][8], encoding);
  }
  const Outcome run =
      Batch(page + "dated.pdf", "env -u LANGUAGE -u LANG LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=0");
  ASSERT_EQ(run.status, 0) << run.err;
  // In UTC whatever the zone the tools run in.
  const std::string info = Tool("TZ=UTC pdfinfo", "dated.pdf");
  EXPECT_NE(info.find("CreationDate:    Thu Jan  1 00:00:00 1970 UTC"), std::string::npos) << info;
}

}  // namespace
}  // namespace pomurino::testing
