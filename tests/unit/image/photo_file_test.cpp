// The photos the plug-in reads: told by their first bytes, decoded upright
// whichever way their file says to turn them, laid over white where they are
// transparent, and refused by the same budget as a JPEG.
#include "image/photo_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/photo_files.h"
#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

// The view's length decides how much is copied, so zero bytes inside a header survive.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The stream-buffer iterators copy every byte, whitespace included. A file that can't be opened
// gives an empty string and no error, so the tests assert each write before reading it back.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PhotoKind, FirstBytesTellTheKind) {
  using namespace std::string_literals;
  struct Case {
    const char* why;
    std::string start;
    PhotoKind kind;
  };
  // The box begins with its length, most significant byte first: 0x18 is 24 bytes, made of 4 for
  // the length, 4 for "ftyp", 4 for the main brand, 4 for the version and 8 for two compatible
  // brands. The s suffix is needed because a plain literal would end at the first zero. The "heix"
  // case stops after 16 of those 24 bytes and must still be recognised. The later box of 0x10, 16
  // bytes, ends just before its "mif1".
  const std::string ftyp = "\0\0\0\x18"s + "ftyp";
  const Case cases[] = {
      {"JPEG", "\xFF\xD8\xFF\xE0", PhotoKind::kJpeg},
      {"bitmap", "BM6\0\0\0"s, PhotoKind::kBmp},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, PhotoKind::kPng},
      {"PNG cut in its signature", "\x89PNG\r\n", PhotoKind::kOther},
      {"WebP", "RIFF\x10\0\0\0WEBPVP8 "s, PhotoKind::kWebp},
      {"a RIFF of sound", "RIFF\x10\0\0\0WAVEfmt "s, PhotoKind::kOther},
      {"an iPhone HEIC", ftyp + "heic\0\0\0\0mif1heic"s, PhotoKind::kHeif},
      {"HEIF with only a compatible brand", ftyp + "abcd\0\0\0\0miafmif1"s, PhotoKind::kHeif},
      {"10-bit HEIF", ftyp + "heix\0\0\0\0"s, PhotoKind::kHeif},
      {"an MP4 video", ftyp + "isom\0\0\x02\0isomiso2"s, PhotoKind::kOther},
      // A brand past the box's end is another box's bytes.
      {"a brand past the file type box", "\0\0\0\x10"s + "ftypisom\0\0\0\0mif1"s,
       PhotoKind::kOther},
      {"GIF", "GIF89a", PhotoKind::kOther},
      {"nothing", "", PhotoKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhotoKindOf(Bytes(c.start)), c.kind) << c.why;
  }
}

// The largest difference of any channel of any pixel; -1 for different sizes.
int LargestDifference(const Bitmap& a, const Bitmap& b) {
  // Checking the sizes first also keeps the loops below from reading outside b.
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (std::size_t i = 0; i < a.row_bytes(); ++i) {
      largest = std::max(largest, std::abs(a.row(y)[i] - b.row(y)[i]));
    }
  }
  return largest;
}

// GoogleTest builds a new fixture for each test, so each has a folder of its own and file names
// can repeat between tests.
class PlugInPhoto : public ::testing::Test {
 protected:
  Result<Bitmap> Read(const std::string& name) {
    return ReadPlugInPhotoFile(folder_.path() / name);
  }
  fs::path Path(const std::string& name) { return folder_.path() / name; }
  testing::TemporaryFolder folder_;
};

TEST_F(PlugInPhoto, EachKindComesUprightWhicheverWayItsFileTurnsIt) {
  // The sides differ so that a missed quarter turn gives 64 x 96 and is caught as a wrong size.
  // Smooth colours keep the loss from lossy coding and subsampling small.
  const Bitmap upright = testutil::SmoothGradient(96, 64);
  const Bitmap stored = testutil::StoredForOrientation6(upright);
  ASSERT_TRUE(testutil::WritePng(upright, Path("upright.png")));
  ASSERT_TRUE(
      testutil::WritePng(stored, Path("turned.png"), {}, testutil::ExifTiffWithOrientation(6)));
  ASSERT_TRUE(testutil::WritePng16(upright, Path("deep.png")));
  // A JPEG with orientation 6, whose EXIF the encoders copy.
  ASSERT_TRUE(testutil::WriteJpegWithOrientation6(upright, Path("turned.jpg")));
  // The encoders take files written above as their input, so these calls must follow the PNG and
  // JPEG writes.
  ASSERT_TRUE(testutil::EncodeWebp(Path("upright.png"), Path("upright.webp")));
  ASSERT_TRUE(testutil::EncodeWebp(Path("turned.jpg"), Path("turned.webp"), true));
  ASSERT_TRUE(testutil::EncodeHeic(Path("upright.png"), Path("upright.heic")));
  ASSERT_TRUE(testutil::EncodeHeic(Path("turned.jpg"), Path("turned.heic")));
  ASSERT_TRUE(testutil::WriteHeicTurnedByProperty(stored, Path("phone.heic")));

  struct Case {
    const char* name;
    int tolerance;  // the encoder's own error
  };
  const Case cases[] = {
      {"upright.png", 0},   {"turned.png", 0},  // eXIf after the picture data
      {"deep.png", 0},       // 16 bits a sample, no gAMA: taken as stored, as 8-bit ones
      {"upright.webp", 12},  // lossy, its colours subsampled
      {"turned.webp", 12},   // EXIF chunk of the JPEG
      {"upright.heic", 12}, {"turned.heic", 12},  // EXIF of the JPEG, no rotation property
      {"phone.heic", 12},  // a rotation property and EXIF saying the same: turned once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Bitmap> read = Read(c.name);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    const int difference = LargestDifference(read.value(), upright);
    // Without this check a wrong size would pass, since its -1 is below every tolerance.
    EXPECT_GE(difference, 0) << "size " << read.value().width() << " x " << read.value().height();
    EXPECT_LE(difference, c.tolerance);
  }
}

TEST_F(PlugInPhoto, TransparencyIsLaidOverWhite) {
  // Black over white leaves 255 - alpha in each channel: alpha 0 gives 255, 128 gives 127 and 255
  // gives 0.
  const Bitmap black = Bitmap::Filled(3, 1, kBlack).value();
  const std::uint8_t alpha[] = {0, 128, 255};
  ASSERT_TRUE(testutil::WritePng(black, Path("clear.png"), alpha));
  Result<Bitmap> read = Read("clear.png");
  ASSERT_TRUE(read.ok()) << read.failure().message;
  EXPECT_EQ(read.value().pixel(0, 0), kWhite);
  EXPECT_EQ(read.value().pixel(1, 0), (Rgb{127, 127, 127}));
  EXPECT_EQ(read.value().pixel(2, 0), kBlack);
}

TEST_F(PlugInPhoto, DamagedAndOversizedFilesAreRefusedWithTheirReason) {
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 64), Path("good.png")));
  ASSERT_TRUE(testutil::EncodeWebp(Path("good.png"), Path("good.webp")));
  ASSERT_TRUE(testutil::EncodeHeic(Path("good.png"), Path("good.heic")));
  // A lossless file of one flat colour stays tiny, which makes its later claim of a huge size
  // extreme.
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 64, kWhite).value(), Path("flat.png")));
  ASSERT_TRUE(testutil::EncodeLosslessWebp(Path("flat.png"), Path("flat.webp")));
  const std::string png = ReadAll(Path("good.png")), webp = ReadAll(Path("good.webp")),
                    heic = ReadAll(Path("good.heic"));
  struct Case {
    const char* why;
    std::string bytes;
    FailureKind kind;
  };
  // The halves keep their opening bytes, so the kind is still recognised and it is the decoding
  // that fails. The claiming files change the stated size but not the little data behind it: 16384
  // x 16384 is 268,435,456 pixels. Expecting kTooLarge shows that the claim itself is refused,
  // before the short data can be reported as kNotAnImage.
  const Case cases[] = {
      {"a PNG cut in half", png.substr(0, png.size() / 2), FailureKind::kNotAnImage},
      {"a WebP cut in half", webp.substr(0, webp.size() / 2), FailureKind::kNotAnImage},
      {"a HEIC cut in half", heic.substr(0, heic.size() / 2), FailureKind::kNotAnImage},
      {"a PNG over the pixel limit", testutil::PngClaiming(png, 20000, 20000),
       FailureKind::kTooLarge},
      {"a PNG claiming 16384 x 16384 in a few hundred bytes",
       testutil::PngClaiming(png, 16384, 16384), FailureKind::kTooLarge},
      {"a WebP claiming 16384 x 16384 in a few dozen bytes",
       testutil::WebpLosslessClaiming(ReadAll(Path("flat.webp")), 16384, 16384),
       FailureKind::kTooLarge},
      {"a HEIC claiming 16384 x 16384", testutil::HeifClaiming(heic, 16384, 16384),
       FailureKind::kTooLarge},
      {"a HEIC claiming more than 16384 x 16384", testutil::HeifClaiming(heic, 30000, 30000),
       FailureKind::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // Read opens it. Each case overwrites the last, and the name has no extension to hint at the
    // kind.
    std::ofstream(Path("case"), std::ios::binary) << c.bytes;
    Result<Bitmap> read = Read("case");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().kind, c.kind) << read.failure().message;
  }
}

}  // namespace
}  // namespace pomurino
