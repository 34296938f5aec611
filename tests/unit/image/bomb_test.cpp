// Picture bombs: small files whose headers claim pictures far over the pixel
// limit. Each must be refused from its header alone, so neither the time nor
// the memory of a refusal depends on the size the header claims.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <cstring>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hosts/script/scripted_host.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "runtime/runtime.h"
#include "support/in_child.h"
#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each refused picture would take over 800 MB; what a refusal from the
// headers allocates stays far below.
constexpr long kMaxPeakGrowthKb = 16 * 1024;

void Put16(Bytes& out, unsigned value, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  }
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF, false);
  Put16(out, value >> 16, false);
}

struct BmpShape {
  std::int32_t width, height;
  int bits;
  std::uint32_t compression;  // 0 uncompressed, 1 RLE8
  Bytes pixels;               // as stored after the headers and colour table
};

// File header, BITMAPINFOHEADER, a zeroed colour table for 8 bits, pixels.
Bytes Bmp(const BmpShape& shape) {
  const std::uint32_t offset = 14 + 40 + (shape.bits == 8 ? 256 * 4 : 0);
  Bytes out{'B', 'M'};
  Put32(out, offset + static_cast<std::uint32_t>(shape.pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(shape.width));
  Put32(out, static_cast<std::uint32_t>(shape.height));
  Put16(out, 1, false);
  Put16(out, static_cast<unsigned>(shape.bits), false);
  Put32(out, shape.compression);
  Put32(out, static_cast<std::uint32_t>(shape.pixels.size()));
  for (int field = 0; field < 4; ++field) Put32(out, 0);  // resolutions, colours used, important
  out.resize(offset, 0);
  out.insert(out.end(), shape.pixels.begin(), shape.pixels.end());
  return out;
}

// A greyscale JPEG up to its first scan header and an end marker: a
// quantisation table, the frame header (baseline 0xC0 or progressive 0xC2) and
// the scan header. The Huffman tables are libjpeg's standard ones. Were the
// size allowed, decoding would run out of scan data at once.
Bytes Jpeg(unsigned width, unsigned height, std::uint8_t frame_marker) {
  Bytes out{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, frame_marker, 0x00, 0x0B, 0x08});
  Put16(out, height, true);
  Put16(out, width, true);
  out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
  const std::uint8_t spectral_end = frame_marker == 0xC2 ? 0 : 63;
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, spectral_end, 0x00});
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// What one refusal did, measured in a child process of its own so that the
// peak of every earlier test in this process hides nothing.
struct Outcome {
  bool ok = false;  // the reader took the file
  FailureKind kind = FailureKind::kNotAnImage;
  int runtime_error = 0;  // what the runtime's error handler saw, 0 for none
  long peak_growth_kb = 0;
  bool bitmap_left = false;  // the conversion left a bitmap file behind
};

long PeakKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Outcome InChild(const std::function<Outcome()>& body) {
  const std::optional<std::string> report = testing::RunInChild([&] {
    const long before = PeakKb();
    Outcome outcome = body();
    outcome.peak_growth_kb = PeakKb() - before;
    return std::string(reinterpret_cast<const char*>(&outcome), sizeof outcome);
  });
  Outcome outcome;
  if (report && report->size() == sizeof outcome)
    std::memcpy(&outcome, report->data(), sizeof outcome);
  return outcome;
}

class BombTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = temporary_.path(); }

  // The bytes, then `hole` bytes of zeros the file system stores as a hole.
  fs::path Write(const std::string& name, const Bytes& bytes, std::uint64_t hole = 0) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (hole > 0) fs::resize_file(path, bytes.size() + hole);
    return path;
  }

  // Loads the file as the program loads a bitmap: through the runtime, whose
  // error handler gets the number.
  Outcome LoadBitmap(const fs::path& path) {
    return InChild([&] {
      Outcome outcome;
      {
        const auto read = ReadBmpFile(path);
        outcome.ok = read.ok();
        if (!read.ok()) outcome.kind = read.failure().kind;
      }
      Picture picture;
      runtime_.CreateBitmapObject(picture);
      runtime_.SetErrorHandler([&] { outcome.runtime_error = runtime_.ErrorCode(); });
      try {
        runtime_.LoadBitmapFile(picture, path.string());
      } catch (const ProgramEnd&) {
      }
      return outcome;
    });
  }

  // Converts the file as the program converts a photo, onto an older work file
  // that must go, so that nobody reads it as this photo.
  Outcome ConvertJpeg(const fs::path& path) {
    const fs::path bitmap = Write("converted.bmp", Bmp({1, 1, 24, 0, {0, 0, 0, 0}}));
    return InChild([&] {
      Outcome outcome;
      const Status status = ConvertJpegToBmp(path, bitmap);
      outcome.ok = status.ok();
      if (!status.ok()) outcome.kind = status.failure().kind;
      outcome.bitmap_left = fs::exists(bitmap);
      fs::remove(bitmap);
      return outcome;
    });
  }

  testing::TemporaryFolder temporary_;
  fs::path folder_;
  ScriptedHost host_;
  Runtime runtime_{host_};  // built before any measurement: the font is no bomb
};

TEST_F(BombTest, BitmapHeadersOverTheLimitAreRefusedWithoutTheirPixels) {
  const std::uint64_t rows_24_bits = std::uint64_t{60000} * 20000;
  struct Case {
    const char* what;
    BmpShape shape;
    std::uint64_t hole;  // pixel bytes present as zeros after the headers
  };
  const Case cases[] = {
      {"65535 x 65535, no pixels", {65535, 65535, 24, 0, {}}, 0},
      {"20000 x 20000, no pixels", {20000, 20000, 24, 0, {}}, 0},
      {"20000 x 20000 top-down, no pixels", {20000, -20000, 24, 0, {}}, 0},
      // Two bytes of RLE8 make a whole blank picture of any size.
      {"20000 x 20000 RLE8 ending at once", {20000, 20000, 8, 1, {0, 1}}, 0},
      {"20000 x 20000 with every pixel byte", {20000, 20000, 24, 0, {}}, rows_24_bits},
      // Within the file-size cap: only the header tells it is too large.
      {"20000 x 20000 8 bits with every pixel byte", {20000, 20000, 8, 0, {}}, 400000000},
  };
  for (const Case& c : cases) {
    const fs::path path = Write("bomb.bmp", Bmp(c.shape), c.hole);
    const Outcome outcome = LoadBitmap(path);
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(outcome.kind, FailureKind::kTooLarge) << c.what;
    EXPECT_EQ(outcome.runtime_error, error_code::kOutOfMemory) << c.what;
    EXPECT_LT(outcome.peak_growth_kb, kMaxPeakGrowthKb) << c.what;
  }

  // The same files at an allowed size: the missing pixels are noticed, the
  // RLE8 one decodes. So the refusals above came from the size alone.
  const Outcome small = LoadBitmap(Write("small.bmp", Bmp({16, 16, 24, 0, {}})));
  EXPECT_EQ(small.kind, FailureKind::kNotAnImage);
  EXPECT_EQ(small.runtime_error, error_code::kNotABitmap);
  EXPECT_TRUE(LoadBitmap(Write("small-rle.bmp", Bmp({16, 16, 8, 1, {0, 1}}))).ok);
}

TEST_F(BombTest, JpegFrameHeadersOverTheLimitAreRefusedBeforeTheScan) {
  struct Case {
    const char* what;
    unsigned width, height;
    std::uint8_t frame;
  };
  const Case cases[] = {
      {"65535 x 65535 baseline", 65535, 65535, 0xC0},
      {"65535 x 65535 progressive", 65535, 65535, 0xC2},
      {"20000 x 20000 baseline", 20000, 20000, 0xC0},
      {"20000 x 20000 progressive", 20000, 20000, 0xC2},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Jpeg(c.width, c.height, c.frame);
    auto decoded = DecodeJpeg(bytes);
    ASSERT_FALSE(decoded.ok()) << c.what;
    EXPECT_EQ(decoded.failure().kind, FailureKind::kTooLarge) << c.what;
    const Outcome outcome = ConvertJpeg(Write("bomb.jpg", bytes));
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(outcome.kind, FailureKind::kTooLarge) << c.what;
    EXPECT_FALSE(outcome.bitmap_left) << c.what;
    EXPECT_LT(outcome.peak_growth_kb, kMaxPeakGrowthKb) << c.what;
  }

  // Scan data of half a gigabyte behind the frame header is never read.
  const Outcome tail = ConvertJpeg(Write("tail.jpg", Jpeg(20000, 20000, 0xC0), 512u << 20));
  EXPECT_EQ(tail.kind, FailureKind::kTooLarge);
  EXPECT_LT(tail.peak_growth_kb, kMaxPeakGrowthKb);

  for (const std::uint8_t frame : {0xC0, 0xC2}) {
    auto small = DecodeJpeg(Jpeg(16, 16, frame));
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.failure().kind, FailureKind::kNotAnImage) << "the scan data is missing";
  }
}

}  // namespace
}  // namespace pomurino
