// Pages for a printer that takes raster instead of PDF: each page is the
// whole sheet at the printer's resolution, the picture at its place in its
// own colours (red stays red, not blue), white around it; grey for a printer
// without colour.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "printing_plugin/pdf_page.h"

namespace pomurino {
namespace {

struct RasterPage {
  cups_page_header2_t header{};
  std::vector<std::vector<unsigned char>> lines;
};

struct Reading {
  const std::string* bytes;
  std::size_t at = 0;
};

ssize_t ReadBytes(void* closure, unsigned char* data, size_t length) {
  auto* reading = static_cast<Reading*>(closure);
  const std::size_t count = std::min(length, reading->bytes->size() - reading->at);
  std::copy_n(reading->bytes->data() + reading->at, count, data);
  reading->at += count;
  return static_cast<ssize_t>(count);
}

std::vector<RasterPage> Pages(const std::string& bytes) {
  Reading reading{&bytes};
  cups_raster_t* raster = cupsRasterOpenIO(ReadBytes, &reading, CUPS_RASTER_READ);
  std::vector<RasterPage> pages;
  if (!raster) return pages;
  RasterPage page;
  while (cupsRasterReadHeader2(raster, &page.header)) {
    page.lines.assign(page.header.cupsHeight,
                      std::vector<unsigned char>(page.header.cupsBytesPerLine));
    for (auto& line : page.lines) {
      cupsRasterReadPixels(raster, line.data(), page.header.cupsBytesPerLine);
    }
    pages.push_back(std::move(page));
    page = RasterPage{};
  }
  cupsRasterClose(raster);
  return pages;
}

int Dot(double millimetres, int dots_per_inch) {
  return static_cast<int>(std::lround(millimetres / 25.4 * dots_per_inch));
}

// An A4 sheet with 3 mm margins; a red picture 50 x 80 mm at 10, 20 mm from
// the printable area's corner.
constexpr SheetGeometry kSheet{21000, 29700, 300, 300, 300, 300};
constexpr Rect kPlace{100, 200, 500, 800};
constexpr Rgb kRed{200, 30, 40};

TEST(PwgRaster, EachPageIsTheSheetWithThePictureInPlace) {
  const struct {
    RasterFormat format;
    std::vector<unsigned char> picture_colour;
  } cases[] = {
      {{300, true}, {200, 30, 40}},
      // Rec. 709 luma of the red.
      {{150, false}, {67}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.colour ? "colour" : "grey");
    PdfDocument document("raster", c.format);
    const Bitmap red = Bitmap::Filled(4, 4, kRed).value();
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(document.StartPage(kSheet).ok());
      ASSERT_TRUE(document.DrawPicture(red, kPlace).ok());
      ASSERT_TRUE(document.EndPage().ok());
    }
    Result<std::string> bytes = document.Finish();
    ASSERT_TRUE(bytes.ok());
    const std::vector<RasterPage> pages = Pages(bytes.value());
    ASSERT_EQ(pages.size(), 2u);
    const int dpi = c.format.dots_per_inch;
    const std::size_t channels = c.picture_colour.size();
    for (const RasterPage& page : pages) {
      EXPECT_EQ(page.header.HWResolution[0], static_cast<unsigned>(dpi));
      // Whole dots of the sheet, as PWG raster counts them.
      EXPECT_EQ(page.header.cupsWidth, static_cast<unsigned>(21000 * dpi / 2540));
      EXPECT_EQ(page.header.cupsHeight, static_cast<unsigned>(29700 * dpi / 2540));
      EXPECT_EQ(page.header.cupsBitsPerPixel, 8 * channels);
      auto pixel = [&](double x_mm, double y_mm) {
        const auto& line = page.lines.at(Dot(y_mm, dpi));
        const auto at = line.begin() + Dot(x_mm, dpi) * static_cast<long>(channels);
        return std::vector<unsigned char>(at, at + static_cast<long>(channels));
      };
      const std::vector<unsigned char> white(channels, 255);
      // Inside the picture's corners, and just outside them.
      EXPECT_EQ(pixel(13.2, 23.2), c.picture_colour);
      EXPECT_EQ(pixel(62.8, 102.8), c.picture_colour);
      EXPECT_EQ(pixel(12.5, 23.2), white);
      EXPECT_EQ(pixel(13.2, 22.5), white);
      EXPECT_EQ(pixel(63.5, 102.8), white);
      EXPECT_EQ(pixel(62.8, 103.5), white);
      EXPECT_EQ(pixel(1, 1), white);
    }
  }
}

TEST(PwgRaster, ADocumentWithoutPagesHasNoBytes) {
  PdfDocument document("raster", RasterFormat{300, true});
  Result<std::string> bytes = document.Finish();
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes.value().empty());
}

}  // namespace
}  // namespace pomurino
