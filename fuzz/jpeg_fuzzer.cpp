// libFuzzer target for the JPEG reader and the conversion the photo command
// runs: the bytes as a file in a private folder, converted to a bitmap file,
// which must hold exactly the picture DecodeJpeg gives, or not exist at all.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "fuzz_support.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"

namespace {

namespace fs = std::filesystem;

// As in the BMP target: a frame header claims any size in four bytes, a few
// bytes of progressive end-of-band runs make a whole picture of it, and each
// input is decoded twice and goes through a bitmap file.
constexpr std::int64_t kMaxPixels = std::int64_t{1024} * 1024;

// The largest picture any frame header in the bytes claims. Whatever frame
// header libjpeg reads is a 0xFF byte and an SOFn marker somewhere in them, so
// looking at every such pair misses none, whatever junk comes before it.
std::int64_t LargestClaim(std::span<const std::uint8_t> bytes) {
  std::int64_t largest = 0;
  for (std::size_t i = 0; i + 9 <= bytes.size(); ++i) {
    const std::uint8_t marker = bytes[i + 1];
    if (bytes[i] != 0xFF || (marker & 0xF0) != 0xC0 || marker == 0xC4 || marker == 0xC8 ||
        marker == 0xCC) {
      continue;
    }
    // Marker (2), length (2), precision (1), height (2), width (2).
    const std::int64_t height = bytes[i + 5] << 8 | bytes[i + 6];
    const std::int64_t width = bytes[i + 7] << 8 | bytes[i + 8];
    if (width * height > largest) largest = width * height;
  }
  return largest;
}

bool SamePicture(const pomurino::Bitmap& a, const pomurino::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.row(y), b.row(y), a.row_bytes()) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (LargestClaim(bytes) > kMaxPixels) return 0;
  auto decoded = pomurino::DecodeJpeg(bytes);

  const fs::path jpeg = fuzz::WriteInput("photo.jpg", data, size);
  const fs::path bitmap = fuzz::PrivateFolder() / "work.bmp";
  // The work file of the previous photo, which a failure must not leave behind.
  if (!fs::exists(bitmap)) std::ofstream(bitmap) << "previous";
  const pomurino::Status converted = pomurino::ConvertJpegToBmp(jpeg, bitmap);

  fuzz::Check(converted.ok() == decoded.ok(), "the conversion succeeds when decoding does");
  if (!converted.ok()) {
    fuzz::Check(converted.failure().kind == decoded.failure().kind,
                "both fail for the same reason");
    fuzz::Check(!fs::exists(bitmap), "a failed conversion leaves no bitmap file");
    return 0;
  }
  auto read = pomurino::ReadBmpFile(bitmap);
  fuzz::Check(read.ok() && SamePicture(read.value(), decoded.value()),
              "the bitmap file holds the decoded picture");
  return 0;
}
