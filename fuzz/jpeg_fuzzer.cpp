// libFuzzer target for the JPEG reader and the conversion the photo command
// runs: the bytes as a file in a private folder, converted to a bitmap file,
// which must hold exactly the picture DecodeJpeg gives, or not exist at all.
// Frame headers may claim any size: what decodes is bounded by the decoder's
// own budget, so the budget is fuzzed too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>

#include "fuzz_support.h"
#include "image/bitmap.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"

namespace {

namespace fs = std::filesystem;

bool SamePicture(const pomurino::Bitmap& a, const pomurino::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.row(y), b.row(y), a.row_bytes()) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::CpuBudget budget;
  const std::span<const std::uint8_t> bytes(data, size);
  // Any claimed size is decoded: the decoder's budget (the pixels a file of
  // this size may hold, the scans it may have) is what keeps each input cheap.
  auto decoded = pomurino::DecodeJpeg(bytes);
  if (decoded.ok()) {
    fuzz::Check(
        pomurino::InProportionToStoredBytes(decoded.value().width(), decoded.value().height(),
                                            static_cast<std::int64_t>(size)),
        "a decoded picture is in proportion to the file");
  }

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
