// Photos made to cost far more than their size (tests/support/hostile_files.h)
// given to the batch: each is refused with the picture's own message, or makes
// its page, and none makes the program write a file larger than what an
// honest file of its size can hold. The time and memory each one costs are
// bench/hostile's figures.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "flow/batch_fixture.h"
#include "image/bitmap.h"
#include "image/image_conversion.h"
#include "support/hostile_files.h"

namespace pomurino::testing {
namespace {

// The batch's reasons, in the English of the C.UTF-8 runs below.
constexpr const char* kTooLarge = "too large to read";
constexpr const char* kDamaged = "damaged or cut short";

// The largest file the program may write while reading a photo of `bytes`
// bytes: the work bitmap of the largest picture such a file may honestly
// hold, with room for its headers.
std::int64_t LargestHonestWorkFile(std::int64_t bytes) {
  return std::max(kPixelsAnyFileMayClaim, bytes * kMaxPixelsPerStoredByte) * 3 + (1 << 20);
}

class HostilePhotoTest : public BatchTest {
 protected:
  // The batch making a page of `name` in the home folder, each file it
  // writes limited to what an honest photo of that size needs: a larger
  // write ends it by SIGXFSZ.
  Outcome PageOf(const std::string& name) {
    const std::int64_t limit = LargestHonestWorkFile(fs::file_size(home_ / name));
    const std::string limited = "ulimit -f " + std::to_string(limit / 512) + " && " + kEnglish;
    return Batch("--photo '" + name + "' --year 2027 --month 1 --save page.JPG", limited.c_str());
  }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(home_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(HostilePhotoTest, EachIsRefusedWithItsReasonBeforeAnyLargeFile) {
  struct Expected {
    const char* name;
    const char* message;
  };
  const Expected expected[] = {
      {"many-scans-16384.jpg", kTooLarge},
      {"many-scans-1024.jpg", kDamaged},  // 2,080 scans of a picture it may hold
      {"arithmetic-16384.jpg", kTooLarge},
      {"arithmetic-progressive-16384.jpg", kTooLarge},
      {"rle8-16384.bmp", kTooLarge},
      // Padding holds no pixels and buys none.
      {"padded-arithmetic-16384.jpg", kTooLarge},
      {"padded-rle8-16384.bmp", kTooLarge},
      // Cut in half, each ends inside its scans: cut short, whatever it claims.
      {"many-scans-16384-cut.jpg", kDamaged},
      {"many-scans-1024-cut.jpg", kDamaged},
      {"arithmetic-16384-cut.jpg", kDamaged},
      {"arithmetic-progressive-16384-cut.jpg", kDamaged},
      {"rle8-16384-cut.bmp", kDamaged},               // its two bytes of pixels are gone
      {"padded-arithmetic-16384-cut.jpg", kDamaged},  // no frame before its end
      {"padded-rle8-16384-cut.bmp", kDamaged},        // shorter than its header says
  };
  const std::vector<HostileFile> files = HostileFiles();
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const HostileFile& file = files[i];
    SCOPED_TRACE(file.name);
    ASSERT_EQ(file.name, expected[i].name);
    Write(file.name, file.bytes);
    const Outcome run = PageOf(file.name);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(file.name + ": " + expected[i].message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(home_ / "page.JPG"));
  }
}

TEST_F(HostilePhotoTest, HonestFilesOfTheSameKindsMakeTheirPages) {
  using namespace hostile_detail;
  // As small, but claiming no more than any file may: decoded.
  Write("arithmetic-2048.jpg", SequentialArithmetic(2048, 2048));
  Write("rle8-2048.bmp", Rle8EndingAtOnce(2048, 2048));
  // 24 megapixels of noise, as large as such a photo honestly is.
  Bitmap noise = Bitmap::Uninitialized(6000, 4000).value();
  std::uint32_t state = 1;
  for (int y = 0; y < noise.height(); ++y) {
    std::uint8_t* row = noise.row(y);
    for (std::size_t x = 0; x < noise.row_bytes(); ++x) {
      state = state * 1664525 + 1013904223;
      row[x] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  ASSERT_TRUE(WriteJpegFile(noise, home_ / "honest-24mp.jpg", 85, 1).ok());
  for (const char* name : {"arithmetic-2048.jpg", "rle8-2048.bmp", "honest-24mp.jpg"}) {
    SCOPED_TRACE(name);
    const Outcome run = PageOf(name);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(home_ / "page.JPG"));
    fs::remove(home_ / "page.JPG");
  }
}

}  // namespace
}  // namespace pomurino::testing
