#include "image/image_conversion.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>

#include "image/bmp_file.h"
#include "support/in_child.h"
#include "support/png_reader.h"
#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

fs::path TestData(std::string_view relative) {
  return fs::path(POMURINO_TESTDATA) / "jpeg" / relative;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "test file missing: " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

Result<Bitmap> DecodeTestFile(std::string_view relative) {
  return DecodeJpeg(ReadBytes(TestData(relative)));
}

// A reference rendering as a picture.
Bitmap ReadReference(const fs::path& path) {
  std::string error;
  const auto png = testutil::ReadPng(path, &error);
  if (!png) {
    ADD_FAILURE() << error;
    return {};
  }
  auto bitmap = Bitmap::Uninitialized(png->width, png->height);
  for (int y = 0; y < png->height; ++y) {
    std::copy_n(png->rgb.data() + y * bitmap.value().row_bytes(), bitmap.value().row_bytes(),
                bitmap.value().row(y));
  }
  return std::move(bitmap).value();
}

// Channel differences over a block of two pictures of the same size.
struct Difference {
  double mean = 0;
  int max = 0;
};

Difference Compare(const Bitmap& a, const Bitmap& b, Rect block) {
  std::int64_t sum = 0;
  int max = 0;
  for (int y = block.y; y < block.bottom(); ++y) {
    const std::uint8_t* p = a.row(y) + block.x * 3;
    const std::uint8_t* q = b.row(y) + block.x * 3;
    for (int i = 0; i < block.width * 3; ++i) {
      const int d = std::abs(p[i] - q[i]);
      sum += d;
      max = std::max(max, d);
    }
  }
  return {static_cast<double>(sum) / (static_cast<double>(block.width) * block.height * 3), max};
}

Difference Compare(const Bitmap& a, const Bitmap& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  if (a.width() != b.width() || a.height() != b.height()) return {255, 255};
  return Compare(a, b, a.bounds());
}

// A folder of its own per test, removed with everything in it afterwards.
class JpegFileTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder temporary_;
  const fs::path folder_ = temporary_.path();
};

// ---------------------------------------------------------------------------
// Files that decode, with the size a photo viewer shows them at.

struct DecodableCase {
  std::string file;
  int width, height;
};

std::ostream& operator<<(std::ostream& out, const DecodableCase& c) {
  return out << c.file;
}

class JpegDecodes : public ::testing::TestWithParam<DecodableCase> {};

TEST_P(JpegDecodes, AtItsDisplayedSize) {
  const DecodableCase& c = GetParam();
  auto picture = DecodeTestFile(c.file);
  ASSERT_TRUE(picture.ok()) << picture.failure().message;
  EXPECT_EQ(picture.value().width(), c.width);
  EXPECT_EQ(picture.value().height(), c.height);
}

std::vector<DecodableCase> DecodableFiles() {
  std::vector<DecodableCase> cases = {
      {"libjpeg-turbo/testorig.jpg", 227, 149},    // 4:2:0, partial MCUs at both edges
      {"libjpeg-turbo/testimgari.jpg", 227, 149},  // arithmetic coding
      {"made/grey.jpg", 127, 64},                  // greyscale
      {"made/photo.jpg", 480, 360},                // EXIF, orientation 1
      {"made/cmyk.jpg", 100, 100},                 // Adobe CMYK
      {"made/orientation-8-2x1.jpg", 1, 2},        // 2x1 stored, orientation 8
      {"made/progressive.jpg", 127, 64},           // progressive
      {"made/restarts.jpg", 127, 64},              // 4:4:4, restart interval 5
      {"made/extraneous-data.jpg", 127, 64},       // stray bytes before the end marker
      {"jpeg-decoder/reftest/grayscale_24x16_sampling2x2.jpg", 24, 16},
      {"jpeg-decoder/reftest/non-interleaved-mcu.jpg", 64, 16},
      {"jpeg-decoder/reftest/progressive-missing-ac.jpg", 8, 8},  // DC scan only: complete
      {"made/size-1x1.jpg", 1, 1},
      {"made/size-2x2.jpg", 2, 2},
      {"made/size-7x7.jpg", 7, 7},
      {"made/size-9x9.jpg", 9, 9},
      {"made/size-17x17.jpg", 17, 17},
      {"jpeg-decoder/crashtest/multiple-0xff-before-eoi.jpg", 640, 480},
      {"debian-photos/FreshFlower.jpg", 1600, 1203},     // progressive, odd height
      {"debian-photos/Path_2560x1600.jpg", 2560, 1600},  // EXIF without orientation
      {"debian-photos/Storm.jpg", 1920, 1280},
      {"debian-photos/seeding_by_Clements_Engelhardt.jpg", 5312, 2988},
  };
  for (int n = 0; n <= 8; ++n) {
    const std::string digit = std::to_string(n);
    cases.push_back({"exif-orientation-examples/Landscape_" + digit + ".jpg", 1800, 1200});
    cases.push_back({"exif-orientation-examples/Portrait_" + digit + ".jpg", 1200, 1800});
  }
  return cases;
}

std::string CaseName(const std::string& file) {
  std::string name = fs::path(file).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(TestData, JpegDecodes, ::testing::ValuesIn(DecodableFiles()),
                         [](const auto& info) { return CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// Files that must be refused, and how.

struct RefusedCase {
  const char* file;
  FailureKind kind;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
  return out << c.file;
}

class JpegRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JpegRefuses, WithTheRightKind) {
  auto picture = DecodeTestFile(GetParam().file);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.failure().kind, GetParam().kind) << picture.failure().message;
}

constexpr FailureKind kNotAnImage = FailureKind::kNotAnImage;

INSTANTIATE_TEST_SUITE_P(
    TestData, JpegRefuses,
    ::testing::Values(
        // Truncated or damaged picture data, which libjpeg would pad with grey.
        RefusedCase{"made/truncated-progressive.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/dc-predictor-overflow.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/subtract-with-overflow.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/reftest/partial_progressive.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/reftest/progressive-missing-dc.jpg", kNotAnImage},
        // Broken structure.
        RefusedCase{"jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/invalid-dimensions.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/null_height.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/missing-frame-image-1410.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/missing-sof.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/missing-sos.jpg", kNotAnImage},
        // A 186-byte file claiming 65535x65535.
        RefusedCase{"jpeg-decoder/crashtest/max_size.jpg", FailureKind::kTooLarge},
        // Valid JPEG that an 8-bit libjpeg does not decode: 12-bit, lossless.
        // A kind of its own, not damage.
        RefusedCase{"libjpeg-turbo/monkey12.jpg", FailureKind::kUnsupportedKind},
        RefusedCase{"jpeg-decoder/reftest/jpeg_lossless_sel1.jpg", FailureKind::kUnsupportedKind},
        // No JPEG at all: a PNG named .jpg, an empty file.
        RefusedCase{"made/png-named.jpg", kNotAnImage},
        RefusedCase{"jpeg-decoder/crashtest/empty.jpg", kNotAnImage}),
    [](const auto& info) { return CaseName(info.param.file); });

TEST(JpegDecode, RefusesEveryTruncatedCopy) {
  const std::vector<std::uint8_t> whole = ReadBytes(TestData("libjpeg-turbo/testorig.jpg"));
  ASSERT_TRUE(DecodeJpeg(whole).ok());
  const struct {
    std::size_t cut;
    const char* where;
  } cuts[] = {
      {2, "after the start marker"},
      {100, "inside the quantisation tables"},
      {whole.size() / 2, "halfway through the scan"},
      {whole.size() - 20, "near the end of the scan"},
      // All picture data is there; libjpeg cannot tell this from a cut scan.
      {whole.size() - 2, "without the end marker"},
  };
  for (const auto& c : cuts) {
    auto picture = DecodeJpeg(std::span(whole).first(c.cut));
    ASSERT_FALSE(picture.ok()) << c.where;
    EXPECT_EQ(picture.failure().kind, FailureKind::kNotAnImage) << c.where;
  }
}

// The offset of the first frame header (SOFn marker) of a JPEG stream.
std::size_t FrameHeaderOffset(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker >= 0xC0 && marker <= 0xC2) return i;
    i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  ADD_FAILURE() << "no frame header";
  return 0;
}

TEST(JpegDecode, RefusesOversizePicturesFromTheFrameHeader) {
  // Sizes libjpeg itself would accept, over our pixel limit only. Were the
  // picture decoded, the tiny scan would run out: kNotAnImage, not kTooLarge.
  const struct { int width, height; } sizes[] = {{16385, 16384}, {65500, 4100}, {4100, 65500}};
  const std::vector<std::uint8_t> original = ReadBytes(TestData("made/grey.jpg"));
  for (const auto& size : sizes) {
    std::vector<std::uint8_t> bytes = original;
    // SOF: marker (2), length (2), precision (1), height (2), width (2).
    const std::size_t sof = FrameHeaderOffset(bytes);
    bytes[sof + 5] = static_cast<std::uint8_t>(size.height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(size.height);
    bytes[sof + 7] = static_cast<std::uint8_t>(size.width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(size.width);
    auto picture = DecodeJpeg(bytes);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.failure().kind, FailureKind::kTooLarge) << size.width << "x" << size.height;
  }
}

// ---------------------------------------------------------------------------
// Pixels

TEST(JpegDecode, MatchesLibjpegRenderings) {
  // The references are ImageMagick's output through another libjpeg version;
  // libjpeg-turbo's integer DCT and upsampling differ from it by rounding
  // only, 3 at most in any channel. A swapped channel, a wrong grey expansion
  // or an uninverted CMYK file is off by far more.
  const struct {
    const char* folder;
    const char* reference_folder;
    const char* file;
  } files[] = {
      {"made", "made", "progressive"},
      {"made", "made", "grey"},
      {"made", "made", "restarts"},
      {"made", "made", "cmyk"},
      {"jpeg-decoder/reftest", "jpeg-decoder/reference", "grayscale_24x16_sampling2x2"},
      {"jpeg-decoder/reftest", "jpeg-decoder/reference", "progressive3"},
      {"jpeg-decoder/reftest", "jpeg-decoder/reference", "non-interleaved-mcu"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    auto picture = DecodeTestFile(std::string(f.folder) + "/" + f.file + ".jpg");
    ASSERT_TRUE(picture.ok());
    const Bitmap reference =
        ReadReference(TestData(std::string(f.reference_folder) + "/" + f.file + ".png"));
    const Difference d = Compare(picture.value(), reference);
    EXPECT_LE(d.max, 3);
    EXPECT_LE(d.mean, 0.5);
  }
}

TEST(JpegDecode, EveryOrientationShowsThePhotoUpright) {
  // The photos have their orientation digit written on them, so they are
  // compared block by block: 16 blocks, each within 6 on average of the
  // upright photo (the block holding the digit too); mirrored or flipped,
  // every block is 26 or more off.
  for (const char* kind : {"Landscape", "Portrait"}) {
    const std::string stem = std::string("exif-orientation-examples/") + kind + "_";
    auto upright = DecodeTestFile(stem + "1.jpg");
    ASSERT_TRUE(upright.ok());
    const int w = upright.value().width(), h = upright.value().height();
    for (int n : {0, 2, 3, 4, 5, 6, 7, 8}) {
      SCOPED_TRACE(stem + std::to_string(n));
      auto picture = DecodeTestFile(stem + std::to_string(n) + ".jpg");
      ASSERT_TRUE(picture.ok());
      ASSERT_EQ(picture.value().width(), w);
      ASSERT_EQ(picture.value().height(), h);
      for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
          const Rect block{bx * w / 4, by * h / 4, w / 4, h / 4};
          EXPECT_LE(Compare(picture.value(), upright.value(), block).mean, 10)
              << "block " << bx << "," << by;
        }
      }
    }
  }
}

// APP1 payloads holding EXIF IFD0 with a Make tag and then Orientation 6.
constexpr std::uint8_t kExifLittleEndian[] = {
    'E',  'x',  'i',  'f',  0, 0,  // EXIF identifier
    'I',  'I',  0x2A, 0x00,        // TIFF header: byte order, 42
    0x08, 0x00, 0x00, 0x00,        // offset of IFD0
    0x02, 0x00,                    // IFD0: number of entries
    0x0F, 0x01, 0x02, 0x00,        // Make, ASCII
    0x04, 0x00, 0x00, 0x00,        // count 4
    'C',  'a',  'm',  0,           // the text itself, as it fits the field
    0x12, 0x01, 0x03, 0x00,        // Orientation, SHORT
    0x01, 0x00, 0x00, 0x00,        // count 1
    0x06, 0x00, 0x00, 0x00,        // 6: turn 90 degrees clockwise to show
    0x00, 0x00, 0x00, 0x00,        // no next IFD
};
static_assert(sizeof kExifLittleEndian == 44);
constexpr std::uint8_t kExifBigEndian[] = {
    'E',  'x',  'i',  'f',  0, 0,  // EXIF identifier
    'M',  'M',  0x00, 0x2A,        // TIFF header: byte order, 42
    0x00, 0x00, 0x00, 0x08,        // offset of IFD0
    0x00, 0x02,                    // IFD0: number of entries
    0x01, 0x0F, 0x00, 0x02,        // Make, ASCII
    0x00, 0x00, 0x00, 0x04,        // count 4
    'C',  'a',  'm',  0,           // the text itself
    0x01, 0x12, 0x00, 0x03,        // Orientation, SHORT
    0x00, 0x00, 0x00, 0x01,        // count 1
    0x00, 0x06, 0x00, 0x00,        // 6, left-justified in the field
    0x00, 0x00, 0x00, 0x00,        // no next IFD
};
static_assert(sizeof kExifBigEndian == sizeof kExifLittleEndian);
constexpr std::size_t kOrientationValueAt = 36;  // in the little-endian payload

// A JPEG file with `payload` as an APP1 segment right after its start marker.
std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg,
                                   std::span<const std::uint8_t> payload) {
  const std::size_t length = payload.size() + 2;
  const std::uint8_t head[] = {0xFF,
                               0xD8,
                               0xFF,
                               0xE1,
                               static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)};
  std::vector<std::uint8_t> out(sizeof head + payload.size() + jpeg.size() - 2);
  auto next = std::copy(std::begin(head), std::end(head), out.begin());
  next = std::copy(payload.begin(), payload.end(), next);
  std::copy(jpeg.begin() + 2, jpeg.end(), next);
  return out;
}

TEST(JpegDecode, CmykMatchesItsRgbTwin) {
  // The same picture saved as Adobe CMYK and as RGB: two conversions and two
  // JPEG encodings apart, they differ by 2.8 on average and 36 at most (as
  // ImageMagick reads them); merely mirrored, by 71 on average. Turned,
  // four-channel pixels take a path of their own.
  const std::vector<std::uint8_t> cmyk = ReadBytes(TestData("made/cmyk.jpg"));
  const std::vector<std::uint8_t> rgb = ReadBytes(TestData("made/cmyk-rgb.jpg"));
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "as stored");
    auto from_cmyk = DecodeJpeg(turned ? WithApp1(cmyk, kExifLittleEndian) : cmyk);
    auto from_rgb = DecodeJpeg(turned ? WithApp1(rgb, kExifLittleEndian) : rgb);
    ASSERT_TRUE(from_cmyk.ok() && from_rgb.ok());
    const Difference d = Compare(from_cmyk.value(), from_rgb.value());
    EXPECT_LE(d.mean, 7);
    EXPECT_LE(d.max, 40);
  }
}

TEST(JpegDecode, ReadsTheExifOrientationOrLeavesThePictureAsStored) {
  constexpr std::size_t kAll = sizeof kExifLittleEndian;
  constexpr std::size_t kNoPatch = kAll;
  const struct {
    const char* why;
    bool big_endian;
    std::size_t patch_at;
    std::uint8_t patch;
    std::size_t length;  // of the payload kept
    bool turned;
  } edits[] = {
      {"little-endian TIFF", false, kNoPatch, 0, kAll, true},
      {"big-endian TIFF", true, kNoPatch, 0, kAll, true},
      {"value 9 is no orientation", false, kOrientationValueAt, 9, kAll, false},
      {"mixed byte order mark", false, 7, 'M', kAll, false},
      {"IFD0 offset past the segment", false, 10, 0xF0, kAll, false},
      {"segment ends inside the orientation entry", false, kNoPatch, 0, kOrientationValueAt + 1,
       false},
      {"segment ends inside the TIFF header", false, kNoPatch, 0, 12, false},
      {"APP1 holding something other than EXIF", false, 0, 'X', kAll, false},
  };
  const std::vector<std::uint8_t> plain = ReadBytes(TestData("libjpeg-turbo/testorig.jpg"));
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.why);
    std::vector<std::uint8_t> payload(
        edit.big_endian ? std::begin(kExifBigEndian) : std::begin(kExifLittleEndian),
        edit.big_endian ? std::end(kExifBigEndian) : std::end(kExifLittleEndian));
    if (edit.patch_at != kNoPatch) payload[edit.patch_at] = edit.patch;
    payload.resize(edit.length);
    auto picture = DecodeJpeg(WithApp1(plain, payload));
    ASSERT_TRUE(picture.ok()) << picture.failure().message;
    EXPECT_EQ(picture.value().width(), edit.turned ? 149 : 227);
    EXPECT_EQ(picture.value().height(), edit.turned ? 227 : 149);
  }
}

// The first EXIF segment decides; the APP1 segments after it (XMP, copies,
// or a file made to fill memory) are skipped, not kept.
TEST(JpegDecode, OnlyTheFirstExifSegmentCounts) {
  const std::vector<std::uint8_t> plain = ReadBytes(TestData("libjpeg-turbo/testorig.jpg"));
  std::vector<std::uint8_t> upright(std::begin(kExifLittleEndian), std::end(kExifLittleEndian));
  upright[kOrientationValueAt] = 1;
  const std::span<const std::uint8_t> turned(kExifLittleEndian);
  // WithApp1 puts each segment first, so the last one added comes first.
  auto first_turned = DecodeJpeg(WithApp1(WithApp1(plain, upright), turned));
  auto first_upright = DecodeJpeg(WithApp1(WithApp1(plain, turned), upright));
  ASSERT_TRUE(first_turned.ok() && first_upright.ok());
  EXPECT_EQ(first_turned.value().width(), 149);
  EXPECT_EQ(first_upright.value().width(), 227);

  // About 100 MB of large APP1 segments behind the EXIF one cost no memory
  // beyond the file's own bytes.
  const std::optional<std::string> growth_kb = testing::RunInChild([&] {
    const std::vector<std::uint8_t> with_exif = WithApp1(plain, turned);
    constexpr std::size_t kSegmentBytes = 65535 + 2;  // marker, length, payload
    constexpr int kSegments = 1500;
    std::vector<std::uint8_t> file;
    file.reserve(with_exif.size() + kSegments * kSegmentBytes);
    const std::size_t after_exif = 2 + 4 + sizeof kExifLittleEndian;
    file.insert(file.end(), with_exif.begin(), with_exif.begin() + after_exif);
    for (int i = 0; i < kSegments; ++i) {
      file.insert(file.end(), {0xFF, 0xE1, 0xFF, 0xFF});
      file.insert(file.end(), 65535 - 2, 'x');
    }
    file.insert(file.end(), with_exif.begin() + after_exif, with_exif.end());
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    auto picture = DecodeJpeg(file);
    ::getrusage(RUSAGE_SELF, &usage);
    if (!picture.ok() || picture.value().width() != 149) return std::string("-1");
    return std::to_string(usage.ru_maxrss - before);
  });
  ASSERT_TRUE(growth_kb);
  EXPECT_GE(std::stol(*growth_kb), 0) << "the picture came out turned";
  EXPECT_LT(std::stol(*growth_kb), 16 * 1024) << "kB more than the file itself";
}

// ---------------------------------------------------------------------------
// Writing

// Smooth in both directions and different in each channel, so that the
// encoder's rounding stays small and a swapped channel or a mirrored row shows.
Bitmap Gradient(int width, int height) {
  auto picture = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.value().set_pixel(
          x, y,
          {static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
           static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)),
           static_cast<std::uint8_t>(255 - (x + y) * 255 / std::max(1, width + height - 2))});
    }
  }
  return std::move(picture).value();
}

// The marker segments of a JPEG file up to its first scan, for checking what
// the writer put into the headers.
struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> data;  // after the length field
};

std::vector<Segment> HeaderSegments(const std::vector<std::uint8_t>& jpeg) {
  std::vector<Segment> segments;
  EXPECT_TRUE(jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8) << "no start marker";
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i] != 0xFF || length < 2 || i + 2 + length > jpeg.size()) break;
    segments.push_back({jpeg[i + 1], {jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length}});
    if (jpeg[i + 1] == 0xDA) break;  // start of scan
    i += 2 + length;
  }
  return segments;
}

TEST_F(JpegFileTest, WritesBaselineJfifWithTheRequestedSubsampling) {
  const struct {
    int mode;
    std::uint8_t luma_sampling;  // horizontal << 4 | vertical
  } cases[] = {{1, 0x11}, {2, 0x21}, {4, 0x22}};
  const Bitmap picture = Gradient(40, 24);
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const fs::path path = folder_ / "out.jpg";
    ASSERT_TRUE(WriteJpegFile(picture, path, 75, c.mode).ok());
    const std::vector<Segment> segments = HeaderSegments(ReadBytes(path));
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().marker, 0xE0);  // APP0
    EXPECT_TRUE(
        segments.front().data.size() >= 5 &&
        std::equal(segments.front().data.begin(), segments.front().data.begin() + 5, "JFIF"));
    const auto sof = std::find_if(segments.begin(), segments.end(), [](const Segment& s) {
      return (s.marker & 0xF0) == 0xC0 && s.marker != 0xC4;
    });
    ASSERT_NE(sof, segments.end());
    EXPECT_EQ(sof->marker, 0xC0) << "not baseline";
    // Precision, height, width, 3 components of id, sampling, table.
    ASSERT_EQ(sof->data.size(), 6u + 3 * 3);
    EXPECT_EQ(sof->data[5], 3);
    EXPECT_EQ(sof->data[7], c.luma_sampling);
    EXPECT_EQ(sof->data[10], 0x11);
    EXPECT_EQ(sof->data[13], 0x11);
  }
}

TEST_F(JpegFileTest, QualityFollowsTheLibjpegScale) {
  // The luminance DC quantiser: 16 in the standard table (quality 50), scaled
  // by 50 / quality below 50 and by 2 - quality / 50 above, and capped at 255
  // to stay baseline.
  const struct {
    int quality;
    int dc_quantiser;
  } cases[] = {{1, 255}, {10, 80}, {50, 16}, {75, 8}, {100, 1}};
  const Bitmap picture = Gradient(16, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality));
    const fs::path path = folder_ / "out.jpg";
    ASSERT_TRUE(WriteJpegFile(picture, path, c.quality, 4).ok());
    const std::vector<Segment> segments = HeaderSegments(ReadBytes(path));
    const auto dqt = std::find_if(segments.begin(), segments.end(),
                                  [](const Segment& s) { return s.marker == 0xDB; });
    ASSERT_NE(dqt, segments.end());
    ASSERT_GE(dqt->data.size(), 2u);
    EXPECT_EQ(dqt->data[0], 0x00) << "8-bit table 0 first";
    EXPECT_EQ(dqt->data[1], c.dc_quantiser);
  }
}

TEST_F(JpegFileTest, RoundTripKeepsSizeAndColours) {
  // Measured: means 0.3 to 1.1, no channel off by more than 6. A mirrored
  // picture, a swapped channel or shifted rows would be off by tens.
  const struct {
    int width, height, quality, mode;
  } cases[] = {
      {512, 768, 75, 4},
      {512, 768, 75, 1},
      {33, 17, 90, 2},  // partial blocks and a partial batch of rows
      {1, 1, 75, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                 std::to_string(c.mode));
    const Bitmap picture = Gradient(c.width, c.height);
    const fs::path path = folder_ / "round.jpg";
    ASSERT_TRUE(WriteJpegFile(picture, path, c.quality, c.mode).ok());
    auto back = DecodeJpeg(ReadBytes(path));
    ASSERT_TRUE(back.ok()) << back.failure().message;
    const Difference d = Compare(back.value(), picture);
    EXPECT_LE(d.mean, 2);
    EXPECT_LE(d.max, 10);
  }
}

// The stream in memory is the file's, byte for byte, for every subsampling
// and a size whose rows and columns leave partial blocks.
TEST_F(JpegFileTest, EncodingInMemoryGivesTheFilesBytes) {
  const Bitmap picture = Gradient(47, 33);
  for (const int mode : {1, 2, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const fs::path path = folder_ / "out.jpg";
    ASSERT_TRUE(WriteJpegFile(picture, path, 80, mode).ok());
    auto bytes = EncodeJpeg(picture, 80, mode);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), ReadBytes(path));
  }
  EXPECT_EQ(EncodeJpeg(picture, 0, 4).failure().kind, FailureKind::kBadArgument);
  EXPECT_EQ(EncodeJpeg(Bitmap(), 75, 4).failure().kind, FailureKind::kBadArgument);
}

TEST_F(JpegFileTest, RefusesBadArgumentsWithoutCreatingAFile) {
  const struct {
    int quality, mode;
  } cases[] = {{0, 4}, {101, 4}, {-75, 4}, {75, 0}, {75, 3}, {75, 8}, {75, -1}};
  const Bitmap picture = Gradient(8, 8);
  const fs::path path = folder_ / "out.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality) + " mode " + std::to_string(c.mode));
    const Status status = WriteJpegFile(picture, path, c.quality, c.mode);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().kind, FailureKind::kBadArgument);
    EXPECT_TRUE(fs::is_empty(folder_));
  }
  const Status empty = WriteJpegFile(Bitmap(), path, 75, 4);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.failure().kind, FailureKind::kBadArgument);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(JpegFileTest, WritingIntoAMissingFolderCreatesNothing) {
  const Status status = WriteJpegFile(Gradient(8, 8), folder_ / "missing" / "out.jpg", 75, 4);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, FailureKind::kCannotCreate);
  EXPECT_TRUE(fs::is_empty(folder_));
}

// ---------------------------------------------------------------------------
// Converting files

TEST_F(JpegFileTest, JpegToBmpWritesTheUprightPicture) {
  const fs::path jpeg = TestData("exif-orientation-examples/Landscape_6.jpg");
  const fs::path bmp = folder_ / "photo.bmp";
  const Status status = ConvertJpegToBmp(jpeg, bmp);
  ASSERT_TRUE(status.ok()) << status.failure().message;
  auto written = ReadBmpFile(bmp);
  ASSERT_TRUE(written.ok()) << written.failure().message;
  auto decoded = DecodeJpeg(ReadBytes(jpeg));
  ASSERT_TRUE(decoded.ok());
  const Difference d = Compare(written.value(), decoded.value());
  EXPECT_EQ(d.max, 0);
}

TEST_F(JpegFileTest, FailedJpegToBmpLeavesNoBitmap) {
  const struct {
    fs::path source;
    FailureKind kind;
  } cases[] = {
      {TestData("made/truncated-progressive.jpg"), FailureKind::kNotAnImage},
      {TestData("jpeg-decoder/crashtest/max_size.jpg"), FailureKind::kTooLarge},
      {TestData("made/png-named.jpg"), FailureKind::kNotAnImage},
      {folder_ / "missing.jpg", FailureKind::kFileNotFound},
      {folder_, FailureKind::kFileNotFound},  // a folder, not a file
  };
  const fs::path bmp = folder_ / "photo.bmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    WriteBytes(bmp, "the previous photo");
    const Status status = ConvertJpegToBmp(c.source, bmp);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().kind, c.kind);
    EXPECT_FALSE(fs::exists(bmp));
  }
}

TEST_F(JpegFileTest, JpegToBmpIntoAMissingFolderCreatesNothing) {
  const Status status =
      ConvertJpegToBmp(TestData("made/small.jpg"), folder_ / "missing" / "photo.bmp");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, FailureKind::kCannotCreate);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(JpegFileTest, BmpToJpegRoundTrip) {
  const Bitmap picture = Gradient(64, 48);
  const fs::path bmp = folder_ / "picture.bmp";
  ASSERT_TRUE(WriteBmpFile(picture, bmp).ok());
  const fs::path jpeg = folder_ / "picture.jpg";
  const Status status = ConvertBmpToJpeg(bmp, jpeg, 90, 1);
  ASSERT_TRUE(status.ok()) << status.failure().message;
  auto back = DecodeJpeg(ReadBytes(jpeg));
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_LE(Compare(back.value(), picture).mean, 2);
}

TEST_F(JpegFileTest, FailedBmpToJpegKeepsTheOldJpeg) {
  const fs::path bmp = folder_ / "picture.bmp";
  WriteBytes(bmp, "BM but nothing after it");
  const struct {
    const char* why;
    fs::path source;
    int quality, mode;
    FailureKind kind;
  } cases[] = {
      {"missing bitmap", folder_ / "missing.bmp", 75, 4, FailureKind::kFileNotFound},
      {"broken bitmap", bmp, 75, 4, FailureKind::kNotAnImage},
      {"bad quality", bmp, 0, 4, FailureKind::kBadArgument},
      {"bad mode", bmp, 75, 3, FailureKind::kBadArgument},
  };
  const fs::path jpeg = folder_ / "picture.jpg";
  WriteBytes(jpeg, "the previous JPEG");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Status status = ConvertBmpToJpeg(c.source, jpeg, c.quality, c.mode);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().kind, c.kind);
    const std::vector<std::uint8_t> kept = ReadBytes(jpeg);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous JPEG");
  }
}

// ---------------------------------------------------------------------------
// Large pictures, decoded in strips by threads of their own

// Encodes a textured picture: gradients with a fine pattern on top, so that
// every block has entropy-coded detail to decode.
struct LargeJpeg {
  const char* name;
  int components;  // 1 grey, 3 YCbCr, 4 CMYK
  int h_sampling;  // of luma, against chroma's 1 x 1
  int v_sampling;
  int restart_in_rows = 0;
  bool arithmetic = false;
  int orientation = 1;
};

std::vector<std::uint8_t> EncodeLarge(const LargeJpeg& kind, int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = kind.components;
  info.in_color_space = kind.components == 1   ? JCS_GRAYSCALE
                        : kind.components == 4 ? JCS_CMYK
                                               : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  info.comp_info[0].h_samp_factor = kind.h_sampling;
  info.comp_info[0].v_samp_factor = kind.v_sampling;
  info.restart_in_rows = kind.restart_in_rows;
  info.arith_code = kind.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * kind.components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < kind.components; ++c) {
        const int ramp = (c % 2 == 0 ? x * 255 / width : y * 255 / height);
        const int pattern = ((x * (7 + c)) ^ (y * (13 + c))) & 63;
        row[static_cast<std::size_t>(x) * kind.components + c] =
            static_cast<std::uint8_t>((ramp * 3 / 4) + pattern);
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  if (kind.orientation == 1) return bytes;
  std::vector<std::uint8_t> exif(std::begin(kExifLittleEndian), std::end(kExifLittleEndian));
  exif[kOrientationValueAt] = static_cast<std::uint8_t>(kind.orientation);
  return WithApp1(bytes, exif);
}

// What decoding gives: the picture's size and pixels, or the kind of failure.
std::string DecodeOutcome(std::span<const std::uint8_t> jpeg) {
  auto picture = DecodeJpeg(jpeg);
  if (!picture.ok()) return "failed: " + std::to_string(static_cast<int>(picture.failure().kind));
  const Bitmap& p = picture.value();
  std::string outcome = std::to_string(p.width()) + " x " + std::to_string(p.height()) + "\n";
  for (int y = 0; y < p.height(); ++y) {
    outcome.append(reinterpret_cast<const char*>(p.row(y)), p.row_bytes());
  }
  return outcome;
}

// The same decoding on one processor, where a picture is decoded in one piece.
std::optional<std::string> DecodeOutcomeOnOneProcessor(std::span<const std::uint8_t> jpeg) {
  return testing::RunInChild([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return std::string("no affinity");
    return DecodeOutcome(jpeg);
  });
}

// A copy with `count` bytes of the entropy-coded data overwritten at `where`
// (a share of the file), or the file cut there.
std::vector<std::uint8_t> Damaged(std::vector<std::uint8_t> jpeg, double where, int count) {
  const auto at = static_cast<std::size_t>(static_cast<double>(jpeg.size()) * where);
  if (count == 0) {
    jpeg.resize(at);
    return jpeg;
  }
  for (int i = 0; i < count; ++i) jpeg[at + i] = static_cast<std::uint8_t>(i * 37 + 11);
  return jpeg;
}

TEST(JpegDecode, LargePicturesDecodeInStripsAsInOnePiece) {
  cpu_set_t usable;
  ASSERT_EQ(::sched_getaffinity(0, sizeof usable, &usable), 0);
  if (CPU_COUNT(&usable) < 2) GTEST_SKIP() << "one processor: every picture decodes in one piece";
  // Over four million pixels, where decoding is shared out; each kind of
  // file decodes to the same bytes on all processors as on one.
  const LargeJpeg kinds[] = {
      {"YCbCr 4:2:0", 3, 2, 2},
      {"YCbCr 4:2:2", 3, 2, 1},
      {"YCbCr 4:4:4", 3, 1, 1},
      {"4:2:0 turned right (orientation 6)", 3, 2, 2, 0, false, 6},
      {"4:2:2 upside down (orientation 3)", 3, 2, 1, 0, false, 3},
      {"4:2:0 mirrored and turned (orientation 7)", 3, 2, 2, 0, false, 7},
      {"greyscale", 1, 1, 1},
      {"Adobe CMYK", 4, 1, 1},
      {"restart marker every block row", 3, 2, 2, 1},
      {"4:2:2 with restart markers", 3, 2, 1, 1},
      {"4:4:4 with restart markers", 3, 1, 1, 1},
      {"greyscale with restart markers", 1, 1, 1, 1},
      {"Adobe CMYK with restart markers", 4, 1, 1, 1},
      {"4:2:0 with restart markers, turned right", 3, 2, 2, 1, false, 6},
      {"4:2:2 with restart markers, upside down", 3, 2, 1, 1, false, 3},
      {"arithmetic coding", 3, 2, 1, 0, true},
  };
  for (const LargeJpeg& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::vector<std::uint8_t> jpeg = EncodeLarge(kind, 2416, 1744);
    const std::string outcome = DecodeOutcome(jpeg);
    ASSERT_EQ(outcome.rfind("failed", 0), std::string::npos) << outcome;
    EXPECT_TRUE(outcome == DecodeOutcomeOnOneProcessor(jpeg));
  }
  // Damage found by whichever strip meets it, above or below the middle, ends
  // decoding just as it does in one piece; where the data starts afresh at
  // restart markers, the strips below decode from there.
  for (const LargeJpeg& kind : {kinds[0], kinds[8]}) {
    SCOPED_TRACE(kind.name);
    const std::vector<std::uint8_t> jpeg = EncodeLarge(kind, 2416, 1744);
    const struct {
      const char* why;
      double where;
      int count;
    } damages[] = {
        {"bytes overwritten near the top", 0.15, 64},
        {"bytes overwritten near the bottom", 0.85, 64},
        {"cut short in the lower half", 0.7, 0},
        {"cut short in the upper half", 0.3, 0},
    };
    for (const auto& damage : damages) {
      SCOPED_TRACE(damage.why);
      const std::vector<std::uint8_t> damaged = Damaged(jpeg, damage.where, damage.count);
      const std::string outcome = DecodeOutcome(damaged);
      EXPECT_TRUE(outcome == DecodeOutcomeOnOneProcessor(damaged)) << outcome.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace pomurino
