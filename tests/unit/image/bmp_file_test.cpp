#include "image/bmp_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image/pixel_order.h"
#include "support/other_user.h"
#include "support/png_reader.h"
#include "support/temporary_folder.h"

namespace pomurino {
namespace {

// Rows of every length up to a few shuffles long, each from an odd place in
// a larger buffer: every pixel exchanged, nothing before or after touched.
TEST(PixelOrder, SwapsRedAndBlueOfEveryPixelAndNothingElse) {
  std::vector<std::uint8_t> in(3 * 40 + 7);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
    std::vector<std::uint8_t> out(3 * pixels + 8, 0xA5);
    SwapRedAndBlue(in.data() + 1, out.data() + 4, pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
      ASSERT_EQ(out[4 + 3 * p], in[1 + 3 * p + 2]) << pixels << " pixels, pixel " << p;
      ASSERT_EQ(out[4 + 3 * p + 1], in[1 + 3 * p + 1]) << pixels << " pixels, pixel " << p;
      ASSERT_EQ(out[4 + 3 * p + 2], in[1 + 3 * p]) << pixels << " pixels, pixel " << p;
    }
    for (std::size_t b : {0, 1, 2, 3}) ASSERT_EQ(out[b], 0xA5) << pixels << " pixels";
    for (std::size_t b = 4 + 3 * pixels; b < out.size(); ++b)
      ASSERT_EQ(out[b], 0xA5) << pixels << " pixels: byte " << b << " after the row";
  }
}

// Pixels picked for rows stretched by every scale a page uses and more, and
// for scattered choices: the shuffles pick what a plain loop picks, read only
// inside the input row and write nothing outside the output.
TEST(PixelOrder, PickerPicksWhatAPlainLoopPicksAndNothingElse) {
  const struct {
    int in_pixels;
    int out_pixels;
  } scales[] = {{640, 512}, {512, 640}, {20, 20}, {7, 40}, {40, 7}, {33, 25}, {9, 12}, {100, 51}};
  std::vector<std::vector<int>> choices;
  for (const auto& scale : scales) {
    std::vector<int> offsets;
    for (int i = 0; i < scale.out_pixels; ++i) {
      offsets.push_back((2 * i + 1) * scale.in_pixels / (2 * scale.out_pixels) * 3);
    }
    choices.push_back(offsets);
  }
  std::vector<int> scattered;
  for (int i = 0; i < 37; ++i) scattered.push_back((i * 7919) % 29 * 3);
  choices.push_back(scattered);
  for (const std::vector<int>& offsets : choices) {
    const int widest = *std::max_element(offsets.begin(), offsets.end()) / 3 + 1;
    SCOPED_TRACE(std::to_string(widest) + " pixels into " + std::to_string(offsets.size()));
    // The input row ends where the buffer ends, so a read past it would
    // leave the buffer (and show under the address sanitizer).
    std::vector<std::uint8_t> in(static_cast<std::size_t>(widest) * 3);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const PixelPicker picker(offsets, in.size());
    std::vector<std::uint8_t> picked(offsets.size() * 3 + 8, 0xA5);
    std::vector<std::uint8_t> in_order = picked;
    picker.Pick(in.data(), picked.data() + 4);
    picker.PickInOrder(in.data(), in_order.data() + 4);
    EXPECT_EQ(picked, in_order);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      ASSERT_EQ(in_order[4 + 3 * i], in[static_cast<std::size_t>(offsets[i])]) << "pixel " << i;
    }
  }
}

namespace fs = std::filesystem;
using testing::RunUnprivileged;
using testutil::PngImage;
using testutil::ReadPng;

const fs::path kSuite = fs::path(POMURINO_TESTDATA) / "bmpsuite";
const fs::path kMalformed = fs::path(POMURINO_TEST_FIXTURES) / "malformed";

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The .bmp files of a folder, by name.
std::vector<fs::path> BmpFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kFileNotFound:
      return "kFileNotFound";
    case FailureKind::kNotAnImage:
      return "kNotAnImage";
    case FailureKind::kUnsupportedKind:
      return "kUnsupportedKind";
    case FailureKind::kTooLarge:
      return "kTooLarge";
    case FailureKind::kOutOfMemory:
      return "kOutOfMemory";
    case FailureKind::kCannotCreate:
      return "kCannotCreate";
    case FailureKind::kWriteFailed:
      return "kWriteFailed";
    case FailureKind::kBadArgument:
      return "kBadArgument";
    case FailureKind::kDeviceFailure:
      return "kDeviceFailure";
    case FailureKind::kDeviceOutOfMemory:
      return "kDeviceOutOfMemory";
    case FailureKind::kOverflow:
      return "kOverflow";
    case FailureKind::kPartMissing:
      return "kPartMissing";
    case FailureKind::kPartNotTrusted:
      return "kPartNotTrusted";
  }
  return "?";
}

// Every pixel within `tolerance` per channel of the reference. Pixels the
// reference shows fully transparent have no defined colour and are skipped:
// our pictures are opaque, and the alpha of the file is ignored.
::testing::AssertionResult MatchesReference(const Bitmap& bitmap, const PngImage& reference,
                                            int tolerance) {
  if (bitmap.width() != reference.width || bitmap.height() != reference.height) {
    return ::testing::AssertionFailure()
           << "size " << bitmap.width() << "x" << bitmap.height() << ", reference "
           << reference.width << "x" << reference.height;
  }
  int differing = 0;
  int worst = 0;
  std::string first;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * reference.width + x;
      if (!reference.alpha.empty() && reference.alpha[at] == 0) continue;
      const Rgb got = bitmap.pixel(x, y);
      const std::uint8_t* want =
          reference.rgb.data() + (static_cast<std::size_t>(y) * reference.width + x) * 3;
      const int d = std::max(
          {std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
      worst = std::max(worst, d);
      if (d > tolerance) {
        if (differing++ == 0) {
          first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " +
                  std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                  std::to_string(got.b) + " want " + std::to_string(want[0]) + "," +
                  std::to_string(want[1]) + "," + std::to_string(want[2]);
        }
      }
    }
  }
  if (differing > 0) {
    return ::testing::AssertionFailure() << differing << " pixels differ by more than " << tolerance
                                         << " (worst " << worst << "); first " << first;
  }
  return ::testing::AssertionSuccess();
}

// Loads `bmp` and compares it with the first of `references` it matches.
void ExpectLoadsAs(const fs::path& bmp, const std::vector<std::string>& references, int tolerance) {
  auto bitmap = ReadBmpFile(bmp);
  ASSERT_TRUE(bitmap.ok()) << "refused: " << bitmap.failure().message;
  std::string mismatches;
  for (const std::string& name : references) {
    std::string error;
    const std::optional<PngImage> reference = ReadPng(kSuite / "reference" / name, &error);
    ASSERT_TRUE(reference) << error;
    const auto match = MatchesReference(bitmap.value(), *reference, tolerance);
    if (match) return;
    mismatches += name + ": " + match.message() + "\n";
  }
  ADD_FAILURE() << "matches no reference:\n" << mismatches;
}

// ---------------------------------------------------------------------------
// The BMP Suite (see tests/data/bmpsuite/README.md).

struct SuiteReference {
  std::vector<std::string> references;  // any one of them
  int tolerance = 0;                    // exact for every good file
};

// good/: the reference each file must match, from the README's table.
const std::map<std::string, SuiteReference> kGood = {
    {"pal1.bmp", {{"pal1.png"}}},
    {"pal1bg.bmp", {{"pal1bg.png"}}},
    {"pal1wb.bmp", {{"pal1.png"}}},
    {"pal4.bmp", {{"pal4.png"}}},
    {"pal4gs.bmp", {{"pal4gs.png"}}},
    {"pal4rle.bmp", {{"pal4.png"}}},
    {"pal8-0.bmp", {{"pal8.png"}}},
    {"pal8.bmp", {{"pal8.png"}}},
    {"pal8gs.bmp", {{"pal8gs.png"}}},
    {"pal8nonsquare.bmp", {{"pal8nonsquare-e.png"}}},  // the stored pixels, not the aspect view
    {"pal8os2.bmp", {{"pal8.png"}}},
    {"pal8rle.bmp", {{"pal8.png"}}},
    {"pal8topdown.bmp", {{"pal8.png"}}},
    {"pal8v4.bmp", {{"pal8.png"}}},
    {"pal8v5.bmp", {{"pal8.png"}}},
    {"pal8w124.bmp", {{"pal8w124.png"}}},
    {"pal8w125.bmp", {{"pal8w125.png"}}},
    {"pal8w126.bmp", {{"pal8w126.png"}}},
    {"rgb16-565.bmp", {{"rgb16-565.png"}}},
    {"rgb16-565pal.bmp", {{"rgb16-565.png"}}},
    {"rgb16.bmp", {{"rgb16.png"}}},
    {"rgb16bfdef.bmp", {{"rgb16.png"}}},
    {"rgb24.bmp", {{"rgb24.png"}}},
    {"rgb24pal.bmp", {{"rgb24.png"}}},
    {"rgb32.bmp", {{"rgb24.png"}}},
    {"rgb32bf.bmp", {{"rgb24.png"}}},
    {"rgb32bfdef.bmp", {{"rgb24.png"}}},
};

TEST(BmpSuite, EveryGoodFileMatchesItsReference) {
  const auto files = BmpFilesIn(kSuite / "good");
  EXPECT_EQ(files.size(), kGood.size());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto it = kGood.find(file.filename().string());
    ASSERT_NE(it, kGood.end()) << "a good file without a reference in this table";
    ExpectLoadsAs(file, it->second.references, it->second.tolerance);
  }
}

TEST(BmpSuite, EveryBadFileIsRefused) {
  // Refused as malformed, except the one whose size is over the limit.
  const std::map<std::string, FailureKind> kExceptions = {
      {"reallybig.bmp", FailureKind::kTooLarge},
  };
  auto files = BmpFilesIn(kSuite / "bad");
  EXPECT_EQ(files.size(), 20u);
  files.push_back(kSuite / "related" / "ba-bm.bmp");  // an OS/2 bitmap array, not a BMP
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto bitmap = ReadBmpFile(file);
    ASSERT_FALSE(bitmap.ok()) << "loaded " << bitmap.value().width() << "x"
                              << bitmap.value().height();
    const auto it = kExceptions.find(file.filename().string());
    const FailureKind expected = it == kExceptions.end() ? FailureKind::kNotAnImage : it->second;
    EXPECT_EQ(bitmap.failure().kind, expected)
        << KindName(bitmap.failure().kind) << ": " << bitmap.failure().message;
  }
}

// questionable/: what we decided for each file. Every one either loads and
// matches a reference, or is refused as malformed; none may crash.
struct QuestionableCase {
  bool loads = true;
  std::vector<std::string> references;  // empty: loads, but nothing to compare with
  int tolerance = 0;
};

const std::map<std::string, QuestionableCase> kQuestionable = {
    // Refused: compressions and depths we do not decode.
    {"pal1huffmsb.bmp", {false, {}}},      // OS/2 Huffman 1D (fax) coding
    {"rgb24jpeg.bmp", {false, {}}},        // BI_JPEG: a JPEG stream as pixel data
    {"rgb24png.bmp", {false, {}}},         // BI_PNG: a PNG stream as pixel data
    {"rgba64.bmp", {false, {}}},           // 64 bits per pixel, linear light
    {"pal8oversizepal.bmp", {false, {}}},  // 300 colour-table entries at 8 bits
    // Loaded.
    {"pal1p1.bmp", {true, {"pal1p1.png"}}},
    {"pal2.bmp", {true, {"pal2.png"}}},  // 2 bits per pixel (Windows CE)
    {"pal2color.bmp", {true, {"pal2color.png"}}},
    // Unset RLE pixels are palette entry 0: the "-0" references.
    {"pal4rlecut.bmp", {true, {"pal4rlecut-0.png"}}},
    {"pal4rletrns.bmp", {true, {"pal4rletrns-0.png"}}},
    {"pal8rlecut.bmp", {true, {"pal8rlecut-0.png"}}},
    {"pal8rletrns.bmp", {true, {"pal8rletrns-0.png"}}},
    {"pal8offs.bmp", {true, {"pal8.png"}}},
    {"pal8os2-hs.bmp", {true, {"pal8.png"}}},  // bfSize too small: the real size counts
    {"pal8os2-sz.bmp", {true, {"pal8.png"}}},
    {"pal8os2sp.bmp", {true, {"pal8.png"}}},
    {"pal8os2v2-16.bmp", {true, {"pal8.png"}}},
    {"pal8os2v2-40sz.bmp", {true, {"pal8.png"}}},
    {"pal8os2v2-sz.bmp", {true, {"pal8.png"}}},
    {"pal8os2v2.bmp", {true, {"pal8.png"}}},
    {"rgb16-231.bmp", {true, {"rgb16-231.png"}}},
    {"rgb16-3103.bmp", {true, {"rgb16-3103.png"}}},
    {"rgb16faketrns.bmp", {true, {"rgb16.png"}}},  // the unused top bit is not alpha
    {"rgb24largepal.bmp", {true, {"rgb24.png"}}},
    {"rgb24lprof.bmp", {true, {"rgb24.png"}}},
    {"rgb24rle24.bmp", {true, {"pal8.png"}}},  // OS/2 RLE24
    // 11 and 10-bit channels from a finer source than the 8-bit reference,
    // which rounded that source on its own: 1 apart in 128 pixels.
    {"rgb32-111110.bmp", {true, {"rgb24.png"}, 1}},
    {"rgb32-7187.bmp", {true, {"rgb32-7187.png"}}},  // 16-bit reference, exact after rounding
    {"rgb32-xbgr.bmp", {true, {"rgb24.png"}}},
    {"rgb32fakealpha.bmp", {true, {"rgb24.png"}}},
    {"rgb32h52.bmp", {true, {"rgb24.png"}}},
    // Alpha is ignored: the colour channels match the references' colour.
    {"rgba16-1924.bmp", {true, {"rgba16-1924.png"}}},
    {"rgba16-4444.bmp", {true, {"rgba16-4444.png"}}},
    {"rgba16-5551.bmp", {true, {"rgba16-5551.png"}}},
    {"rgba32-1.bmp", {true, {"rgba32.png"}}},
    {"rgba32-1010102.bmp", {true, {"rgba32-1010102.png"}}},
    {"rgba32-2.bmp", {true, {"rgba32.png"}}},
    {"rgba32-61754.bmp", {true, {"rgba32-61754.png"}}},  // 16-bit reference
    {"rgba32-81284.bmp", {true, {"rgba32-81284.png"}}},  // 16-bit reference
    {"rgba32abf.bmp", {true, {"rgba32.png"}}},           // BI_ALPHABITFIELDS
    {"rgba32h56.bmp", {true, {"rgba32.png"}}},
};

TEST(BmpSuite, EveryQuestionableFileLoadsOrIsRefusedAsDecided) {
  const auto files = BmpFilesIn(kSuite / "questionable");
  EXPECT_EQ(files.size(), kQuestionable.size());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto it = kQuestionable.find(file.filename().string());
    ASSERT_NE(it, kQuestionable.end()) << "a questionable file without a decision in this table";
    const QuestionableCase& decision = it->second;
    if (!decision.loads) {
      auto bitmap = ReadBmpFile(file);
      ASSERT_FALSE(bitmap.ok());
      EXPECT_EQ(bitmap.failure().kind, FailureKind::kNotAnImage) << bitmap.failure().message;
    } else if (decision.references.empty()) {
      auto bitmap = ReadBmpFile(file);
      EXPECT_TRUE(bitmap.ok()) << bitmap.failure().message;
    } else {
      ExpectLoadsAs(file, decision.references, decision.tolerance);
    }
  }
}

TEST(BmpSuite, HeadersAloneGiveSizeAndDepth) {
  const auto bytes = ReadBytes(kSuite / "good" / "pal8nonsquare.bmp");
  auto info = DecodeBmpInfo(bytes);
  ASSERT_TRUE(info.ok()) << info.failure().message;
  EXPECT_EQ(info.value().width, 127);
  EXPECT_EQ(info.value().height, 32);
  EXPECT_EQ(info.value().bits_per_pixel, 8);

  auto big = DecodeBmpInfo(ReadBytes(kSuite / "bad" / "reallybig.bmp"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.failure().kind, FailureKind::kTooLarge);
}

// Cutting a good file short anywhere (and making bfSize agree, so that the
// cut itself must be noticed) never crashes; every cut that loses more than
// the last row's padding is refused, unless it is run-length data whose
// declared size was removed too, which may load with unset pixels.
TEST(BmpSuite, CutsOfGoodFilesAreRefusedWithoutCrashing) {
  for (const fs::path& file : BmpFilesIn(kSuite / "good")) {
    SCOPED_TRACE(file.filename().string());
    const auto whole = ReadBytes(file);
    std::vector<std::uint8_t> file_bytes = whole;  // patched in place, decoded in part
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::span<const std::uint8_t> cut(file_bytes.data(), length);
      std::copy(whole.begin() + 2, whole.begin() + 38, file_bytes.begin() + 2);
      for (int i = 0; i < 4; ++i) file_bytes[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
      const bool pixel_rows_lost = length + 3 < whole.size();
      auto bitmap = DecodeBmp(cut);
      if (pixel_rows_lost) {
        EXPECT_FALSE(bitmap.ok()) << "cut at " << length;
      }
      // Without biSizeImage, run-length data may end anywhere.
      for (int i = 34; i < 38; ++i) file_bytes[i] = 0;
      (void)DecodeBmp(cut);
    }
  }
}

// ---------------------------------------------------------------------------
// Our own malformed files (tests/data/malformed, written by make_fixtures.py),
// each named after its fault. Those named "too-large-*" are within the format
// but over the pixel limit; all others are malformed.

TEST(BmpMalformed, EveryFixtureIsRefusedWithItsKind) {
  const auto files = BmpFilesIn(kMalformed);
  EXPECT_GE(files.size(), 50u);
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    auto bitmap = ReadBmpFile(file);
    ASSERT_FALSE(bitmap.ok()) << "loaded " << bitmap.value().width() << "x"
                              << bitmap.value().height();
    const FailureKind expected =
        name.starts_with("too-large-") ? FailureKind::kTooLarge : FailureKind::kNotAnImage;
    EXPECT_EQ(bitmap.failure().kind, expected)
        << KindName(bitmap.failure().kind) << ": " << bitmap.failure().message;
  }
}

// A 2 x 2 picture, 24 bits, as the smallest complete file.
constexpr std::array<std::uint8_t, 70> kTwoByTwo = {
    'B', 'M',                        // bfType
    70,  0,   0,   0,                // bfSize
    0,   0,                          // bfReserved1
    0,   0,                          // bfReserved2
    54,  0,   0,   0,                // bfOffBits
    40,  0,   0,   0,                // biSize
    2,   0,   0,   0,                // biWidth
    2,   0,   0,   0,                // biHeight: bottom-up
    1,   0,                          // biPlanes
    24,  0,                          // biBitCount
    0,   0,   0,   0,                // biCompression: BI_RGB
    0,   0,   0,   0,                // biSizeImage: 0, allowed for BI_RGB
    0,   0,   0,   0,                // biXPelsPerMeter
    0,   0,   0,   0,                // biYPelsPerMeter
    0,   0,   0,   0,                // biClrUsed
    0,   0,   0,   0,                // biClrImportant
    0,   0,   255, 0, 255, 0, 0, 0,  // bottom row: red, green (blue, green, red), padding
    255, 0,   0,   1, 2,   3, 0, 0,  // top row: blue, (3, 2, 1), padding
};
static_assert(kTwoByTwo.size() == 14 + 40 + 2 * 8);

TEST(BmpDecode, SmallestFileGivesItsPixels) {
  auto bitmap = DecodeBmp(kTwoByTwo);
  ASSERT_TRUE(bitmap.ok()) << bitmap.failure().message;
  EXPECT_EQ(bitmap.value().pixel(0, 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(bitmap.value().pixel(1, 1), (Rgb{0, 255, 0}));
  EXPECT_EQ(bitmap.value().pixel(0, 0), (Rgb{0, 0, 255}));
  EXPECT_EQ(bitmap.value().pixel(1, 0), (Rgb{3, 2, 1}));
}

// One changed field of the smallest file per row; the label says why.
TEST(BmpDecode, SingleFieldFaultsOfTheSmallestFile) {
  struct Case {
    const char* why;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    bool loads;
    FailureKind kind = FailureKind::kNotAnImage;
  };
  const std::vector<Case> cases = {
      {"bfSize smaller than the file: the real size counts", 2, {54, 0, 0, 0}, true},
      {"bfSize one byte over the file", 2, {71, 0, 0, 0}, false},
      {"reserved fields hold an OS/2 hotspot: ignored", 6, {5, 0, 7, 0}, true},
      {"bfOffBits leaves only part of the last row", 10, {58, 0, 0, 0}, false},
      {"bfOffBits leaves the last row without its padding", 10, {56, 0, 0, 0}, true},
      {"biSizeImage exact", 34, {16, 0, 0, 0}, true},
      {"biSizeImage one byte past the end", 34, {17, 0, 0, 0}, false},
      {"top-down rows", 22, {0xFE, 0xFF, 0xFF, 0xFF}, true},
      {"width 65536: over the side limit", 18, {0, 0, 1, 0}, false, FailureKind::kTooLarge},
      {"height 65536 top-down: over the side limit",
       22,
       {0, 0, 0xFF, 0xFF},
       false,
       FailureKind::kTooLarge},
      {"resolution at the cap", 38, {0x40, 0x42, 0x0F, 0}, true},
      {"resolution one over the cap", 38, {0x41, 0x42, 0x0F, 0}, false},
      {"colours used at 24 bits: an optional table, ignored", 46, {0, 1, 0, 0}, true},
      {"BI_BITFIELDS at 24 bits", 30, {3, 0, 0, 0}, false},
      {"OS/2 2.x compression numbering does not apply to a 40-byte header",
       30,
       {4, 0, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint8_t> file(kTwoByTwo.begin(), kTwoByTwo.end());
    std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.offset);
    auto bitmap = DecodeBmp(file);
    ASSERT_EQ(bitmap.ok(), c.loads) << (bitmap.ok() ? "loaded" : bitmap.failure().message);
    if (!c.loads) {
      EXPECT_EQ(bitmap.failure().kind, c.kind) << bitmap.failure().message;
    }
  }
}

// A 4 x 3 RLE8 picture whose stream skips pixels: they become entry 0.
TEST(BmpDecode, PixelsAnRleStreamSkipsArePaletteEntryZero) {
  std::vector<std::uint8_t> file = {
      'B', 'M',          // bfType
      0, 0, 0, 0,        // bfSize: patched below
      0, 0, 0, 0,        // bfReserved1, bfReserved2
      54 + 12, 0, 0, 0,  // bfOffBits: after three palette entries
      40, 0, 0, 0,       // biSize
      4, 0, 0, 0,        // biWidth
      3, 0, 0, 0,        // biHeight: bottom-up, as RLE must be
      1, 0,              // biPlanes
      8, 0,              // biBitCount
      1, 0, 0, 0,        // biCompression: BI_RLE8
      0, 0, 0, 0,        // biSizeImage: 0, the stream runs to the end of the file
      0, 0, 0, 0,        // biXPelsPerMeter
      0, 0, 0, 0,        // biYPelsPerMeter
      3, 0, 0, 0,        // biClrUsed
      0, 0, 0, 0,        // biClrImportant
      9, 9, 9, 0,        // entry 0: grey (blue, green, red, reserved)
      0, 0, 255, 0,      // entry 1: red
      255, 0, 0, 0,      // entry 2: blue
      // Bottom row: two red pixels, then end of line.
      2, 1, 0, 0,
      // Middle row: delta 1 right, 1 up (to the top row), then one blue pixel.
      0, 2, 1, 1, 1, 2, 0, 1,  // end of bitmap
  };
  file[2] = static_cast<std::uint8_t>(file.size());
  auto bitmap = DecodeBmp(file);
  ASSERT_TRUE(bitmap.ok()) << bitmap.failure().message;
  const Rgb grey{9, 9, 9}, red{255, 0, 0}, blue{0, 0, 255};
  const std::array<std::array<Rgb, 4>, 3> expected = {{
      {grey, blue, grey, grey},  // top row
      {grey, grey, grey, grey},  // skipped entirely
      {red, red, grey, grey},    // bottom row
  }};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(bitmap.value().pixel(x, y), expected[y][x]) << x << "," << y;
  }
}

// ---------------------------------------------------------------------------
// Reading files.

// A private folder for the tests that read or write files, gone afterwards.
class BmpFolder : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test may have taken the write permission away; removal needs it.
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // Names in the folder other than `keep`.
  std::vector<std::string> StrayFiles(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  pomurino::testing::TemporaryFolder temporary_;
  const fs::path folder_ = temporary_.path();
};

class BmpReadFile : public BmpFolder {
 protected:
  fs::path Write(const std::string& name, std::span<const std::uint8_t> bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// What a reader made of a file: loaded at a size, or refused with a kind.
std::string Outcome(Result<Bitmap> read) {
  if (!read.ok()) return KindName(read.failure().kind);
  return std::to_string(read.value().width()) + "x" + std::to_string(read.value().height());
}

// The headers a file is refused on before it is read whole: the answer must be
// the one the same bytes give from memory, whatever else they get wrong.
TEST_F(BmpReadFile, HeadersRefusedBeforeTheWholeReadGiveTheAnswerOfTheBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> changes;  // offset, bytes
    std::size_t length;  // of the file, cut or padded with zeros
    const char* outcome;
  };
  const std::uint8_t k70000[] = {0x70, 0x11, 0x01, 0};
  const std::vector<std::uint8_t> wide(std::begin(k70000), std::end(k70000));
  const std::vector<Case> cases = {
      {"no signature, 70000 x 1",
       {{0, {'X', 'X'}}, {18, wide}, {22, {1, 0, 0, 0}}},
       64,
       "kNotAnImage"},
      {"70000 x 1", {{18, wide}, {22, {1, 0, 0, 0}}}, 64, "kTooLarge"},
      {"70000 x 1 and two planes: the size is checked first",
       {{18, wide}, {22, {1, 0, 0, 0}}, {26, {2, 0}}},
       64,
       "kTooLarge"},
      {"unknown header size, 70000 x 1", {{14, {41, 0, 0, 0}}, {18, wide}}, 64, "kNotAnImage"},
      {"pixel offset past the end, 70000 x 1", {{10, {0, 1, 0, 0}}, {18, wide}}, 64, "kNotAnImage"},
      {"info header cut short", {}, 40, "kNotAnImage"},
      {"core header, 65535 x 65535",
       {{14, {12, 0, 0, 0}}, {18, {0xFF, 0xFF, 0xFF, 0xFF}}, {22, {1, 0, 24, 0}}},
       64,
       "kTooLarge"},
      {"V5 header over the end of a 100-byte file",
       {{14, {124, 0, 0, 0}}, {10, {54, 0, 0, 0}}},
       100,
       "kNotAnImage"},
      {"the smallest file", {}, kTwoByTwo.size(), "2x2"},
      {"the smallest file without its last row", {}, 62, "kNotAnImage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes(kTwoByTwo.begin(), kTwoByTwo.end());
    bytes.resize(c.length);
    for (const auto& [offset, change] : c.changes) {
      std::copy(change.begin(), change.end(), bytes.begin() + offset);
    }
    EXPECT_EQ(Outcome(DecodeBmp(bytes)), c.outcome) << "from memory";
    EXPECT_EQ(Outcome(ReadBmpFile(Write("case.bmp", bytes))), c.outcome) << "from the file";
  }
}

// Every file of the suite and of our fixtures: one answer from the file and
// from its bytes.
TEST(BmpRead, EveryTestFileGivesOneAnswerFromFileAndMemory) {
  std::vector<fs::path> files = BmpFilesIn(kMalformed);
  for (const char* folder : {"good", "bad", "questionable", "related"}) {
    const auto more = BmpFilesIn(kSuite / folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  EXPECT_GE(files.size(), 140u);
  for (const fs::path& file : files) {
    EXPECT_EQ(Outcome(ReadBmpFile(file)), Outcome(DecodeBmp(ReadBytes(file)))) << file;
  }
}

TEST(BmpRead, MissingFileAndFolderAreNotFound) {
  auto missing = ReadBmpFile(kSuite / "no-such-file.bmp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, FailureKind::kFileNotFound);
  auto folder = ReadBmpFile(kSuite / "good");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.failure().kind, FailureKind::kFileNotFound);
}

TEST(BmpRead, DeviceIsNotAnImage) {
  auto device = ReadBmpFile("/dev/null");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.failure().kind, FailureKind::kNotAnImage);
}

// ---------------------------------------------------------------------------
// Writing files.

class BmpWrite : public BmpFolder {};

Bitmap Gradient(int width, int height) {
  auto bitmap = Bitmap::Uninitialized(width, height);
  EXPECT_TRUE(bitmap.ok());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bitmap.value().set_pixel(x, y,
                               {static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
                                static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)),
                                static_cast<std::uint8_t>((x * 7 + y * 13) % 256)});
    }
  }
  return std::move(bitmap).value();
}

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}

TEST_F(BmpWrite, RoundTripOfAPaddedGradient) {
  // 47 pixels x 3 bytes = 141: every row needs 3 bytes of padding.
  const Bitmap picture = Gradient(47, 33);
  const fs::path path = folder_ / "gradient.bmp";
  ASSERT_TRUE(WriteBmpFile(picture, path, Durability::kScratch).ok());

  const auto bytes = ReadBytes(path);
  constexpr std::uint32_t kStride = 144;
  ASSERT_EQ(bytes.size(), 54 + kStride * 33);
  EXPECT_EQ(bytes[0], 'B');  // bfType
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Le(bytes, 2, 4), bytes.size());   // bfSize
  EXPECT_EQ(Le(bytes, 6, 2), 0u);             // bfReserved1
  EXPECT_EQ(Le(bytes, 8, 2), 0u);             // bfReserved2
  EXPECT_EQ(Le(bytes, 10, 4), 54u);           // bfOffBits
  EXPECT_EQ(Le(bytes, 14, 4), 40u);           // biSize
  EXPECT_EQ(Le(bytes, 18, 4), 47u);           // biWidth
  EXPECT_EQ(Le(bytes, 22, 4), 33u);           // biHeight: positive, bottom-up
  EXPECT_EQ(Le(bytes, 26, 2), 1u);            // biPlanes
  EXPECT_EQ(Le(bytes, 28, 2), 24u);           // biBitCount
  EXPECT_EQ(Le(bytes, 30, 4), 0u);            // biCompression
  EXPECT_EQ(Le(bytes, 34, 4), kStride * 33);  // biSizeImage
  EXPECT_EQ(Le(bytes, 38, 4), 0u);            // biXPelsPerMeter
  EXPECT_EQ(Le(bytes, 42, 4), 0u);            // biYPelsPerMeter
  EXPECT_EQ(Le(bytes, 46, 4), 0u);            // biClrUsed
  EXPECT_EQ(Le(bytes, 50, 4), 0u);            // biClrImportant
  // The first stored row is the bottom one, blue first, then zero padding.
  const Rgb bottom_left = picture.pixel(0, 32);
  EXPECT_EQ(bytes[54], bottom_left.b);
  EXPECT_EQ(bytes[55], bottom_left.g);
  EXPECT_EQ(bytes[56], bottom_left.r);
  for (int y = 0; y < 33; ++y) {
    for (std::uint32_t p = 141; p < kStride; ++p) EXPECT_EQ(bytes[54 + y * kStride + p], 0);
  }

  auto back = ReadBmpFile(path);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  ASSERT_EQ(back.value().width(), 47);
  ASSERT_EQ(back.value().height(), 33);
  for (int y = 0; y < 33; ++y) {
    for (int x = 0; x < 47; ++x)
      ASSERT_EQ(back.value().pixel(x, y), picture.pixel(x, y)) << x << "," << y;
  }
}

TEST_F(BmpWrite, PageOf512By768HasTheSizeOfItsHeadersAndRows) {
  auto page = Bitmap::Filled(512, 768, kWhite);
  ASSERT_TRUE(page.ok());
  const fs::path path = folder_ / "page.bmp";
  ASSERT_TRUE(WriteBmpFile(page.value(), path).ok());
  EXPECT_EQ(fs::file_size(path), 1'179'702u);
}

TEST_F(BmpWrite, MissingFolderCannotBeCreated) {
  const Bitmap picture = Gradient(3, 3);
  const Status status = WriteBmpFile(picture, folder_ / "missing" / "x.bmp");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, FailureKind::kCannotCreate);
}

TEST_F(BmpWrite, EmptyPictureIsABadArgument) {
  const Status status = WriteBmpFile(Bitmap(), folder_ / "empty.bmp");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, FailureKind::kBadArgument);
  EXPECT_FALSE(fs::exists(folder_ / "empty.bmp"));
}

TEST_F(BmpWrite, ReadOnlyFolderLeavesTheOldFile) {
  RunUnprivileged(folder_, [&] {
    const fs::path path = folder_ / "old.bmp";
    ASSERT_TRUE(WriteBmpFile(Gradient(5, 5), path).ok());
    const auto before = ReadBytes(path);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    const Status status = WriteBmpFile(Gradient(9, 9), path);
    fs::permissions(folder_, fs::perms::owner_all);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().kind, FailureKind::kCannotCreate);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(StrayFiles("old.bmp").empty());
  });
}

// A write that fails half-way (the file-size limit, which binds root too)
// leaves the old file as it was and no temporary file behind.
TEST_F(BmpWrite, FailedWriteLeavesTheOldFile) {
  const fs::path path = folder_ / "old.bmp";
  ASSERT_TRUE(WriteBmpFile(Gradient(5, 5), path).ok());
  const auto before = ReadBytes(path);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status = WriteBmpFile(Gradient(512, 768), path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, FailureKind::kWriteFailed);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_TRUE(StrayFiles("old.bmp").empty());
}

// The writer behind a picture being made: rows handed over in any order, from
// two threads, give the bytes of the file written at once.
TEST_F(BmpWrite, RowsWrittenBehindInAnyOrderGiveTheSameFile) {
  const Bitmap picture = Gradient(47, 333);  // padded rows, several chunks
  ASSERT_TRUE(WriteBmpFile(picture, folder_ / "whole.bmp", Durability::kScratch).ok());
  const fs::path path = folder_ / "behind.bmp";
  {
    BmpWriteBehind writer(picture, path);
    // One thread hands over batches of 7 rows from the top, the other single
    // rows from the bottom; they meet in the middle.
    std::jthread from_top([&] {
      for (int y = 0; y < 161; y += 7) writer.RowsDone(y, 7);
    });
    for (int y = 332; y >= 161; --y) writer.RowsDone(y, 1);
    from_top.join();
    EXPECT_FALSE(fs::exists(path)) << "named before every row was written";
    const Status status = writer.Finish();
    ASSERT_TRUE(status.ok()) << status.failure().message;
  }
  EXPECT_EQ(ReadBytes(path), ReadBytes(folder_ / "whole.bmp"));
}

// An unfinished picture, or a write that fails, leaves the old file as it was
// and nothing else behind.
TEST_F(BmpWrite, WritingBehindAPictureNeverCompletedLeavesTheOldFile) {
  const struct {
    const char* why;
    int rows_done;
    bool finish;
    bool small_file_limit;
  } cases[] = {
      {"given up half-way", 384, false, false},
      {"finished with rows missing", 767, true, false},
      {"over the file-size limit", 768, true, true},
  };
  const Bitmap picture = Gradient(512, 768);
  const fs::path path = folder_ / "old.bmp";
  ASSERT_TRUE(WriteBmpFile(Gradient(5, 5), path).ok());
  const auto before = ReadBytes(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.small_file_limit) {
      rlimit small = saved;
      small.rlim_cur = 4096;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    {
      BmpWriteBehind writer(picture, path);
      for (int y = 0; y < c.rows_done; ++y) writer.RowsDone(y, 1);
      if (c.finish) {
        const Status status = writer.Finish();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.failure().kind, FailureKind::kWriteFailed);
      }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(StrayFiles("old.bmp").empty());
  }
}

}  // namespace
}  // namespace pomurino
